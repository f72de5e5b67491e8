// The spherical bulge of the two lobes.
//
// Every destination pixel inside a lobe copies one source pixel on the ray from the
// lobe's centre, nearer the centre. The mapping of a pixel depends only on its
// distances dx, dy from the centre and on the semi-axes it uses, so pixels that share
// them (the same offset in both lobes, mirrored columns when the left and right
// semi-axes are equal, mirrored rows when the upper and lower ones are) share one
// computation, with bit-identical results.
#include <cmath>
#include <cstring>

#include "plugin/WorkingMemory.h"
#include "render/Render.h"

namespace {

// One destination row sharing its row values with the others of its group.
struct DestRow {
  int32_t Row;
  double Sign;  // -1 upper half, +1 lower half
};

// One run of destination columns: those at X + Sign * dx for dx in [DxFirst, DxLast].
struct DestRun {
  int64_t X;
  double Sign;  // -1 left of centre, +1 from the centre rightwards
  int64_t DxFirst;
  int64_t DxLast;
};

struct RowGroup {
  DestRow Rows[2];
  int RowCount;
  double Dy;
  double Rv;
};

struct WarpFrame {
  int32_t StartX;
  int32_t CentreY;
  const uint8_t* Source;
  uint8_t* Target;
};

int64_t Truncate(double value) { return static_cast<int64_t>(value); }

bool InBandColumn(int64_t column) { return column >= 0 && column < BandPixels; }
bool InBandRow(int64_t row) { return row >= 0 && row < BandRows; }

// Copies the source pixel of every destination this offset serves.
void Scatter(const WarpFrame& w, const RowGroup& group, const DestRun* runs, int runCount,
             int64_t dx, double px, double py) {
  for (int i = 0; i < runCount; ++i) {
    const DestRun& run = runs[i];
    if (dx < run.DxFirst || dx > run.DxLast) continue;
    const int64_t c = run.X + static_cast<int64_t>(run.Sign) * dx;
    const int64_t sx = Truncate(static_cast<double>(run.X) + run.Sign * px);
    const int64_t destColumn = w.StartX + c;
    const int64_t sourceColumn = w.StartX + sx;
    if (!InBandColumn(destColumn) || !InBandColumn(sourceColumn)) continue;
    for (int k = 0; k < group.RowCount; ++k) {
      const DestRow& row = group.Rows[k];
      const int64_t sy = Truncate(static_cast<double>(w.CentreY) + row.Sign * py);
      if (!InBandRow(sy)) continue;
      std::memcpy(w.Target + row.Row * BandRowBytes + destColumn * 3,
                  w.Source + sy * BandRowBytes + sourceColumn * 3, 3);
    }
  }
}

// The offset of the source along the ray, as ex * f and ey * f.
void MapOffset(double dx, double dy, double rh, double rv, double v, double* px, double* py) {
  const double u = dx / rh;
  const double theta = std::atan2(v, u);
  const double ex = std::cos(theta) * rh;
  const double ey = std::sin(theta) * rv;
  const double rim = std::sqrt(ex * ex + ey * ey);
  const double d = std::sqrt(dx * dx + dy * dy);
  const double f = std::sin(((d / rim) * 90.0 + 270.0) * DegreeFactor) + 1.0;
  *px = ex * f;
  *py = ey * f;
}

// Limits a run to the destination columns that lie in [first, end).
void ClampRun(DestRun* run, int64_t first, int64_t end) {
  int64_t lo;
  int64_t hi;
  if (run->Sign < 0) {  // c = X - dx
    lo = run->X - (end - 1);
    hi = run->X - first;
  } else {  // c = X + dx
    lo = first - run->X;
    hi = end - 1 - run->X;
  }
  if (lo > run->DxFirst) run->DxFirst = lo;
  if (hi < run->DxLast) run->DxLast = hi;
}

// Walks the offsets of runs that share one horizontal semi-axis, one mapping each.
void WarpSide(const WarpFrame& w, const RowGroup& group, DestRun* runs, int runCount, double rh,
              double v) {
  int64_t first = INT64_MAX;
  int64_t last = INT64_MIN;
  int64_t spans = 0;
  for (int i = 0; i < runCount; ++i) {
    if (runs[i].DxFirst > runs[i].DxLast) continue;
    if (runs[i].DxFirst < first) first = runs[i].DxFirst;
    if (runs[i].DxLast > last) last = runs[i].DxLast;
    spans += runs[i].DxLast - runs[i].DxFirst + 1;
  }
  if (first > last) return;
  if (last - first + 1 > 2 * spans) {  // far-apart runs from a loaded set: one at a time
    for (int i = 0; i < runCount; ++i) WarpSide(w, group, &runs[i], 1, rh, v);
    return;
  }
  for (int64_t dx = first; dx <= last; ++dx) {
    double px;
    double py;
    MapOffset(static_cast<double>(dx), group.Dy, rh, group.Rv, v, &px, &py);
    Scatter(w, group, runs, runCount, dx, px, py);
  }
}

// Warps the rows of one group, which share dy and the vertical semi-axis.
// Columns in both lobes (the centre row's shared column) end with the right lobe's
// copy, as if the left lobe had been mapped first and the right one after it.
void RemapShared(const WarpFrame& w, const RowGroup& group, const LobeGeometry& g, double v,
                 int64_t hl, int64_t hr, int64_t columnFirst, int64_t columnEnd) {
  int64_t first = int64_t{g.RightCentreX} - hl;
  int64_t last = int64_t{g.LeftCentreX} + hr;
  if (first < int64_t{g.LeftCentreX} - hl) first = int64_t{g.LeftCentreX} - hl;
  if (last > int64_t{g.RightCentreX} + hr) last = int64_t{g.RightCentreX} + hr;
  if (first < columnFirst) first = columnFirst;
  if (last > columnEnd - 1) last = columnEnd - 1;
  for (int64_t c = first; c <= last; ++c) {
    const bool leftSide = c < g.RightCentreX;
    const int64_t dx = leftSide ? g.RightCentreX - c : c - g.RightCentreX;
    const DestRun run = {g.RightCentreX, leftSide ? -1.0 : 1.0, dx, dx};
    double px;
    double py;
    MapOffset(static_cast<double>(dx), group.Dy, leftSide ? g.RadiusLeft : g.RadiusRight,
              group.Rv, v, &px, &py);
    Scatter(w, group, &run, 1, dx, px, py);
  }
}

// Warps the rows of one group, which share dy and the vertical semi-axis.
void WarpRowGroup(const WarpFrame& w, const RowGroup& group, const LobeGeometry& g,
                  int64_t columnEnd) {
  const double v = group.Dy / group.Rv;
  const double k = std::sqrt(1.0 - v * v);
  const int64_t hl = Truncate(k * g.RadiusLeft);
  const int64_t hr = Truncate(k * g.RadiusRight);
  const int64_t columnFirst = w.StartX < 0 ? -int64_t{w.StartX} : 0;
  DestRun runs[4] = {
      {g.LeftCentreX, -1.0, 1, hl},
      {g.RightCentreX, -1.0, 1, hl},
      {g.LeftCentreX, 1.0, 0, hr},
      {g.RightCentreX, 1.0, 0, hr},
  };
  for (DestRun& run : runs) ClampRun(&run, columnFirst, columnEnd);
  if (g.RadiusLeft == g.RadiusRight) {
    WarpSide(w, group, runs, 4, g.RadiusLeft, v);
  } else {
    WarpSide(w, group, runs, 2, g.RadiusLeft, v);
    WarpSide(w, group, runs + 2, 2, g.RadiusRight, v);
  }
  RemapShared(w, group, g, v, hl, hr, columnFirst, columnEnd);
}

}  // namespace

