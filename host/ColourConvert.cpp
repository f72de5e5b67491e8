// PixelBGR <-> PixelYC; see ColourConvert.h.
#include "host/ColourConvert.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#endif

namespace host {

namespace {

// PixelBGR -> PixelYC in integers. With n = 299 R + 587 G + 114 B, the doubles compute
//   Y  = 4096 n / 255000                   = 512 n / 31875,
//   Cb = 4096 (1000 B - n) / (255000 1.772) = 1024 m / 112965, m = 886 B - 299 R - 587 G,
//   Cr = 4096 (1000 R - n) / (255000 1.402) = 2048 k / 178755, k = 701 R - 587 G - 114 B,
// each plus a half and floored. No such fraction is ever a half (each denominator is odd,
// so a / d - 1/2 = (2 a - d) / 2 d with an odd numerator): each lies at least 1 / 357510
// from a half, while the doubles stray from the exact values by less than 1e-11. So
// rounding the exact fractions, as floor((2 a + d) / 2 d) in integers, gives the
// doubles' bytes (the tests check all 2^24 colours); the chroma numerators are lifted
// by 2048 whole steps to stay positive. Every value is below 2^31.
inline PixelYC RgbToYcExact(int32_t r, int32_t g, int32_t b) {
  const int32_t n = 299 * r + 587 * g + 114 * b;
  const int32_t m = 886 * b - 299 * r - 587 * g;
  const int32_t k = 701 * r - 587 * g - 114 * b;
  const uint32_t y = static_cast<uint32_t>(1024 * n + 31875) / 63750u;
  const uint32_t cb = static_cast<uint32_t>(2048 * m + 112965 + 2048 * 225930) / 225930u;
  const uint32_t cr = static_cast<uint32_t>(4096 * k + 178755 + 2048 * 357510) / 357510u;
  return {static_cast<int16_t>(y), static_cast<int16_t>(static_cast<int32_t>(cb) - 2048),
          static_cast<int16_t>(static_cast<int32_t>(cr) - 2048)};
}

constexpr double Inverse4096 = 1.0 / 4096.0;  // exact: x / 4096 and x * 2^-12 agree

int32_t Clamp255(double value) {
  const double rounded = std::floor(value + 0.5);
  return static_cast<int32_t>(std::clamp(rounded, 0.0, 255.0));
}

#if defined(__SSE2__)

// Four records of three fields (a, b, c), interleaved in three vectors of four int32
// lanes, as doubles: the pairs (a0, b0) (c0, a1) (b1, c1) (a2, b2) (c2, a3) (b3, c3)
// rearranged into (a0, a1) (b0, b1) (c0, c1) and (a2, a3) (b2, b3) (c2, c3).
struct Lanes {
  __m128d A01, B01, C01, A23, B23, C23;
};
inline Lanes Deinterleave(__m128i first4, __m128i middle4, __m128i last4) {
  const __m128d d0 = _mm_cvtepi32_pd(first4);
  const __m128d d1 = _mm_cvtepi32_pd(_mm_srli_si128(first4, 8));
  const __m128d d2 = _mm_cvtepi32_pd(middle4);
  const __m128d d3 = _mm_cvtepi32_pd(_mm_srli_si128(middle4, 8));
  const __m128d d4 = _mm_cvtepi32_pd(last4);
  const __m128d d5 = _mm_cvtepi32_pd(_mm_srli_si128(last4, 8));
  return {_mm_shuffle_pd(d0, d1, 2), _mm_shuffle_pd(d0, d2, 1), _mm_shuffle_pd(d1, d2, 2),
          _mm_shuffle_pd(d3, d4, 2), _mm_shuffle_pd(d3, d5, 1), _mm_shuffle_pd(d4, d5, 2)};
}

// Sign-extends the low and high four int16 lanes to int32.
inline __m128i Low16To32(__m128i v) { return _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16); }
inline __m128i High16To32(__m128i v) { return _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16); }

// floor(v * 255 + 0.5) clamped to 0..255, for two lanes (int32 lanes 0 and 1). Clamping
// before truncating is the same: for x in [0, 255] truncation is the floor, below 0 both
// give 0 and from 255 on both give 255.
inline __m128i ByteOf(__m128d v) {
  const __m128d x = _mm_add_pd(_mm_mul_pd(v, _mm_set1_pd(255.0)), _mm_set1_pd(0.5));
  return _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(x, _mm_setzero_pd()), _mm_set1_pd(255.0)));
}

