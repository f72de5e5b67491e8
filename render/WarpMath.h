// The warp's own sine, cosine and arctangent, on the three domains the mapping asks
// them on:
//
//   WarpAtan2(v, u)      atan2 for 0 <= v, u <= 1 (any such pair: (0, 0) gives 0, u = 0
//                        gives the double nearest pi/2)
//   WarpSinCos(x, s, c)  sine and cosine together, for 0 <= x <= pi/2 (WarpSin and
//                        WarpCos give one of them)
//   WarpProfileSin(a)    sine on the profile's argument range, 4.70 <= a <= 6.29
//                        (finite, and close, a little beyond at both ends)
//
// Each comes as a scalar function of doubles and as a two-lane SSE2 form of __m128d
// (lane i of the result belongs to lane i of the arguments):
//
//   __m128d theta = WarpAtan2(v2, u2);
//   __m128d s, c;
//   WarpSinCos(theta, &s, &c);
//   __m128d f = _mm_add_pd(WarpProfileSin(a2), _mm_set1_pd(1.0));
//
// Both forms are one template (render/WarpMathLanes.inc), instantiated for double and
// for a pair of lanes, so they run the same IEEE operations in the same order and give
// the same bits lane for lane. render/WarpMathAvx2.h compiles the same template for
// four lanes of AVX2.
// Lanes never branch: both compute every path and masks pick the results. (The profile
// sine skips the kernel that neither lane needs; the arithmetic of each lane is the same
// either way.)
//
// Only plain double operations are used, each rounded to double: no fused multiply-add
// (the error-free transformations below would silently break), no x87, no wider
// intermediates. The build passes -ffp-contract=off and, on i686, -msse2 -mfpmath=sse.
//
// Accuracy: below 1 ULP on each domain (measured at most 0.56). Each result is formed
// as a double plus a small correction whose error lies far below the result's last
// place, so the one final rounding dominates:
// - the reductions use two-part constants (pi/2, 3pi/2, 2pi and the arctangents of the
//   region centres), and the reduced argument is carried as a double plus its tail;
// - the sine's leading term r - r^3/6 is exact to well beyond double: r^3 is taken of
//   the 16-bit head of r (Veltkamp's split; exact) times 21/128 (exact), the rest of
//   r^3/6 is small;
// - the cosine's leading term 1 - r^2/2 takes the exact square of the same head and an
//   error-free sum;
// - the arctangent uses a corrected quotient: the remainder of the reduced quotient is
//   formed exactly (Dekker's product), so the quotient is known as a double plus its
//   tail.
// The polynomials are Chebyshev fits of the remainders of the series on the reduced
// ranges (sine and cosine |r| <= 0.794, arctangent |y| <= 0.165), rounded to double;
// their own error is below 2^-60 of the result.
#pragma once

#include <emmintrin.h>

#include <bit>
#include <cfloat>
#include <cstdint>

#if FLT_EVAL_METHOD != 0
#error "WarpMath needs double arithmetic without wider intermediates (-msse2 -mfpmath=sse)"
#endif

