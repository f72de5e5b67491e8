// The four-lane AVX2 form of the warp's own math functions (render/WarpMath.h), and
// the test whether the processor and the system let a program use it.
//
// Quad holds four doubles in an __m256d with the same arithmetic as double and Pair,
// and the lane templates of render/WarpMathLanes.inc are compiled once more for it,
// every function marked for AVX2 only (a function-level target: the rest of the module
// stays SSE2 and runs on any processor that has SSE2). The operations are the same, in
// the same order, so lane i of a Quad result has the bits of the scalar and the Pair
// results for the same argument. The AVX2 target does not include FMA, and the build
// passes -ffp-contract=off, so no product is fused into a sum.
//
// Call these only where Avx2Usable() is true. Code that takes Quad values must itself
// carry WARPMATH_AVX2 (the compilers inline nothing of another target).
#pragma once

#include <immintrin.h>

#include "render/WarpMath.h"

#if defined(__GNUC__)
#include <cpuid.h>
#define WARPMATH_INLINE [[gnu::always_inline]] inline
#define WARPMATH_AVX2 __attribute__((target("avx2")))
#else
#error "the AVX2 form needs GCC or clang"
#endif

namespace warpmath_detail::avx2 {

struct Quad {
  __m256d x;
  WARPMATH_INLINE WARPMATH_AVX2 Quad() : x(_mm256_setzero_pd()) {}
  WARPMATH_INLINE WARPMATH_AVX2 Quad(__m256d value) : x(value) {}
  WARPMATH_INLINE WARPMATH_AVX2 Quad(double value) : x(_mm256_set1_pd(value)) {}
};
struct QuadMask {
  __m256d m;
};

WARPMATH_INLINE WARPMATH_AVX2 Quad operator+(Quad a, Quad b) { return _mm256_add_pd(a.x, b.x); }
WARPMATH_INLINE WARPMATH_AVX2 Quad operator-(Quad a, Quad b) { return _mm256_sub_pd(a.x, b.x); }
WARPMATH_INLINE WARPMATH_AVX2 Quad operator*(Quad a, Quad b) { return _mm256_mul_pd(a.x, b.x); }
WARPMATH_INLINE WARPMATH_AVX2 Quad operator/(Quad a, Quad b) { return _mm256_div_pd(a.x, b.x); }
WARPMATH_INLINE WARPMATH_AVX2 Quad operator-(Quad a) {
  return _mm256_xor_pd(a.x, _mm256_set1_pd(-0.0));
}
// The predicates of CMPLTPD, CMPGTPD and CMPGEPD (ordered, signalling).
WARPMATH_INLINE WARPMATH_AVX2 QuadMask operator<(Quad a, Quad b) {
  return {_mm256_cmp_pd(a.x, b.x, _CMP_LT_OS)};
}
WARPMATH_INLINE WARPMATH_AVX2 QuadMask operator>(Quad a, Quad b) {
  return {_mm256_cmp_pd(a.x, b.x, _CMP_GT_OS)};
}
WARPMATH_INLINE WARPMATH_AVX2 QuadMask operator>=(Quad a, Quad b) {
  return {_mm256_cmp_pd(a.x, b.x, _CMP_GE_OS)};
}

WARPMATH_INLINE WARPMATH_AVX2 Quad Select(QuadMask mask, Quad a, Quad b) {
  return _mm256_or_pd(_mm256_and_pd(mask.m, a.x), _mm256_andnot_pd(mask.m, b.x));
}
WARPMATH_INLINE WARPMATH_AVX2 Quad KeepWhere(QuadMask mask, Quad x) {
  return _mm256_and_pd(mask.m, x.x);
}
WARPMATH_INLINE WARPMATH_AVX2 Quad NegateWhere(QuadMask mask, Quad x) {
  return _mm256_xor_pd(x.x, _mm256_and_pd(mask.m, _mm256_set1_pd(-0.0)));
}
WARPMATH_INLINE WARPMATH_AVX2 void SwapWhere(QuadMask mask, Quad* a, Quad* b) {
  const __m256d t = _mm256_and_pd(mask.m, _mm256_xor_pd(a->x, b->x));
  a->x = _mm256_xor_pd(a->x, t);
  b->x = _mm256_xor_pd(b->x, t);
}
WARPMATH_INLINE WARPMATH_AVX2 bool AllOf(QuadMask mask) { return _mm256_movemask_pd(mask.m) == 15; }
WARPMATH_INLINE WARPMATH_AVX2 bool NoneOf(QuadMask mask) { return _mm256_movemask_pd(mask.m) == 0; }
// MINPD and MAXPD: the second operand unless the first wins, as for Pair.
WARPMATH_INLINE WARPMATH_AVX2 Quad Min(Quad a, Quad b) { return _mm256_min_pd(a.x, b.x); }
WARPMATH_INLINE WARPMATH_AVX2 Quad Max(Quad a, Quad b) { return _mm256_max_pd(a.x, b.x); }

WARPMATH_INLINE WARPMATH_AVX2 __m256d Bits4(uint64_t bits) {
  return _mm256_castsi256_pd(_mm256_set1_epi64x(static_cast<long long>(bits)));
}
WARPMATH_INLINE WARPMATH_AVX2 Quad Pick4(QuadMask m1, QuadMask m2, QuadMask m3, double c0,
                                         double c1, double c2, double c3) {
  const uint64_t b0 = std::bit_cast<uint64_t>(c0);
  const uint64_t b1 = std::bit_cast<uint64_t>(c1);
  const uint64_t b2 = std::bit_cast<uint64_t>(c2);
  const uint64_t b3 = std::bit_cast<uint64_t>(c3);
  __m256d r = _mm256_xor_pd(Bits4(b0), _mm256_and_pd(m1.m, Bits4(b0 ^ b1)));
  r = _mm256_xor_pd(r, _mm256_and_pd(m2.m, Bits4(b1 ^ b2)));
  return _mm256_xor_pd(r, _mm256_and_pd(m3.m, Bits4(b2 ^ b3)));
}

#define WARPMATH_LANES_TARGET WARPMATH_AVX2
#include "render/WarpMathLanes.inc"
#undef WARPMATH_LANES_TARGET

}  // namespace warpmath_detail::avx2