// The double operations of YcToRgbPixel, in its order, for two pixels; the bytes of
// each pixel in int32 lanes 0 and 1 as B | G << 8 | R << 16.
inline __m128i YcToRgb2(__m128d y4096, __m128d cb4096, __m128d cr4096) {
  const __m128d scale = _mm_set1_pd(Inverse4096);
  const __m128d y = _mm_mul_pd(y4096, scale);
  const __m128d cb = _mm_mul_pd(cb4096, scale);
  const __m128d cr = _mm_mul_pd(cr4096, scale);
  const __m128d r = _mm_add_pd(y, _mm_mul_pd(_mm_set1_pd(1.402), cr));
  const __m128d g = _mm_sub_pd(_mm_sub_pd(y, _mm_mul_pd(_mm_set1_pd(0.344136), cb)),
                               _mm_mul_pd(_mm_set1_pd(0.714136), cr));
  const __m128d b = _mm_add_pd(y, _mm_mul_pd(_mm_set1_pd(1.772), cb));
  return _mm_or_si128(_mm_or_si128(ByteOf(b), _mm_slli_epi32(ByteOf(g), 8)),
                      _mm_slli_epi32(ByteOf(r), 16));
}

// Four pixels. With `spare` the fourth pixel's word is stored whole, its top byte on
// the pixel after (which the caller writes later); without, exactly twelve bytes.
inline void YcToRgb4(PixelBGR* to, const PixelYC* from, bool spare) {
  const __m128i first8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  const __m128i last4 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from) + 1);
  const Lanes in = Deinterleave(Low16To32(first8), High16To32(first8), Low16To32(last4));
  const __m128i words =
      _mm_unpacklo_epi64(YcToRgb2(in.A01, in.B01, in.C01), YcToRgb2(in.A23, in.B23, in.C23));
  auto* out = reinterpret_cast<unsigned char*>(to);
  const uint32_t w0 = static_cast<uint32_t>(_mm_cvtsi128_si32(words));
  const uint32_t w1 = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(words, 4)));
  const uint32_t w2 = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(words, 8)));
  const uint32_t w3 = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(words, 12)));
  std::memcpy(out, &w0, 4);
  std::memcpy(out + 3, &w1, 4);
  std::memcpy(out + 6, &w2, 4);
  std::memcpy(out + 9, &w3, spare ? 4 : 3);
}

// Four pixels of PixelBGR to PixelYC, the integer fractions of RgbToYcExact rounded in
// double: n, m and k are exact, and each product strays by less than 1e-12 from the
// exact fraction, which lies at least 1 / 357510 from a half; adding 0.5 (and 2048 for
// chroma) makes it positive, so truncation is the floor. `from` must have 16 bytes
// readable; with `spare` the fourth pixel is stored as eight bytes, as above.
inline void RgbToYc4(PixelYC* to, const PixelBGR* from, bool spare) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  const __m128i zero = _mm_setzero_si128();
  const __m128i low8 = _mm_unpacklo_epi8(bytes, zero);
  const __m128i high8 = _mm_unpackhi_epi8(bytes, zero);
  const Lanes in = Deinterleave(_mm_unpacklo_epi16(low8, zero), _mm_unpackhi_epi16(low8, zero),
                                _mm_unpacklo_epi16(high8, zero));
  auto sum = [](__m128d a, double ka, __m128d b, double kb, __m128d c, double kc) {
    return _mm_add_pd(_mm_add_pd(_mm_mul_pd(a, _mm_set1_pd(ka)), _mm_mul_pd(b, _mm_set1_pd(kb))),
                      _mm_mul_pd(c, _mm_set1_pd(kc)));
  };
  auto round = [](__m128d v, double scale, double lift) {
    return _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(v, _mm_set1_pd(scale)), _mm_set1_pd(lift)));
  };
  // Lanes A, B, C are blue, green, red.
  __m128i y[2], cb[2], cr[2];
  for (int half = 0; half < 2; ++half) {
    const __m128d blue = half == 0 ? in.A01 : in.A23;
    const __m128d green = half == 0 ? in.B01 : in.B23;
    const __m128d red = half == 0 ? in.C01 : in.C23;
    y[half] = round(sum(red, 299, green, 587, blue, 114), 512.0 / 31875.0, 0.5);
    cb[half] = round(sum(blue, 886, red, -299, green, -587), 1024.0 / 112965.0, 2048.5);
    cr[half] = round(sum(red, 701, green, -587, blue, -114), 2048.0 / 178755.0, 2048.5);
  }
  const __m128i lift = _mm_set1_epi32(2048);
  const __m128i mask = _mm_set1_epi32(0xFFFF);
  const __m128i y4 = _mm_unpacklo_epi64(y[0], y[1]);
  const __m128i cb4 = _mm_sub_epi32(_mm_unpacklo_epi64(cb[0], cb[1]), lift);
  const __m128i cr4 = _mm_and_si128(_mm_sub_epi32(_mm_unpacklo_epi64(cr[0], cr[1]), lift), mask);
  const __m128i low = _mm_or_si128(_mm_and_si128(y4, mask), _mm_slli_epi32(cb4, 16));
  const __m128i words01 = _mm_unpacklo_epi32(low, cr4);  // Y Cb | Cr of pixels 0, 1
  const __m128i words23 = _mm_unpackhi_epi32(low, cr4);
  auto* out = reinterpret_cast<unsigned char*>(to);
  alignas(16) uint64_t w[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(w), words01);
  _mm_store_si128(reinterpret_cast<__m128i*>(w + 2), words23);
  std::memcpy(out, &w[0], 8);
  std::memcpy(out + 6, &w[1], 8);
  std::memcpy(out + 12, &w[2], 8);
  std::memcpy(out + 18, &w[3], spare ? 8 : 6);
}

