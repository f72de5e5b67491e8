// The warp's mapping with the warp's own sine, cosine and arctangent against the same
// mapping with the math library's, over random lobes with semi-axes from 1 to 600:
// every destination pixel of both lobes, in all four quarters, and the count of those
// whose source pixel differs. The mapping is written out here once more, formula by
// formula, in the order the warp evaluates it; the two-lane forms map two neighbouring
// columns at a time, as the warp does.
//
// Each lobe here has equal left and right semi-axes and equal upper and lower ones,
// so one mapping serves the pixel in all four quarters and in both lobes (centres X
// and 3X, as with the apex at 0). Builds without optimisation (Debug, and the
// sanitizer build) map 40 lobes with semi-axes up to 100.
#include <emmintrin.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "render/WarpMath.h"
#include "tests/warpmath/WarpMathInputs.h"

namespace {

constexpr int LobeCount = warpmath_inputs::Thorough ? 200 : 40;
constexpr int64_t LargestSemiAxis = warpmath_inputs::Thorough ? 600 : 100;

constexpr double K = 3.14 / 180.0;

struct Offset {
  double Px;
  double Py;
};

// The source offset ex * f, ey * f of the pixel dx, dy from the centre, with the
// library's functions.
Offset MapWithLibrary(double dx, double dy, double rh, double rv, double v) {
  const double u = dx / rh;
  const double theta = std::atan2(v, u);
  const double ex = std::cos(theta) * rh;
  const double ey = std::sin(theta) * rv;
  const double rim = std::sqrt(ex * ex + ey * ey);
  const double d = std::sqrt(dx * dx + dy * dy);
  const double f = std::sin(((d / rim) * 90.0 + 270.0) * K) + 1.0;
  return {ex * f, ey * f};
}

// The same for two columns dx at once, with the warp's own functions.
void MapWithOwn(__m128d dx, double dy, double rh, double rv, double v, Offset out[2]) {
  const __m128d rh2 = _mm_set1_pd(rh);
  const __m128d rv2 = _mm_set1_pd(rv);
  const __m128d u = _mm_div_pd(dx, rh2);
  const __m128d theta = WarpAtan2(_mm_set1_pd(v), u);
  __m128d sine;
  __m128d cosine;
  WarpSinCos(theta, &sine, &cosine);
  const __m128d ex = _mm_mul_pd(cosine, rh2);
  const __m128d ey = _mm_mul_pd(sine, rv2);
  const __m128d rim = _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(ex, ex), _mm_mul_pd(ey, ey)));
  const __m128d dy2 = _mm_set1_pd(dy);
  const __m128d d = _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(dx, dx), _mm_mul_pd(dy2, dy2)));
  const __m128d arg =
      _mm_mul_pd(_mm_add_pd(_mm_mul_pd(_mm_div_pd(d, rim), _mm_set1_pd(90.0)), _mm_set1_pd(270.0)),
                 _mm_set1_pd(K));
  const __m128d f = _mm_add_pd(WarpProfileSin(arg), _mm_set1_pd(1.0));
  double px[2];
  double py[2];
  _mm_storeu_pd(px, _mm_mul_pd(ex, f));
  _mm_storeu_pd(py, _mm_mul_pd(ey, f));
  out[0] = {px[0], py[0]};
  out[1] = {px[1], py[1]};
}

// Toward zero. Every value here lies within +-2000, so 32 bits hold it (a 64-bit
// conversion is a library call on i686).
int32_t Truncate(double x) { return static_cast<int32_t>(x); }

struct Tally {
  int64_t Destinations = 0;
  int64_t Differing = 0;
};

// The destinations one mapping serves: left of centre (dx >= 1) and right of it, in the
// upper half (dy >= 1, rows from the top edge on) and the lower one (dy below the
// lower semi-axis, rows above the bottom edge), in both lobes.
void Compare(int64_t dx, int64_t dy, int64_t r, int64_t cy, Offset library, Offset own,
             Tally& tally) {
  for (const int64_t x : {r, 3 * r}) {
    for (const double side : {-1.0, 1.0}) {
      if (side < 0 && dx == 0) continue;
      for (const double half : {-1.0, 1.0}) {
        if ((half < 0 && dy == 0) || (half > 0 && dy == cy)) continue;
        const double cx = static_cast<double>(x);
        const double cyd = static_cast<double>(cy);
        const bool same = Truncate(cx + side * library.Px) == Truncate(cx + side * own.Px) &&
                          Truncate(cyd + half * library.Py) == Truncate(cyd + half * own.Py);
        ++tally.Destinations;
        if (!same) ++tally.Differing;
      }
    }
  }
}

TEST(WarpMathPixels, OwnFunctionsMoveNoSourcePixel) {
  warpmath_inputs::Stream stream(21);
  Tally tally;
  for (int lobe = 0; lobe < LobeCount; ++lobe) {
    const int64_t radiusH = stream.Integer(1, LargestSemiAxis);
    const int64_t radiusV = stream.Integer(1, LargestSemiAxis);
    const double rh = static_cast<double>(radiusH);
    const double rv = static_cast<double>(radiusV);
    for (int64_t dy = 0; dy <= radiusV; ++dy) {
      const double v = static_cast<double>(dy) / rv;
      const int64_t halfWidth = Truncate(std::sqrt(1.0 - v * v) * rh);
      for (int64_t dx = 0; dx <= halfWidth; dx += 2) {
        Offset own[2];
        MapWithOwn(_mm_set_pd(static_cast<double>(dx + 1), static_cast<double>(dx)),
                   static_cast<double>(dy), rh, rv, v, own);
        for (int64_t k = 0; k < 2 && dx + k <= halfWidth; ++k) {
          const double column = static_cast<double>(dx + k);
          const Offset library = MapWithLibrary(column, static_cast<double>(dy), rh, rv, v);
          Compare(dx + k, dy, radiusH, radiusV, library, own[k], tally);
        }
      }
    }
  }
  std::printf("%d lobes, %lld destination pixels, %lld with another source pixel\n", LobeCount,
              static_cast<long long>(tally.Destinations), static_cast<long long>(tally.Differing));
  ::testing::Test::RecordProperty("destinations", std::to_string(tally.Destinations));
  ::testing::Test::RecordProperty("differing", std::to_string(tally.Differing));
  EXPECT_GT(tally.Destinations, int64_t{LobeCount} * 100);
  EXPECT_EQ(tally.Differing, 0);
}

}  // namespace
