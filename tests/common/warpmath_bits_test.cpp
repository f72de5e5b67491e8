// The warp's own math functions give the same bits in their scalar and their SSE2
// form, lane for lane, on every build (the i686 build's bits are compared with the
// native build's by the warpmath_dump programs), and the exact values at the ends of
// their domains, where the true result is known to the last bit.
#include <emmintrin.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "render/WarpMath.h"
#include "render/WarpMathAvx2.h"
#include "tests/warpmath/WarpMathInputs.h"

namespace {

// Builds without optimisation (Debug, and the sanitizer build) take smaller sets.
constexpr int64_t RandomCount = warpmath_inputs::Thorough ? 1 << 16 : 1 << 12;
constexpr int64_t EdgeRun = warpmath_inputs::Thorough ? 4096 : 512;

uint64_t BitsOf(double x) {
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

struct Lanes {
  double Low;
  double High;
};

Lanes Split(__m128d x) {
  Lanes lanes;
  _mm_storel_pd(&lanes.Low, x);
  _mm_storeh_pd(&lanes.High, x);
  return lanes;
}

// Each argument meets three partners in the other lane: its neighbour (often across a
// region boundary), itself, and the argument from the far end of the set.
template <class Check>
void ForLanePairs(size_t count, Check check) {
  for (size_t i = 0; i < count; ++i) {
    check(i, i + 1 < count ? i + 1 : 0);
    check(i, i);
    check(i, count - 1 - i);
  }
}

TEST(WarpMathBits, Sse2LanesEqualTheScalarForm) {
  int64_t mismatches = 0;
  auto same = [&](double a, double b) {
    if (BitsOf(a) != BitsOf(b)) ++mismatches;
  };

  const std::vector<double> x = warpmath_inputs::QuarterTurn(RandomCount, EdgeRun);
  ForLanePairs(x.size(), [&](size_t i, size_t j) {
    __m128d s;
    __m128d c;
    WarpSinCos(_mm_set_pd(x[j], x[i]), &s, &c);
    double ss;
    double cs;
    WarpSinCos(x[i], &ss, &cs);
    same(Split(s).Low, ss);
    same(Split(c).Low, cs);
    same(Split(WarpSin(_mm_set_pd(x[i], x[j]))).High, WarpSin(x[i]));
    same(Split(WarpCos(_mm_set_pd(x[i], x[j]))).High, WarpCos(x[i]));
    same(WarpSin(x[i]), ss);
    same(WarpCos(x[i]), cs);
  });

  const std::vector<double> a = warpmath_inputs::ProfileRange(RandomCount, EdgeRun);
  ForLanePairs(a.size(), [&](size_t i, size_t j) {
    const double expected = WarpProfileSin(a[i]);
    same(Split(WarpProfileSin(_mm_set_pd(a[j], a[i]))).Low, expected);
    same(Split(WarpProfileSin(_mm_set_pd(a[i], a[j]))).High, expected);
  });

  const warpmath_inputs::Pairs p = warpmath_inputs::UnitSquare(RandomCount, EdgeRun / 2);
  ForLanePairs(p.V.size(), [&](size_t i, size_t j) {
    const double expected = WarpAtan2(p.V[i], p.U[i]);
    same(Split(WarpAtan2(_mm_set_pd(p.V[j], p.V[i]), _mm_set_pd(p.U[j], p.U[i]))).Low, expected);
    same(Split(WarpAtan2(_mm_set_pd(p.V[i], p.V[j]), _mm_set_pd(p.U[i], p.U[j]))).High, expected);
  });

  EXPECT_EQ(mismatches, 0);
}

// Four lanes: each argument with its neighbour, itself and the far end of the set
// beside it, in every lane position in turn.
TEST(WarpMathBits, Avx2LanesEqualTheScalarForm) {
  if (!Avx2Usable()) GTEST_SKIP() << "no AVX2 on this machine";
  int64_t mismatches = 0;
  auto same = [&](double a, double b) {
    if (BitsOf(a) != BitsOf(b)) ++mismatches;
  };
  auto lanesOf = [](size_t i, size_t count, size_t out[4]) {
    const size_t rotate = i % 4;
    const size_t members[4] = {i, i + 1 < count ? i + 1 : 0, i, count - 1 - i};
    for (size_t k = 0; k < 4; ++k) out[(k + rotate) % 4] = members[k];
  };

  const std::vector<double> x = warpmath_inputs::QuarterTurn(RandomCount, EdgeRun);
  for (size_t i = 0; i < x.size(); ++i) {
    size_t at[4];
    lanesOf(i, x.size(), at);
    double in[4];
    for (int k = 0; k < 4; ++k) in[k] = x[at[k]];
    double s[4];
    double c[4];
    WarpSinCosAvx2(in, s, c);
    for (int k = 0; k < 4; ++k) {
      double ss;
      double cs;
      WarpSinCos(in[k], &ss, &cs);
      same(s[k], ss);
      same(c[k], cs);
    }
  }

  const std::vector<double> a = warpmath_inputs::ProfileRange(RandomCount, EdgeRun);
  for (size_t i = 0; i < a.size(); ++i) {
    size_t at[4];
    lanesOf(i, a.size(), at);
    double in[4];
    for (int k = 0; k < 4; ++k) in[k] = a[at[k]];
    double out[4];
    WarpProfileSinAvx2(in, out);
    for (int k = 0; k < 4; ++k) same(out[k], WarpProfileSin(in[k]));
  }

  const warpmath_inputs::Pairs p = warpmath_inputs::UnitSquare(RandomCount, EdgeRun / 2);
  for (size_t i = 0; i < p.V.size(); ++i) {
    size_t at[4];
    lanesOf(i, p.V.size(), at);
    double v[4];
    double u[4];
    for (int k = 0; k < 4; ++k) {
      v[k] = p.V[at[k]];
      u[k] = p.U[at[k]];
    }
    double out[4];
    WarpAtan2Avx2(v, u, out);
    for (int k = 0; k < 4; ++k) same(out[k], WarpAtan2(v[k], u[k]));
  }

  EXPECT_EQ(mismatches, 0);
}

constexpr double HalfPiHi = 0x1.921fb54442d18p+0;
constexpr double HalfPiLo = 0x1.1a62633145c07p-54;  // pi/2 - HalfPiHi, rounded
constexpr double QuarterPiHi = 0x1.921fb54442d18p-1;
constexpr double TwoPiHi = 0x1.921fb54442d18p+2;
constexpr double TwoPiLo = 0x1.1a62633145c07p-52;  // 2pi - TwoPiHi, rounded
constexpr double ThreeHalfPiHi = 0x1.2d97c7f3321d2p+2;
constexpr double Tiny = 0x1p-1074;

struct EdgeCase {
  const char* Name;
  double Got;
  double Expected;  // the true result rounded to nearest, to the bit (sign included)
};

TEST(WarpMathBits, EdgesOfTheDomains) {
  const EdgeCase cases[] = {
      {"atan2(0, 0)", WarpAtan2(0.0, 0.0), 0.0},
      {"atan2(0, 1)", WarpAtan2(0.0, 1.0), 0.0},
      {"atan2(0, tiny)", WarpAtan2(0.0, Tiny), 0.0},
      {"atan2(1, 0)", WarpAtan2(1.0, 0.0), HalfPiHi},
      {"atan2(tiny, 0)", WarpAtan2(Tiny, 0.0), HalfPiHi},
      {"atan2(1, 1)", WarpAtan2(1.0, 1.0), QuarterPiHi},
      {"atan2(1/3, 1/3)", WarpAtan2(1.0 / 3.0, 1.0 / 3.0), QuarterPiHi},
      {"atan2(tiny, tiny)", WarpAtan2(Tiny, Tiny), QuarterPiHi},
      {"atan2(tiny, 1)", WarpAtan2(Tiny, 1.0), Tiny},
      {"atan2(1, tiny)", WarpAtan2(1.0, Tiny), HalfPiHi},
      {"sin(0)", WarpSin(0.0), 0.0},
      {"cos(0)", WarpCos(0.0), 1.0},
      {"sin(tiny)", WarpSin(Tiny), Tiny},
      {"sin(2^-30)", WarpSin(0x1p-30), 0x1p-30},
      {"sin(pi/2)", WarpSin(HalfPiHi), 1.0},
      {"cos(pi/2)", WarpCos(HalfPiHi), HalfPiLo},
      {"profile sin(3pi/2)", WarpProfileSin(ThreeHalfPiHi), -1.0},
      {"profile sin(2pi)", WarpProfileSin(TwoPiHi), -TwoPiLo},
  };
  for (const EdgeCase& c : cases) {
    EXPECT_EQ(BitsOf(c.Got), BitsOf(c.Expected))
        << c.Name << ": got " << std::hexfloat << c.Got << ", expected " << c.Expected;
  }
}

}  // namespace
