// Accuracy of the warp's own sine, cosine and arctangent: the error in ULP of each
// result against the C library's long double functions (x87 extended precision on
// x86-64, good to about 2^-63 relative, so the reference error is near 1/2000 ULP of
// a double), over more than 10^7 arguments per function: random ones over the whole
// domain and dense runs at its edges and region boundaries. Every argument is also
// taken by the scalar form and by a lane of the SSE2 form, whose bits must agree.
//
// Builds without optimisation (Debug, and the sanitizer build) take a twentieth of the
// arguments, which keeps those runs at a few seconds; the optimised build takes all.
#include "render/WarpMath.h"

#include <emmintrin.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tests/warpmath/WarpMathInputs.h"

namespace {

constexpr int64_t Scale = warpmath_inputs::Thorough ? 20 : 1;
// Counts are given for the optimised build.
constexpr int64_t Count(int64_t full) { return full * Scale / 20; }

constexpr double HalfPi = 0x1.921fb54442d18p+0;
constexpr double QuarterPi = 0x1.921fb54442d18p-1;
constexpr double ThreeHalfPi = 0x1.2d97c7f3321d2p+2;
constexpr double SevenQuarterPi = 0x1.5fdbbe9bba775p+2;
constexpr double TwoPi = 0x1.921fb54442d18p+2;
constexpr double K = 3.14 / 180.0;

using warpmath_inputs::Step;
using warpmath_inputs::Stream;

double In(Stream& stream, double low, double high) { return low + (high - low) * stream.Unit(); }

// 2^e times a mantissa in [1, 2), e uniform in [low, high).
double Magnitude(Stream& stream, int low, int high) {
  return std::ldexp(1.0 + stream.Unit(), static_cast<int>(stream.Integer(low, high - 1)));
}

// The error of a result in units of the last place of the exact value.
long double UlpError(double got, long double exact) {
  if (exact == 0) return got == 0 ? 0 : std::numeric_limits<long double>::infinity();
  int e = std::ilogb(exact);
  if (e < -1022) e = -1022;
  return std::fabs(static_cast<long double>(got) - exact) / std::ldexp(1.0L, e - 52);
}

struct Stats {
  long double Max = 0;
  long double Sum = 0;
  int64_t Count = 0;
  int64_t Rounded = 0;  // results equal to the exact value rounded to double
  int64_t LaneMismatches = 0;
  double WorstFirst = 0;
  double WorstSecond = 0;