#endif

// On x86-64 the same operations four lanes wide where the processor has AVX2 (chosen
// when first used). No fused multiply-add: every product and sum rounds alone, as above.
#if defined(__x86_64__) && defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#define TV_WIDE_VECTORS 1
#define TV_AVX2 __attribute__((target("avx2")))

std::atomic<bool> WideAllowed{true};

bool UseWide() {
  static const bool available = [] {
    __builtin_cpu_init();  // in case the first call comes from a static constructor
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return available && WideAllowed.load(std::memory_order_relaxed);
}

TV_AVX2 inline __m128i ByteOfWide(__m256d v) {
  const __m256d x = _mm256_add_pd(_mm256_mul_pd(v, _mm256_set1_pd(255.0)), _mm256_set1_pd(0.5));
  return _mm256_cvttpd_epi32(
      _mm256_min_pd(_mm256_max_pd(x, _mm256_setzero_pd()), _mm256_set1_pd(255.0)));
}

TV_AVX2 inline __m256d DoublesOf16(__m128i low, __m128i high, __m128i pickLow, __m128i pickHigh) {
  const __m128i v = _mm_or_si128(_mm_shuffle_epi8(low, pickLow), _mm_shuffle_epi8(high, pickHigh));
  return _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_cvtepi16_epi32(v)), _mm256_set1_pd(Inverse4096));
}

// As YcToRgb4, four lanes at a time.
TV_AVX2 void YcToRgb4Wide(PixelBGR* to, const PixelYC* from, bool spare) {
  // int16 lanes: low = Y0 Cb0 Cr0 Y1 Cb1 Cr1 Y2 Cb2, high = Cr2 Y3 Cb3 Cr3.
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  const __m128i high = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from) + 1);
  const __m256d y = DoublesOf16(
      low, high, _mm_setr_epi8(0, 1, 6, 7, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1),
      _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 3, -1, -1, -1, -1, -1, -1, -1, -1));
  const __m256d cb = DoublesOf16(
      low, high, _mm_setr_epi8(2, 3, 8, 9, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1),
      _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 4, 5, -1, -1, -1, -1, -1, -1, -1, -1));
  const __m256d cr = DoublesOf16(
      low, high, _mm_setr_epi8(4, 5, 10, 11, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1),
      _mm_setr_epi8(-1, -1, -1, -1, 0, 1, 6, 7, -1, -1, -1, -1, -1, -1, -1, -1));
  const __m256d r = _mm256_add_pd(y, _mm256_mul_pd(_mm256_set1_pd(1.402), cr));
  const __m256d g = _mm256_sub_pd(_mm256_sub_pd(y, _mm256_mul_pd(_mm256_set1_pd(0.344136), cb)),
                                  _mm256_mul_pd(_mm256_set1_pd(0.714136), cr));
  const __m256d b = _mm256_add_pd(y, _mm256_mul_pd(_mm256_set1_pd(1.772), cb));
  const __m128i words = _mm_or_si128(_mm_or_si128(ByteOfWide(b), _mm_slli_epi32(ByteOfWide(g), 8)),
                                     _mm_slli_epi32(ByteOfWide(r), 16));
  const __m128i packed = _mm_shuffle_epi8(
      words, _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
  auto* out = reinterpret_cast<unsigned char*>(to);
  if (spare) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), packed);
  } else {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), packed);
    const uint32_t last = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(packed, 8)));
    std::memcpy(out + 8, &last, 4);
  }
}

TV_AVX2 inline __m256d DoublesOf8(__m128i bytes, __m128i pick) {
  return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_shuffle_epi8(bytes, pick)));
}

TV_AVX2 inline __m128i RoundWide(__m256d a, double ka, __m256d b, double kb, __m256d c, double kc,
                                 double scale, double lift) {
  const __m256d sum = _mm256_add_pd(
      _mm256_add_pd(_mm256_mul_pd(a, _mm256_set1_pd(ka)), _mm256_mul_pd(b, _mm256_set1_pd(kb))),
      _mm256_mul_pd(c, _mm256_set1_pd(kc)));
  return _mm256_cvttpd_epi32(
      _mm256_add_pd(_mm256_mul_pd(sum, _mm256_set1_pd(scale)), _mm256_set1_pd(lift)));
}