// Whether AVX2 may be used: the processor has it (CPUID leaf 7) and the system saves
// the full vector registers on a switch (OSXSAVE, then XGETBV: XMM and YMM state).
inline bool Avx2Usable() {
  unsigned a, b, c, d;
  if (__get_cpuid_max(0, nullptr) < 7) return false;
  __cpuid(1, a, b, c, d);
  const unsigned osxsave = 1u << 27;
  const unsigned avx = 1u << 28;
  if ((c & osxsave) == 0 || (c & avx) == 0) return false;
  unsigned low;
  unsigned high;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  if ((low & 6u) != 6u) return false;
  __cpuid_count(7, 0, a, b, c, d);
  const unsigned avx2 = 1u << 5;
  return (b & avx2) != 0;
}

// Four lanes of the functions over arrays, for tests and benchmarks (Avx2Usable only).
WARPMATH_AVX2 inline void WarpAtan2Avx2(const double v[4], const double u[4], double out[4]) {
  using warpmath_detail::avx2::Quad;
  _mm256_storeu_pd(
      out, warpmath_detail::avx2::Atan2(Quad(_mm256_loadu_pd(v)), Quad(_mm256_loadu_pd(u))).x);
}
WARPMATH_AVX2 inline void WarpSinCosAvx2(const double x[4], double sine[4], double cosine[4]) {
  using warpmath_detail::avx2::Quad;
  Quad s;
  Quad c;
  warpmath_detail::avx2::SinCos(Quad(_mm256_loadu_pd(x)), &s, &c);
  _mm256_storeu_pd(sine, s.x);
  _mm256_storeu_pd(cosine, c.x);
}
WARPMATH_AVX2 inline void WarpProfileSinAvx2(const double a[4], double out[4]) {
  using warpmath_detail::avx2::Quad;
  _mm256_storeu_pd(out, warpmath_detail::avx2::ProfileSin(Quad(_mm256_loadu_pd(a))).x);
}

#undef WARPMATH_INLINE