void WarpLobes(int32_t startX, int32_t spherical, const LobeGeometry& g, const uint8_t* source,
               uint8_t* target) {
  if (spherical == 0 || !g.Valid) return;
  if (!(g.RadiusLeft >= 1.0 && g.RadiusRight >= 1.0 && g.RadiusUp >= 1.0 &&
        g.RadiusDown >= 1.0)) {
    return;
  }
  const WarpFrame w{startX, g.CentreY, source, target};
  // Destination columns stay in the clipped rectangle and in the band.
  int64_t columnEnd = g.ClipWidth;
  if (columnEnd > int64_t{BandPixels} - startX) columnEnd = int64_t{BandPixels} - startX;
  const int32_t rowEnd = g.ClipHeight < BandRows ? g.ClipHeight : BandRows;
  const bool mirrorRows = g.RadiusUp == g.RadiusDown;
  const int32_t centreY = g.CentreY;  // at least 1 here
  // Upper half, each row with its mirror in the lower half when they share a semi-axis.
  for (int32_t r = 0; r < rowEnd && r < centreY; ++r) {
    const int32_t dy = centreY - r;
    RowGroup group{{{r, -1.0}, {0, 1.0}}, 1, static_cast<double>(dy), g.RadiusUp};
    if (mirrorRows && int64_t{centreY} + dy < rowEnd) {
      group.Rows[1].Row = centreY + dy;
      group.RowCount = 2;
    }
    WarpRowGroup(w, group, g, columnEnd);
  }
  // Lower half, the rows no upper row has taken along.
  for (int32_t r = centreY; r < rowEnd; ++r) {
    const int32_t dy = r - centreY;
    if (mirrorRows && dy >= 1 && dy <= centreY) continue;
    RowGroup group{{{r, 1.0}, {0, 1.0}}, 1, static_cast<double>(dy), g.RadiusDown};
    WarpRowGroup(w, group, g, columnEnd);
  }
}