namespace warpmath_detail {

#if defined(__GNUC__)
#define WARPMATH_INLINE [[gnu::always_inline]] inline
#else
#define WARPMATH_INLINE inline
#endif

// Two lanes of doubles with the arithmetic of double, so that one template serves both.
struct Pair {
  __m128d x;
  WARPMATH_INLINE Pair() : x(_mm_setzero_pd()) {}
  WARPMATH_INLINE Pair(__m128d value) : x(value) {}
  WARPMATH_INLINE Pair(double value) : x(_mm_set1_pd(value)) {}
};
struct PairMask {
  __m128d m;
};

WARPMATH_INLINE Pair operator+(Pair a, Pair b) { return _mm_add_pd(a.x, b.x); }
WARPMATH_INLINE Pair operator-(Pair a, Pair b) { return _mm_sub_pd(a.x, b.x); }
WARPMATH_INLINE Pair operator*(Pair a, Pair b) { return _mm_mul_pd(a.x, b.x); }
WARPMATH_INLINE Pair operator/(Pair a, Pair b) { return _mm_div_pd(a.x, b.x); }
WARPMATH_INLINE Pair operator-(Pair a) { return _mm_xor_pd(a.x, _mm_set1_pd(-0.0)); }
WARPMATH_INLINE PairMask operator<(Pair a, Pair b) { return {_mm_cmplt_pd(a.x, b.x)}; }
WARPMATH_INLINE PairMask operator>(Pair a, Pair b) { return {_mm_cmpgt_pd(a.x, b.x)}; }
WARPMATH_INLINE PairMask operator>=(Pair a, Pair b) { return {_mm_cmpge_pd(a.x, b.x)}; }

WARPMATH_INLINE double Select(bool mask, double a, double b) { return mask ? a : b; }
WARPMATH_INLINE Pair Select(PairMask mask, Pair a, Pair b) {
  return _mm_or_pd(_mm_and_pd(mask.m, a.x), _mm_andnot_pd(mask.m, b.x));
}
// m ? x : 0, and m ? -x : x.
WARPMATH_INLINE double KeepWhere(bool mask, double x) { return mask ? x : 0.0; }
WARPMATH_INLINE Pair KeepWhere(PairMask mask, Pair x) { return _mm_and_pd(mask.m, x.x); }
WARPMATH_INLINE double NegateWhere(bool mask, double x) { return mask ? -x : x; }
WARPMATH_INLINE Pair NegateWhere(PairMask mask, Pair x) {
  return _mm_xor_pd(x.x, _mm_and_pd(mask.m, _mm_set1_pd(-0.0)));
}
// Exchanges a and b where the mask holds.
WARPMATH_INLINE void SwapWhere(bool mask, double* a, double* b) {
  if (mask) {
    const double t = *a;
    *a = *b;
    *b = t;
  }
}
WARPMATH_INLINE void SwapWhere(PairMask mask, Pair* a, Pair* b) {
  const __m128d t = _mm_and_pd(mask.m, _mm_xor_pd(a->x, b->x));
  a->x = _mm_xor_pd(a->x, t);
  b->x = _mm_xor_pd(b->x, t);
}
// Whether the mask holds in every lane, or in none.
WARPMATH_INLINE bool AllOf(bool mask) { return mask; }
WARPMATH_INLINE bool AllOf(PairMask mask) { return _mm_movemask_pd(mask.m) == 3; }
WARPMATH_INLINE bool NoneOf(bool mask) { return !mask; }
WARPMATH_INLINE bool NoneOf(PairMask mask) { return _mm_movemask_pd(mask.m) == 0; }
// min and max as MINPD and MAXPD define them: the second operand unless the first wins.
WARPMATH_INLINE double Min(double a, double b) { return a < b ? a : b; }
WARPMATH_INLINE Pair Min(Pair a, Pair b) { return _mm_min_pd(a.x, b.x); }
WARPMATH_INLINE double Max(double a, double b) { return a > b ? a : b; }
WARPMATH_INLINE Pair Max(Pair a, Pair b) { return _mm_max_pd(a.x, b.x); }

// One of four constants by three nested masks (m3 implies m2 implies m1): c3 where m3,
// else c2 where m2, else c1 where m1, else c0.
WARPMATH_INLINE double Pick4(bool m1, bool m2, bool m3, double c0, double c1, double c2,
                             double c3) {
  return m3 ? c3 : m2 ? c2 : m1 ? c1 : c0;
}
WARPMATH_INLINE __m128d Bits(uint64_t bits) {
  return _mm_castsi128_pd(_mm_set_epi32(static_cast<int>(bits >> 32), static_cast<int>(bits),
                                        static_cast<int>(bits >> 32), static_cast<int>(bits)));
}
// The same pick in lanes: each mask toggles the bits that tell one constant from the next.
WARPMATH_INLINE Pair Pick4(PairMask m1, PairMask m2, PairMask m3, double c0, double c1, double c2,
                           double c3) {
  const uint64_t b0 = std::bit_cast<uint64_t>(c0);
  const uint64_t b1 = std::bit_cast<uint64_t>(c1);
  const uint64_t b2 = std::bit_cast<uint64_t>(c2);
  const uint64_t b3 = std::bit_cast<uint64_t>(c3);
  __m128d r = _mm_xor_pd(Bits(b0), _mm_and_pd(m1.m, Bits(b0 ^ b1)));
  r = _mm_xor_pd(r, _mm_and_pd(m2.m, Bits(b1 ^ b2)));
  return _mm_xor_pd(r, _mm_and_pd(m3.m, Bits(b2 ^ b3)));
}

// Two-part constants: the double nearest the value, and the double nearest the rest.
inline constexpr double PiOver2Hi = 0x1.921fb54442d18p+0;
inline constexpr double PiOver2Lo = 0x1.1a62633145c07p-54;
inline constexpr double PiOver4Hi = 0x1.921fb54442d18p-1;
inline constexpr double PiOver4Lo = 0x1.1a62633145c07p-55;
inline constexpr double ThreePiOver2Hi = 0x1.2d97c7f3321d2p+2;
inline constexpr double ThreePiOver2Lo = 0x1.a79394c9e8a0ap-53;
inline constexpr double TwoPiHi = 0x1.921fb54442d18p+2;
inline constexpr double TwoPiLo = 0x1.1a62633145c07p-52;
inline constexpr double SevenPiOver4 = 0x1.5fdbbe9bba775p+2;
// atan(1/4) and atan(1/2) split at a multiple of 2^-52, so that pi/2 minus the head
// is exact too.
inline constexpr double AtanQuarterHi = 0x1.f5b75f92c80e0p-3;
inline constexpr double AtanQuarterLo = -0x1.4ea9238610a08p-54;
inline constexpr double AtanHalfHi = 0x1.dac670561bb50p-2;
inline constexpr double AtanHalfLo = -0x1.2ea406ee84d0fp-55;

// Veltkamp's split of a double at 2^s + 1: the head keeps 53 - s bits.
inline constexpr double Split26 = 0x1p27 + 1.0;
inline constexpr double Split16 = 0x1p37 + 1.0;

#define WARPMATH_LANES_TARGET
#include "render/WarpMathLanes.inc"
#undef WARPMATH_LANES_TARGET

}  // namespace warpmath_detail

