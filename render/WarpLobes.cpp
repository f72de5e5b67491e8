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
// The mappings of a row go four at a time through AVX2 where the processor and the
// system allow it, else two at a time through SSE2: one lane template
// (render/WarpLobesLanes.inc) with the warp's own sine, cosine and arctangent
// (render/WarpMath.h, render/WarpMathAvx2.h) in place of the math library's, so both
// forms run the same operations in the same order and give the same bits. Every other
// step is the plain IEEE double operation of the formula, in its order, and the square
// roots are SQRTPD's and SQRTSD's, correctly rounded. A run of up to 32 offsets dx is
// mapped in three short passes over small buffers on the stack, which keeps each loop
// within the eight vector registers of the i686 build, and then its destinations are
// filled from the buffers: the source coordinates two at a time, then the copies.
// Conversions go through 32 bits, so the i686 build has no x87 code in the warp. Only
// the AVX2 lane functions carry the AVX2 target; the rest of the module runs on any
// processor with SSE2.
//
// Loaded parameter sets can put sources or destinations outside the bands: such a
// pixel is skipped, and nothing outside the bands is read or written.
#include <emmintrin.h>

#include <atomic>
#include <cstring>

#include "plugin/WorkingMemory.h"
#include "render/Render.h"
#include "render/WarpMath.h"
#include "render/WarpMathAvx2.h"