  void Add(double got, long double exact, double first, double second) {
    const long double e = UlpError(got, exact);
    Sum += e;
    ++Count;
    if (got == static_cast<double>(exact)) ++Rounded;
    if (!(e <= Max)) {
      Max = e;
      WorstFirst = first;
      WorstSecond = second;
    }
  }
  void Report(const char* name) const {
    std::printf("%-16s max %.4Lf ULP  mean %.4Lf ULP  rounded %.4f%%  over %lld arguments\n", name,
                Max, Sum / Count, 100.0 * Rounded / Count, static_cast<long long>(Count));
    ::testing::Test::RecordProperty(std::string(name) + ".max_ulp", std::to_string(Max));
    ::testing::Test::RecordProperty(std::string(name) + ".mean_ulp", std::to_string(Sum / Count));
  }
};

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Arguments arrive in blocks; both lanes of the SSE2 form take neighbouring arguments,
// so lanes from different regions meet wherever a run mixes them.
using Block = std::vector<double>;

// sin and cos on [0, pi/2], the same arguments for both.
void CheckSinCos(const Block& x, Stats& sine, Stats& cosine) {
  for (size_t i = 0; i + 1 < x.size(); i += 2) {
    __m128d s2;
    __m128d c2;
    WarpSinCos(_mm_loadu_pd(&x[i]), &s2, &c2);
    double s[2];
    double c[2];
    _mm_storeu_pd(s, s2);
    _mm_storeu_pd(c, c2);
    for (int k = 0; k < 2; ++k) {
      const double a = x[i + k];
      long double exactSin;
      long double exactCos;
      sincosl(a, &exactSin, &exactCos);
      sine.Add(s[k], exactSin, a, 0);
      cosine.Add(c[k], exactCos, a, 0);
      double ss;
      double cs;
      WarpSinCos(a, &ss, &cs);
      if (!SameBits(ss, s[k]) || !SameBits(WarpSin(a), s[k])) ++sine.LaneMismatches;
      if (!SameBits(cs, c[k]) || !SameBits(WarpCos(a), c[k])) ++cosine.LaneMismatches;
    }
  }
}

void CheckProfileSin(const Block& x, Stats& stats) {
  for (size_t i = 0; i + 1 < x.size(); i += 2) {
    double r[2];
    _mm_storeu_pd(r, WarpProfileSin(_mm_loadu_pd(&x[i])));
    for (int k = 0; k < 2; ++k) {
      stats.Add(r[k], sinl(x[i + k]), x[i + k], 0);
      if (!SameBits(WarpProfileSin(x[i + k]), r[k])) ++stats.LaneMismatches;
    }
  }
}

void CheckAtan2(const Block& v, const Block& u, Stats& stats) {
  for (size_t i = 0; i + 1 < v.size(); i += 2) {
    double r[2];
    _mm_storeu_pd(r, WarpAtan2(_mm_loadu_pd(&v[i]), _mm_loadu_pd(&u[i])));
    for (int k = 0; k < 2; ++k) {
      stats.Add(r[k], atan2l(v[i + k], u[i + k]), v[i + k], u[i + k]);
      if (!SameBits(WarpAtan2(v[i + k], u[i + k]), r[k])) ++stats.LaneMismatches;
    }
  }
}

// Every argument from a start, stepping by one double up (steps > 0) or down.
Block Steps(double start, int64_t steps) {
  Block x;
  double a = start;
  const double toward = steps < 0 ? -INFINITY : INFINITY;
  for (int64_t i = 0; i < (steps < 0 ? -steps : steps); ++i) {
    x.push_back(a);
    a = std::nextafter(a, toward);
  }
  return x;
}

Block Random(int64_t count, const std::function<double()>& draw) {
  Block x(static_cast<size_t>(count));
  for (double& a : x) a = draw();
  return x;
}

void ExpectAccurate(const Stats& s, const char* name) {
  s.Report(name);
  EXPECT_LT(s.Max, 1.0L) << name << " worst at " << std::hexfloat << s.WorstFirst << ", "
                         << s.WorstSecond;
  EXPECT_EQ(s.LaneMismatches, 0) << name << ": scalar and SSE2 results differ";
}

TEST(WarpMathAccuracy, SinCosOnTheQuarterTurn) {
  Stats sine;
  Stats cosine;
  Stream stream(1);
  const int64_t edge = Count(250000);
  std::vector<Block> runs = {
      Random(Count(8000000), [&] { return In(stream, 0.0, HalfPi); }),
      Random(Count(500000), [&] { return Magnitude(stream, -30, 0); }),
      Random(Count(100000), [&] { return Magnitude(stream, -1022, -30); }),
      Steps(0.0, edge),        // 0 and the subnormals above it
      Steps(0x1p-27, -edge),   // where sin x = x ends
      Steps(QuarterPi, edge),  // the two sides of the kernel switch
      Steps(QuarterPi, -edge),
      Steps(HalfPi, -edge),          // the top end
      Steps(std::asin(0.5), -edge),  // sin just below 1/2, where its last place halves
      Steps(std::acos(0.5), edge),   // cos just below 1/2
  };
  // The angles the warp asks for: atan2 of the pixel's normalised offsets.
  Block angles;
  for (int64_t i = 0; i < Count(500000); ++i) {
    const double v = warpmath_inputs::Fraction(stream, 600);
    angles.push_back(std::atan2(v, warpmath_inputs::Fraction(stream, 600)));
  }
  runs.push_back(angles);
  for (const Block& x : runs) CheckSinCos(x, sine, cosine);
  ASSERT_GE(sine.Count, Count(10000000));
  ExpectAccurate(sine, "WarpSin");
  ExpectAccurate(cosine, "WarpCos");
}

TEST(WarpMathAccuracy, ProfileSinOnItsRange) {
  Stats stats;
  Stream stream(2);
  const int64_t edge = Count(250000);
  std::vector<Block> runs = {
      Random(Count(8000000), [&] { return In(stream, 4.70, 6.29); }),
      Steps(4.70, edge),
      Steps(ThreeHalfPi, edge),  // sin = -1
      Steps(ThreeHalfPi, -edge),
      Steps(SevenQuarterPi, edge),  // the kernel switch
      Steps(SevenQuarterPi, -edge),
      Steps(TwoPi, edge),  // sin = 0: relative accuracy of the small results
      Steps(TwoPi, -edge),
      Steps(6.29, -edge),
  };
  // The warp's own arguments: (rho * 90 + 270) * K for rho from 0 to a little above 1.
  Block profile;
  for (int64_t i = 0; i <= Count(1000000); ++i) {
    const double rho = 1.0001 * static_cast<double>(i) / static_cast<double>(Count(1000000));
    profile.push_back((rho * 90.0 + 270.0) * K);
  }
  runs.push_back(profile);
  for (const Block& x : runs) CheckProfileSin(x, stats);
  ASSERT_GE(stats.Count, Count(10000000));
  ExpectAccurate(stats, "WarpProfileSin");
}

TEST(WarpMathAccuracy, Atan2OnTheUnitSquare) {
  Stats stats;
  Stream stream(3);
  const int64_t edge = Count(250000);
  auto pairs = [&](int64_t count, const std::function<double()>& v,
                   const std::function<double()>& u) {
    Block vs(static_cast<size_t>(count));
    Block us(static_cast<size_t>(count));
    for (size_t i = 0; i < vs.size(); ++i) {
      vs[i] = v();
      us[i] = u();
    }
    CheckAtan2(vs, us, stats);
  };
  auto unit = [&] { return stream.Unit(); };
  auto zero = [] { return 0.0; };
  auto one = [] { return 1.0; };
  pairs(Count(6000000), unit, unit);
  pairs(edge, unit, zero);  // u = 0: pi/2, and (0, 0)
  pairs(edge, zero, unit);  // v = 0: 0
  pairs(edge, one, unit);
  pairs(edge, unit, one);
  double same = 0;
  pairs(
      edge, [&] { return same = stream.Unit(); }, [&] { return same; });  // u = v: pi/4
  // Next to the diagonal and to the region boundaries of the ratio (1/8, 3/8, 0.72),
  // from both sides and in both orders.
  for (const double ratio : {1.0, 0.125, 0.375, 0.72}) {
    for (const bool swapped : {false, true}) {
      double larger = 0;
      auto large = [&] { return larger = In(stream, 0.5, 1.0); };
      auto near = [&] { return Step(ratio * larger, stream.Integer(-200, 200)); };
      if (swapped) {
        pairs(edge, large, near);
      } else {
        // v first: the larger one must be drawn before the smaller.
        Block vs;
        Block us;
        for (int64_t i = 0; i < edge; ++i) {
          us.push_back(large());
          vs.push_back(near());
        }
        CheckAtan2(vs, us, stats);
      }
    }
  }
  // Small and tiny magnitudes, down to the subnormals.
  auto small = [&] { return Magnitude(stream, -60, 0); };
  auto tiny = [&] { return Magnitude(stream, -1070, -900); };
  pairs(edge, small, small);
  pairs(edge, tiny, tiny);
  pairs(
      edge, [&] { return Magnitude(stream, -1000, -900); }, unit);
  pairs(edge, unit, [&] { return Magnitude(stream, -1000, -900); });
  // The warp's own arguments: v = dy / Rv and u = dx / Rh.
  auto fraction = [&] { return warpmath_inputs::Fraction(stream, 600); };
  pairs(Count(1000000), fraction, fraction);
  ASSERT_GE(stats.Count, Count(10000000));
  ExpectAccurate(stats, "WarpAtan2");
}

}  // namespace