// As RgbToYc4, four lanes at a time; writes exactly 24 bytes.
TV_AVX2 void RgbToYc4Wide(PixelYC* to, const PixelBGR* from) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  const __m256d blue =
      DoublesOf8(bytes, _mm_setr_epi8(0, 3, 6, 9, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
  const __m256d green =
      DoublesOf8(bytes, _mm_setr_epi8(1, 4, 7, 10, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
  const __m256d red =
      DoublesOf8(bytes, _mm_setr_epi8(2, 5, 8, 11, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
  const __m128i lift = _mm_set1_epi32(2048);
  const __m128i y = RoundWide(red, 299, green, 587, blue, 114, 512.0 / 31875.0, 0.5);
  const __m128i cb =
      _mm_sub_epi32(RoundWide(blue, 886, red, -299, green, -587, 1024.0 / 112965.0, 2048.5), lift);
  const __m128i cr =
      _mm_sub_epi32(RoundWide(red, 701, green, -587, blue, -114, 2048.0 / 178755.0, 2048.5), lift);
  // int16 lanes: ycb = Y0..Y3 Cb0..Cb3, crs = Cr0..Cr3 (twice).
  const __m128i ycb = _mm_packs_epi32(y, cb);
  const __m128i crs = _mm_packs_epi32(cr, cr);
  const __m128i first = _mm_or_si128(
      _mm_shuffle_epi8(ycb, _mm_setr_epi8(0, 1, 8, 9, -1, -1, 2, 3, 10, 11, -1, -1, 4, 5, 12, 13)),
      _mm_shuffle_epi8(crs,
                       _mm_setr_epi8(-1, -1, -1, -1, 0, 1, -1, -1, -1, -1, 2, 3, -1, -1, -1, -1)));
  const __m128i last = _mm_or_si128(
      _mm_shuffle_epi8(ycb,
                       _mm_setr_epi8(-1, -1, 6, 7, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1)),
      _mm_shuffle_epi8(crs,
                       _mm_setr_epi8(4, 5, -1, -1, -1, -1, 6, 7, -1, -1, -1, -1, -1, -1, -1, -1)));
  auto* out = reinterpret_cast<unsigned char*>(to);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), first);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), last);
}

#endif

}  // namespace

void AllowWideVectors(bool allow) {
#if defined(TV_WIDE_VECTORS)
  WideAllowed.store(allow, std::memory_order_relaxed);
#else
  (void)allow;
#endif
}

bool WideVectorsInUse() {
#if defined(TV_WIDE_VECTORS)
  return UseWide();
#else
  return false;
#endif
}

PixelYC RgbToYcPixel(PixelBGR from) { return RgbToYcExact(from.R, from.G, from.B); }

PixelBGR YcToRgbPixel(PixelYC from) {
  const double y = from.Y * Inverse4096;
  const double cb = from.Cb * Inverse4096;
  const double cr = from.Cr * Inverse4096;
  const double r = y + 1.402 * cr;
  const double g = y - 0.344136 * cb - 0.714136 * cr;
  const double b = y + 1.772 * cb;
  return {static_cast<uint8_t>(Clamp255(b * 255.0)), static_cast<uint8_t>(Clamp255(g * 255.0)),
          static_cast<uint8_t>(Clamp255(r * 255.0))};
}

// Groups of four while a whole group follows (16 bytes are read from each, and the
// next group takes the spare bytes written), then pixel by pixel.
void RgbToYcPixels(PixelYC* to, const PixelBGR* from, int32_t count) {
  int32_t i = 0;
#if defined(TV_WIDE_VECTORS)
  if (UseWide()) {
    for (; i + 6 <= count; i += 4) RgbToYc4Wide(to + i, from + i);
  }
#endif
#if defined(__SSE2__)
  for (; i + 8 <= count; i += 4) RgbToYc4(to + i, from + i, true);
#endif
  for (; i < count; ++i) to[i] = RgbToYcExact(from[i].R, from[i].G, from[i].B);
}

void YcToRgbPixels(PixelBGR* to, const PixelYC* from, int32_t count) {
  int32_t i = 0;
#if defined(TV_WIDE_VECTORS)
  if (UseWide()) {
    for (; i + 8 <= count; i += 4) YcToRgb4Wide(to + i, from + i, true);
    if (i + 4 <= count) {
      YcToRgb4Wide(to + i, from + i, false);
      i += 4;
    }
  }
#endif
#if defined(__SSE2__)
  for (; i + 8 <= count; i += 4) YcToRgb4(to + i, from + i, true);
  if (i + 4 <= count) {
    YcToRgb4(to + i, from + i, false);
    i += 4;
  }
#endif
  for (; i < count; ++i) to[i] = YcToRgbPixel(from[i]);
}

}  // namespace host