namespace {

// Rows that share dy and the vertical semi-axis, and with them every mapping: one row,
// or a row of the upper half with its mirror in the lower half.
struct RowGroup {
  int32_t TargetOffset[2];  // byte offset of each row in the target band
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
  int32_t StartX32;
  int32_t SourceLow;   // the source columns sx that lie in the band, StartX + sx in
  int32_t SourceHigh;  // [0, BandPixels): [SourceLow, SourceHigh]
  bool Avx2;           // the mappings go four lanes at a time
};

// The offsets of one block of consecutive dx values: dx = First + i for i < Count.
// Entries from Count to the next multiple of the lane count repeat the last mapping.
constexpr int BlockSize = 32;

struct OffsetBlock {
  alignas(16) double X[BlockSize];  // ex * f
  alignas(16) double Y[BlockSize];  // ey * f
  int64_t First;
  int Count;
};

// Conversions go through 32 bits, which keeps them on SSE2 in the i686 build. Offsets
// dx and centre columns always fit: they lie between 0 and a centre or ClipWidth.
double ToDouble(int64_t value) { return static_cast<double>(static_cast<int32_t>(value)); }

// The correctly rounded square root, as SQRTSD gives it (std::sqrt would keep a call
// to the library for negative arguments, which return on the x87 stack in the i686
// build).
double Sqrt(double x) {
  const __m128d value = _mm_set_sd(x);
  return _mm_cvtsd_f64(_mm_sqrt_sd(value, value));
}

// The lane helpers for Pair; the mappings of a block then come from the lane template.
template <class V>
V LoadLanes(const double* from);
template <>
[[gnu::always_inline]] inline warpmath_detail::Pair LoadLanes(const double* from) {
  return _mm_load_pd(from);
}
[[gnu::always_inline]] inline void StoreLanes(double* to, warpmath_detail::Pair value) {
  _mm_store_pd(to, value.x);
}
[[gnu::always_inline]] inline warpmath_detail::Pair SqrtLanes(warpmath_detail::Pair value) {
  return _mm_sqrt_pd(value.x);
}

#define WARP_LANES_TARGET
#include "render/WarpLobesLanes.inc"
#undef WARP_LANES_TARGET

// The same for Quad, every function marked for AVX2. The buffers are aligned to 16
// bytes only (a 32-byte stack alignment is not to be relied on in the i686 build), so
// Quad values go in and out with unaligned loads and stores.
namespace avx2 {

using warpmath_detail::avx2::Quad;

template <class V>
V LoadLanes(const double* from);
template <>
[[gnu::always_inline]] inline WARPMATH_AVX2 Quad LoadLanes(const double* from) {
  return _mm256_loadu_pd(from);
}
[[gnu::always_inline]] inline WARPMATH_AVX2 void StoreLanes(double* to, Quad value) {
  _mm256_storeu_pd(to, value.x);
}
[[gnu::always_inline]] inline WARPMATH_AVX2 Quad SqrtLanes(Quad value) {
  return _mm256_sqrt_pd(value.x);
}

#define WARP_LANES_TARGET WARPMATH_AVX2
#include "render/WarpLobesLanes.inc"
#undef WARP_LANES_TARGET

}  // namespace avx2

// Maps a block's offsets, four lanes at a time where AVX2 is in use, else two.
void MapBlock(bool avx2Lanes, double rh, const RowGroup& rows, OffsetBlock* block) {
  if (avx2Lanes) {
    avx2::MapLanes<avx2::Quad, 4>(rh, rows, block);
  } else {
    MapLanes<warpmath_detail::Pair, 2>(rh, rows, block);
  }
}

// Truncates two lanes toward zero into the low two int32 lanes. A value outside int32
// gives INT32_MIN, the conversion's own answer for it, which lies outside the band in
// every pass.
__m128i Truncate(__m128d value) { return _mm_cvttpd_epi32(value); }

// Lanes of `value` where `keep` is set, -1 elsewhere.
__m128i KeepOrMinusOne(__m128i keep, __m128i value) {
  return _mm_or_si128(_mm_and_si128(keep, value), _mm_andnot_si128(keep, _mm_set1_epi32(-1)));
}

// Copies the source of every destination that the block's offsets serve. The
// coordinates go two lanes at a time: the entries past Count repeat the last offset.
void ScatterBlock(const Pass& pass, const RowGroup& rows, const DestRun* runs, int runCount,
                  const OffsetBlock& block) {
  const int count = block.Count;
  const int rowCount = rows.Count;
  const uint8_t* const source = pass.Source;
  uint8_t* const target = pass.Target;
  // The byte offset of each row's source row, or -1 outside the band.
  static_assert(BandRowBytes == 1 << 13, "sy * BandRowBytes is a shift by 13");
  alignas(16) int32_t sourceRow[2][BlockSize];
  for (int k = 0; k < rowCount; ++k) {
    const __m128d centre = _mm_set1_pd(pass.CentreY);
    const __m128d sign = _mm_set1_pd(rows.Sign[k]);
    for (int i = 0; i < count; i += 2) {
      const __m128i sy = Truncate(_mm_add_pd(centre, _mm_mul_pd(sign, _mm_load_pd(block.Y + i))));
      const __m128i inside = _mm_andnot_si128(_mm_cmplt_epi32(sy, _mm_setzero_si128()),
                                              _mm_cmplt_epi32(sy, _mm_set1_epi32(BandRows)));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(sourceRow[k] + i),
                       KeepOrMinusOne(inside, _mm_slli_epi32(sy, 13)));
    }
  }
  const int32_t targetRow0 = rows.TargetOffset[0];
  const int32_t targetRow1 = rows.TargetOffset[1];
  const int64_t blockLast = block.First + count - 1;
  for (int j = 0; j < runCount; ++j) {
    const DestRun& run = runs[j];
    const int64_t first = run.First > block.First ? run.First : block.First;
    const int64_t last = run.Last < blockLast ? run.Last : blockLast;
    if (first > last) continue;
    // The byte offset of each source column in its row, or -1 outside the band.
    alignas(16) int32_t sourceColumn[BlockSize];
    const __m128d centre = _mm_set1_pd(ToDouble(run.X));
    const __m128d sign = _mm_set1_pd(run.Sign);
    const __m128i low = _mm_set1_epi32(pass.SourceLow);
    const __m128i high = _mm_set1_epi32(pass.SourceHigh);
    const __m128i startX = _mm_set1_epi32(pass.StartX32);
    for (int i = 0; i < count; i += 2) {
      const __m128i sx = Truncate(_mm_add_pd(centre, _mm_mul_pd(sign, _mm_load_pd(block.X + i))));
      const __m128i inside = _mm_andnot_si128(
          _mm_or_si128(_mm_cmplt_epi32(sx, low), _mm_cmpgt_epi32(sx, high)), _mm_set1_epi32(-1));
      // StartX + sx lies in the band where it is kept, so the sum in 32 bits is exact.
      const __m128i column = _mm_add_epi32(startX, sx);
      _mm_storel_epi64(
          reinterpret_cast<__m128i*>(sourceColumn + i),
          KeepOrMinusOne(inside, _mm_add_epi32(column, _mm_add_epi32(column, column))));
    }
    // The byte offset of the destination column in its row. Inside the band: every run
    // is clamped to [ColumnFirst, ColumnEnd).
    int32_t to = static_cast<int32_t>((pass.StartX + run.X + (run.Sign < 0 ? -first : first)) * 3);
    const int32_t step = run.Sign < 0 ? -3 : 3;
    const int end = static_cast<int>(last - block.First);
    int i = static_cast<int>(first - block.First);
    if (rowCount == 1) {
      for (; i <= end; ++i, to += step) {
        const int32_t from = sourceColumn[i] | sourceRow[0][i];  // negative if either is
        if (from < 0) continue;
        std::memcpy(target + targetRow0 + to, source + sourceColumn[i] + sourceRow[0][i], 3);
      }
    } else {
      for (; i <= end; ++i, to += step) {
        const int32_t column = sourceColumn[i];
        if (column < 0) continue;
        if (sourceRow[0][i] >= 0) {
          std::memcpy(target + targetRow0 + to, source + sourceRow[0][i] + column, 3);
        }
        if (sourceRow[1][i] >= 0) {
          std::memcpy(target + targetRow1 + to, source + sourceRow[1][i] + column, 3);
        }
      }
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
  OffsetBlock block;
  for (int64_t dx = first; dx <= last; dx += BlockSize) {
    block.First = dx;
    block.Count = last - dx + 1 < BlockSize ? static_cast<int>(last - dx + 1) : BlockSize;
    MapBlock(pass.Avx2, rh, rows, &block);
    ScatterBlock(pass, rows, runs, runCount, block);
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
    OffsetBlock block;
    block.First = dx;
    block.Count = 1;
    MapBlock(pass.Avx2, rh, rows, &block);
    ScatterBlock(pass, rows, &run, 1, block);
  }
}

// Warps the rows of one group: the row values once, then both lobes side by side.
void WarpRowGroup(const Pass& pass, RowGroup& rows, const LobeGeometry& g) {
  rows.DySquared = rows.Dy * rows.Dy;
  rows.V = rows.Dy / rows.Rv;
  const double k = Sqrt(1.0 - rows.V * rows.V);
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
  rows.TargetOffset[0] = r * BandRowBytes;
  rows.Sign[0] = sign;
  rows.Count = 1;
  rows.Dy = static_cast<double>(dy);
  rows.Rv = rv;
  return rows;
}

// Whether the warp runs at all for this set: on, and every semi-axis at least 1.
bool WarpRuns(int32_t spherical, const LobeGeometry& g) {
  return spherical != 0 && g.Valid && g.RadiusLeft >= 1.0 && g.RadiusRight >= 1.0 &&
         g.RadiusUp >= 1.0 && g.RadiusDown >= 1.0;
}

// The destination columns kept, rectangle-relative: inside the clipped rectangle and
// the band.
void KeptColumns(int32_t startX, const LobeGeometry& g, int64_t* first, int64_t* end) {
  *first = startX < 0 ? -int64_t{startX} : 0;
  *end = g.ClipWidth;
  if (*end > int64_t{BandPixels} - startX) *end = int64_t{BandPixels} - startX;
}

int32_t KeptRowEnd(const LobeGeometry& g) {
  return g.ClipHeight < BandRows ? g.ClipHeight : BandRows;
}

// The pass itself, with the mappings four lanes at a time or two.
void Warp(bool avx2Lanes, int32_t startX, int32_t spherical, const LobeGeometry& g,
          const uint8_t* source, uint8_t* target) {
  if (!WarpRuns(spherical, g)) return;
  Pass pass{};
  pass.Avx2 = avx2Lanes;
  pass.StartX = startX;
  pass.CentreY = static_cast<double>(g.CentreY);
  pass.Source = source;
  pass.Target = target;
  KeptColumns(startX, g, &pass.ColumnFirst, &pass.ColumnEnd);
  // Source columns sx in [-StartX, BandPixels - 1 - StartX], within int32.
  int64_t sourceLow = -int64_t{startX};
  int64_t sourceHigh = int64_t{BandPixels} - 1 - startX;
  if (sourceHigh > INT32_MAX) sourceHigh = INT32_MAX;
  if (sourceLow > sourceHigh) return;  // StartX is INT32_MIN: no source column in the band
  pass.StartX32 = startX;
  pass.SourceLow = static_cast<int32_t>(sourceLow);  // above INT32_MIN, as StartX < 2^31
  pass.SourceHigh = static_cast<int32_t>(sourceHigh);
  const int32_t rowEnd = KeptRowEnd(g);
  const bool mirrorRows = g.RadiusUp == g.RadiusDown;
  const int32_t centreY = g.CentreY;  // at least 1: it is RadiusUp
  // Upper half, each row with its mirror in the lower half when they share a semi-axis.
  for (int32_t r = 0; r < rowEnd && r < centreY; ++r) {
    const int32_t dy = centreY - r;
    RowGroup rows = OneRow(r, -1.0, dy, g.RadiusUp);
    if (mirrorRows && int64_t{centreY} + dy < rowEnd) {
      rows.TargetOffset[1] = (centreY + dy) * BandRowBytes;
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

// Whether AVX2 is usable, found once: 0 not yet known, 1 no, 2 yes.
std::atomic<int32_t> Avx2State{0};

bool Avx2InUse() {
  int32_t state = Avx2State.load(std::memory_order_relaxed);
  if (state == 0) {
    state = Avx2Usable() ? 2 : 1;
    Avx2State.store(state, std::memory_order_relaxed);
  }
  return state == 2;
}

}  // namespace

BandArea WarpTargetArea(int32_t startX, int32_t spherical, const LobeGeometry& g) {
  BandArea area{0, 0, 0, 0};
  if (!WarpRuns(spherical, g)) return area;
  int64_t columnFirst;
  int64_t columnEnd;
  KeptColumns(startX, g, &columnFirst, &columnEnd);
  const int32_t rowEnd = KeptRowEnd(g);
  if (columnFirst >= columnEnd || rowEnd <= 0) return area;
  area.ColumnFirst = static_cast<int32_t>(startX + columnFirst);
  area.ColumnEnd = static_cast<int32_t>(startX + columnEnd);
  area.RowEnd = rowEnd;
  return area;
}

bool WarpLanesUsable(WarpLanes lanes) { return lanes == WarpLanes::Sse2 || Avx2InUse(); }

void WarpLobesWith(WarpLanes lanes, int32_t startX, int32_t spherical, const LobeGeometry& g,
                   const uint8_t* source, uint8_t* target) {
  Warp(lanes == WarpLanes::Avx2 && Avx2InUse(), startX, spherical, g, source, target);
}

void WarpLobes(int32_t startX, int32_t spherical, const LobeGeometry& g, const uint8_t* source,
               uint8_t* target) {
  Warp(Avx2InUse(), startX, spherical, g, source, target);
}
