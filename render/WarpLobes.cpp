// The spherical bulge of the two lobes.
//
// Every destination pixel inside a lobe copies one source pixel on the ray from the
// lobe's centre, nearer the centre. The mapping of a pixel depends only on its
// distances dx, dy from the centre and on the semi-axes it uses, so pixels that share
// them (the same offset in both lobes, mirrored columns when the left and right
// semi-axes are equal, mirrored rows when the upper and lower ones are) share one
// computation, with bit-identical results. Each mapping is still worked out afresh
// on every frame; nothing is kept between frames.
//
// Loaded parameter sets can put sources or destinations outside the bands: such a
// pixel is skipped, and nothing outside the bands is read or written.
#include <cmath>
#include <cstring>

#include "plugin/WorkingMemory.h"
#include "render/Render.h"

namespace {

// Rows that share dy and the vertical semi-axis, and with them every mapping: one row,
// or a row of the upper half with its mirror in the lower half.
struct RowGroup {
  int64_t TargetOffset[2];  // byte offset of each row in the target band
  double Sign[2];           // -1 upper half, +1 lower half
  int Count;
  double Dy;
  double DySquared;
  double Rv;
  double V;
};

// Destination columns X + Sign * dx (rectangle-relative) for dx in [First, Last].
struct DestRun {
  int64_t X;
  double Sign;  // -1 left of the centre, +1 from the centre rightwards
  int64_t First;
  int64_t Last;
};

// What every row of one pass shares.
struct Pass {
  int64_t StartX;
  double CentreY;
  const uint8_t* Source;
  uint8_t* Target;
  int64_t ColumnFirst;  // destination columns kept: inside the clipped rectangle and the
  int64_t ColumnEnd;    // band, [ColumnFirst, ColumnEnd)
};

struct Offset {
  double X;  // ex * f
  double Y;  // ey * f
};

// Conversions go through 32 bits, which keeps them on SSE2 in the i686 build. Offsets
// dx and centre columns always fit: they lie between 0 and a centre or ClipWidth.
double ToDouble(int64_t value) { return static_cast<double>(static_cast<int32_t>(value)); }

// Truncates a source coordinate toward zero; false when it lies outside int32, and so
// outside the band.
bool TruncateCoordinate(double value, int64_t* out) {
  if (!(value > -2147483649.0 && value < 2147483648.0)) return false;
  *out = static_cast<int32_t>(value);
  return true;
}

// The source's offset from the lobe centre along the ray through the destination.
Offset MapOffset(double dx, double rh, const RowGroup& rows) {
  const double u = dx / rh;
  const double theta = std::atan2(rows.V, u);
  const double ex = std::cos(theta) * rh;
  const double ey = std::sin(theta) * rows.Rv;
  const double rim = std::sqrt(ex * ex + ey * ey);
  const double d = std::sqrt(dx * dx + rows.DySquared);
  const double f = std::sin(((d / rim) * 90.0 + 270.0) * DegreeFactor) + 1.0;
  return {ex * f, ey * f};
}

// Several mappings of one row group side by side, for the offsets dx0, dx0 + 1, ...
// Each is worked out exactly as by MapOffset; taking every step for all of them
// before the next lets the processor overlap the independent chains.
constexpr int Lanes = 4;

void MapOffsets(int64_t dx0, double rh, const RowGroup& rows, Offset* out) {
  double dx[Lanes];
  double theta[Lanes];
  double ex[Lanes];
  double ey[Lanes];
  double f[Lanes];
  for (int i = 0; i < Lanes; ++i) dx[i] = ToDouble(dx0 + i);
  for (int i = 0; i < Lanes; ++i) theta[i] = std::atan2(rows.V, dx[i] / rh);
  for (int i = 0; i < Lanes; ++i) {
    ex[i] = std::cos(theta[i]) * rh;
    ey[i] = std::sin(theta[i]) * rows.Rv;
  }
  for (int i = 0; i < Lanes; ++i) {
    const double rim = std::sqrt(ex[i] * ex[i] + ey[i] * ey[i]);
    const double d = std::sqrt(dx[i] * dx[i] + rows.DySquared);
    f[i] = ((d / rim) * 90.0 + 270.0) * DegreeFactor;
  }
  for (int i = 0; i < Lanes; ++i) f[i] = std::sin(f[i]) + 1.0;
  for (int i = 0; i < Lanes; ++i) out[i] = {ex[i] * f[i], ey[i] * f[i]};
}

// Copies the source of every destination that this offset serves.
void Scatter(const Pass& pass, const RowGroup& rows, const DestRun* runs, int runCount, int64_t dx,
             Offset offset) {
  int64_t sourceRow[2];
  int64_t targetRow[2];
  int count = 0;
  for (int k = 0; k < rows.Count; ++k) {
    int64_t sy;
    if (!TruncateCoordinate(pass.CentreY + rows.Sign[k] * offset.Y, &sy)) continue;
    if (sy < 0 || sy >= BandRows) continue;
    sourceRow[count] = sy * BandRowBytes;
    targetRow[count] = rows.TargetOffset[k];
    ++count;
  }
  if (count == 0) return;
  for (int i = 0; i < runCount; ++i) {
    const DestRun& run = runs[i];
    if (dx < run.First || dx > run.Last) continue;
    int64_t sx;
    if (!TruncateCoordinate(ToDouble(run.X) + run.Sign * offset.X, &sx)) continue;
    const int64_t sourceColumn = pass.StartX + sx;
    if (sourceColumn < 0 || sourceColumn >= BandPixels) continue;
    // Inside the band: every run is clamped to [ColumnFirst, ColumnEnd).
    const int64_t targetColumn = pass.StartX + run.X + (run.Sign < 0 ? -dx : dx);
    for (int k = 0; k < count; ++k) {
      std::memcpy(pass.Target + targetRow[k] + targetColumn * 3,
                  pass.Source + sourceRow[k] + sourceColumn * 3, 3);
    }
  }
}

// Limits a run to the destination columns the pass keeps.
void ClampRun(const Pass& pass, DestRun* run) {
  int64_t low;
  int64_t high;
  if (run->Sign < 0) {  // c = X - dx
    low = run->X - (pass.ColumnEnd - 1);
    high = run->X - pass.ColumnFirst;
  } else {  // c = X + dx
    low = pass.ColumnFirst - run->X;
    high = pass.ColumnEnd - 1 - run->X;
  }
  if (low > run->First) run->First = low;
  if (high < run->Last) run->Last = high;
}

// Walks the offsets of runs that share one horizontal semi-axis, one mapping each.
void WarpSide(const Pass& pass, const RowGroup& rows, const DestRun* runs, int runCount,
              double rh) {
  int64_t first = INT64_MAX;
  int64_t last = INT64_MIN;
  int64_t covered = 0;
  for (int i = 0; i < runCount; ++i) {
    if (runs[i].First > runs[i].Last) continue;
    if (runs[i].First < first) first = runs[i].First;
    if (runs[i].Last > last) last = runs[i].Last;
    covered += runs[i].Last - runs[i].First + 1;
  }
  if (first > last) return;
  if (last - first + 1 > 2 * covered) {  // far-apart runs from a loaded set: one at a time
    for (int i = 0; i < runCount; ++i) WarpSide(pass, rows, &runs[i], 1, rh);
    return;
  }
  int64_t dx = first;
  for (; last - dx + 1 >= Lanes; dx += Lanes) {
    Offset offsets[Lanes];
    MapOffsets(dx, rh, rows, offsets);
    for (int i = 0; i < Lanes; ++i) Scatter(pass, rows, runs, runCount, dx + i, offsets[i]);
  }
  for (; dx <= last; ++dx) {
    Scatter(pass, rows, runs, runCount, dx, MapOffset(ToDouble(dx), rh, rows));
  }
}

// A column in both lobes (the centre row's shared column) ends with the right lobe's
// copy, as if the left lobe had been mapped first and the right one after it.
void RemapShared(const Pass& pass, const RowGroup& rows, const LobeGeometry& g, int64_t hl,
                 int64_t hr) {
  int64_t first = int64_t{g.RightCentreX} - hl;
  int64_t last = int64_t{g.LeftCentreX} + hr;
  if (first < int64_t{g.LeftCentreX} - hl) first = int64_t{g.LeftCentreX} - hl;
  if (last > int64_t{g.RightCentreX} + hr) last = int64_t{g.RightCentreX} + hr;
  if (first < pass.ColumnFirst) first = pass.ColumnFirst;
  if (last > pass.ColumnEnd - 1) last = pass.ColumnEnd - 1;
  for (int64_t c = first; c <= last; ++c) {
    const bool leftSide = c < g.RightCentreX;
    const int64_t dx = leftSide ? g.RightCentreX - c : c - g.RightCentreX;
    const DestRun run = {g.RightCentreX, leftSide ? -1.0 : 1.0, dx, dx};
    const double rh = leftSide ? g.RadiusLeft : g.RadiusRight;
    Scatter(pass, rows, &run, 1, dx, MapOffset(ToDouble(dx), rh, rows));
  }
}

// Warps the rows of one group: the row values once, then both lobes side by side.
void WarpRowGroup(const Pass& pass, RowGroup& rows, const LobeGeometry& g) {
  rows.DySquared = rows.Dy * rows.Dy;
  rows.V = rows.Dy / rows.Rv;
  const double k = std::sqrt(1.0 - rows.V * rows.V);
  // k is at most 1, so k times a semi-axis fits in 32 bits.
  const int64_t hl = static_cast<int32_t>(k * g.RadiusLeft);
  const int64_t hr = static_cast<int32_t>(k * g.RadiusRight);
  DestRun runs[4] = {
      {g.LeftCentreX, -1.0, 1, hl},
      {g.RightCentreX, -1.0, 1, hl},
      {g.LeftCentreX, 1.0, 0, hr},
      {g.RightCentreX, 1.0, 0, hr},
  };
  for (DestRun& run : runs) ClampRun(pass, &run);
  if (g.RadiusLeft == g.RadiusRight) {
    WarpSide(pass, rows, runs, 4, g.RadiusLeft);
  } else {
    WarpSide(pass, rows, runs, 2, g.RadiusLeft);
    WarpSide(pass, rows, runs + 2, 2, g.RadiusRight);
  }
  RemapShared(pass, rows, g, hl, hr);
}

RowGroup OneRow(int32_t r, double sign, int32_t dy, double rv) {
  RowGroup rows{};
  rows.TargetOffset[0] = int64_t{r} * BandRowBytes;
  rows.Sign[0] = sign;
  rows.Count = 1;
  rows.Dy = static_cast<double>(dy);
  rows.Rv = rv;
  return rows;
}

}  // namespace