// atan2(v, u) for v and u in [0, 1]; (0, 0) gives 0.
WARPMATH_INLINE double WarpAtan2(double v, double u) { return warpmath_detail::Atan2(v, u); }
WARPMATH_INLINE __m128d WarpAtan2(__m128d v, __m128d u) {
  return warpmath_detail::Atan2(warpmath_detail::Pair(v), warpmath_detail::Pair(u)).x;
}

// sin(x) and cos(x) for x in [0, pi/2].
WARPMATH_INLINE void WarpSinCos(double x, double* sine, double* cosine) {
  warpmath_detail::SinCos(x, sine, cosine);
}
WARPMATH_INLINE void WarpSinCos(__m128d x, __m128d* sine, __m128d* cosine) {
  warpmath_detail::Pair s;
  warpmath_detail::Pair c;
  warpmath_detail::SinCos(warpmath_detail::Pair(x), &s, &c);
  *sine = s.x;
  *cosine = c.x;
}
WARPMATH_INLINE double WarpSin(double x) {
  double s;
  double c;
  WarpSinCos(x, &s, &c);
  return s;
}
WARPMATH_INLINE double WarpCos(double x) {
  double s;
  double c;
  WarpSinCos(x, &s, &c);
  return c;
}
WARPMATH_INLINE __m128d WarpSin(__m128d x) {
  __m128d s;
  __m128d c;
  WarpSinCos(x, &s, &c);
  return s;
}
WARPMATH_INLINE __m128d WarpCos(__m128d x) {
  __m128d s;
  __m128d c;
  WarpSinCos(x, &s, &c);
  return c;
}

// sin(a) for a in [4.70, 6.29], the range of the bulge profile's argument.
WARPMATH_INLINE double WarpProfileSin(double a) { return warpmath_detail::ProfileSin(a); }
WARPMATH_INLINE __m128d WarpProfileSin(__m128d a) {
  return warpmath_detail::ProfileSin(warpmath_detail::Pair(a)).x;
}

#undef WARPMATH_INLINE
