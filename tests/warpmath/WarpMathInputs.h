// A fixed set of arguments for the warp's own math functions, made from integers with
// plain double arithmetic and bit steps only (no math library), so that every build
// makes exactly the same set. Each function gets random arguments over its domain,
// runs of neighbouring doubles at its edges and region boundaries, and the arguments
// the warp itself produces. Arguments come in order, so the two lanes of a pair often
// fall on different sides of a boundary. Every set has an even count; `edge` sets the
// length of the runs at the edges.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "render/WarpMath.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WARPMATH_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define WARPMATH_SANITIZED 1
#endif

namespace warpmath_inputs {

// Whether the build is optimised and free of sanitizers; the others run smaller sets.
#if defined(__OPTIMIZE__) && !defined(WARPMATH_SANITIZED)
inline constexpr bool Thorough = true;
#else
inline constexpr bool Thorough = false;
#endif

// splitmix64: a fixed stream of 64-bit values.
class Stream {
 public:
  explicit Stream(uint64_t seed) : state_(seed) {}
  uint64_t Bits() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  double Unit() { return static_cast<double>(Bits() >> 11) * 0x1p-53; }  // [0, 1)
  int64_t Integer(int64_t low, int64_t high) {
    return low + static_cast<int64_t>(Bits() % static_cast<uint64_t>(high - low + 1));
  }

 private:
  uint64_t state_;
};

// x moved by `steps` doubles (x and the result positive and finite).
inline double Step(double x, int64_t steps) {
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  bits = static_cast<uint64_t>(static_cast<int64_t>(bits) + steps);
  std::memcpy(&x, &bits, sizeof bits);
  return x;
}

// d / R for a random semi-axis R in [1, limit] and a whole d in [0, R], as the warp's
// u = dx / Rh and v = dy / Rv. (Draws are sequenced one by one: the order in which a
// call's arguments are evaluated differs between compilers.)
inline double Fraction(Stream& stream, int64_t limit) {
  const int64_t r = stream.Integer(1, limit);
  return static_cast<double>(stream.Integer(0, r)) / static_cast<double>(r);
}

inline constexpr double HalfPi = 0x1.921fb54442d18p+0;
inline constexpr double QuarterPi = 0x1.921fb54442d18p-1;
inline constexpr double ThreeHalfPi = 0x1.2d97c7f3321d2p+2;
inline constexpr double SevenQuarterPi = 0x1.5fdbbe9bba775p+2;
inline constexpr double TwoPi = 0x1.921fb54442d18p+2;
inline constexpr double DegreeFactor = 3.14 / 180.0;

// Arguments of WarpSinCos, on [0, pi/2].
inline std::vector<double> QuarterTurn(int64_t count, int64_t edge = 4096) {
  std::vector<double> x;
  Stream stream(11);
  for (int64_t i = 0; i < count; ++i) x.push_back(stream.Unit() * HalfPi);
  for (int64_t i = 0; i < edge; ++i) {
    x.push_back(Step(0.0, i));  // 0 and the smallest subnormals
    x.push_back(Step(QuarterPi, i - edge / 2));
    x.push_back(Step(HalfPi, -i));
    x.push_back(Step(0x1p-27, i - edge / 2));
    x.push_back(stream.Unit() * 0x1p-20);
  }
  // The warp's own angles: the arctangent of dy / Rv over dx / Rh.
  for (int64_t i = 0; i < 2 * edge; ++i) {
    const double v = Fraction(stream, 600);
    x.push_back(WarpAtan2(v, Fraction(stream, 600)));
  }
  if (x.size() % 2 != 0) x.push_back(HalfPi);  // every argument has a partner lane
  return x;
}

// Arguments of WarpProfileSin, on [4.70, 6.29], and the warp's own profile arguments.
inline std::vector<double> ProfileRange(int64_t count, int64_t edge = 4096) {
  std::vector<double> x;
  Stream stream(12);
  for (int64_t i = 0; i < count; ++i) x.push_back(4.70 + 1.59 * stream.Unit());
  for (int64_t i = 0; i < edge; ++i) {
    x.push_back(Step(4.70, i));
    x.push_back(Step(ThreeHalfPi, i - edge / 2));
    x.push_back(Step(SevenQuarterPi, i - edge / 2));
    x.push_back(Step(TwoPi, i - edge / 2));
    x.push_back(Step(6.29, -i));
    const double rho = 1.0001 * static_cast<double>(i) / static_cast<double>(edge - 1);
    x.push_back((rho * 90.0 + 270.0) * DegreeFactor);
  }
  if (x.size() % 2 != 0) x.push_back(TwoPi);
  return x;
}

// Argument pairs (v, u) of WarpAtan2, on [0, 1] x [0, 1].
struct Pairs {
  std::vector<double> V;
  std::vector<double> U;
  void Add(double v, double u) {
    V.push_back(v);
    U.push_back(u);
  }
};

inline Pairs UnitSquare(int64_t count, int64_t edge = 2048) {
  Pairs p;
  Stream stream(13);
  for (int64_t i = 0; i < count; ++i) {
    const double v = stream.Unit();
    p.Add(v, stream.Unit());
  }
  for (int64_t i = 0; i < edge; ++i) {
    const double w = stream.Unit();
    p.Add(w, 0.0);
    p.Add(0.0, w);
    p.Add(1.0, w);
    p.Add(w, 1.0);
    p.Add(w, w);
    p.Add(w * 0x1p-1000, w * 0x1p-1000);
    p.Add(w * 0x1p-60, stream.Unit() * 0x1p-70);
    // Next to the diagonal and the region boundaries of the ratio, both ways round.
    for (const double ratio : {1.0, 0.125, 0.375, 0.72}) {
      const double larger = 0.5 + 0.5 * stream.Unit();
      const double smaller = Step(ratio * larger, stream.Integer(-64, 64));
      p.Add(smaller, larger);
      p.Add(larger, smaller);
    }
  }
  p.Add(0.0, 0.0);
  p.Add(1.0, 1.0);
  // The warp's own pairs: dy / Rv and dx / Rh.
  for (int64_t i = 0; i < 2 * edge; ++i) {
    const double v = Fraction(stream, 600);
    p.Add(v, Fraction(stream, 600));
  }
  if (p.V.size() % 2 != 0) p.Add(0.0, 0.0);
  return p;
}

}  // namespace warpmath_inputs