void WarpLobes(int32_t startX, int32_t spherical, const LobeGeometry& g, const uint8_t* source,
               uint8_t* target) {
  if (spherical == 0 || !g.Valid) return;
  if (!(g.RadiusLeft >= 1.0 && g.RadiusRight >= 1.0 && g.RadiusUp >= 1.0 && g.RadiusDown >= 1.0)) {
    return;
  }
  Pass pass{};
  pass.StartX = startX;
  pass.CentreY = static_cast<double>(g.CentreY);
  pass.Source = source;
  pass.Target = target;
  pass.ColumnFirst = startX < 0 ? -int64_t{startX} : 0;
  pass.ColumnEnd = g.ClipWidth;
  if (pass.ColumnEnd > int64_t{BandPixels} - startX) pass.ColumnEnd = int64_t{BandPixels} - startX;
  const int32_t rowEnd = g.ClipHeight < BandRows ? g.ClipHeight : BandRows;
  const bool mirrorRows = g.RadiusUp == g.RadiusDown;
  const int32_t centreY = g.CentreY;  // at least 1: it is RadiusUp
  // Upper half, each row with its mirror in the lower half when they share a semi-axis.
  for (int32_t r = 0; r < rowEnd && r < centreY; ++r) {
    const int32_t dy = centreY - r;
    RowGroup rows = OneRow(r, -1.0, dy, g.RadiusUp);
    if (mirrorRows && int64_t{centreY} + dy < rowEnd) {
      rows.TargetOffset[1] = (int64_t{centreY} + dy) * BandRowBytes;
      rows.Sign[1] = 1.0;
      rows.Count = 2;
    }
    WarpRowGroup(pass, rows, g);
  }
  // Lower half, the rows no upper row has taken along.
  for (int32_t r = centreY; r < rowEnd; ++r) {
    const int32_t dy = r - centreY;
    if (mirrorRows && dy >= 1 && dy <= centreY) continue;
    RowGroup rows = OneRow(r, 1.0, dy, g.RadiusDown);
    WarpRowGroup(pass, rows, g);
  }
}
