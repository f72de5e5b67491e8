// 8-bit Y'CbCr <-> PixelYC; see VideoConvert.h.
//
// The bytes are those of the double-precision formulas (kept in the tests as their
// reference): PixelYC = floor((code - Offset) * 4096 / Span + 0.5) on the way in, and
// code = clamp(floor(value * Span / 4096 + Offset + 0.5), 0, 255) on the way out, with
// value the mean of the block for chroma. Both are computed here in integers:
// - on the way in, (code - Offset) * 4096 / Span is a fraction whose denominator in
//   lowest terms is odd (219, 7 or 255), so it is never a half and lies at least 1 / 510
//   from one: the rounded exact fraction is what the doubles give; a table holds it;
// - on the way out, every double operation is exact: value * Span / 4096 + Offset + 0.5
//   is a sum of an integer multiple of 2^-14 (the mean of at most four samples times
//   Span) and small dyadic constants, far inside 53 bits. So the code is
//   (Span * sum + (2 Offset + 1) * 2048 * count) >> (12 + log2 count), with an
//   arithmetic shift as the floor, for blocks of 1, 2 or 4 pixels (shifts 0 or 1).
//   Larger shifts can leave 3 or 6 pixels in an edge block, whose mean is rounded: those
//   take the double formula, block by block.
#include "host/VideoConvert.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace host {

namespace {

static_assert(std::endian::native == std::endian::little, "pixel words are stored low first");

constexpr double Unit = 4096.0;  // PixelYC luma of white; chroma swing end to end

// Scale and offset of the 8-bit code for one component and range.
struct Coding {
  int32_t Offset;
  int32_t Span;  // 8-bit steps for the full PixelYC swing of 4096
};

constexpr Coding LumaCoding(YccRange range) {
  return range == YccRange::Studio ? Coding{16, 219} : Coding{0, 255};
}

constexpr Coding ChromaCoding(YccRange range) {
  return range == YccRange::Studio ? Coding{128, 224} : Coding{128, 255};
}

// floor(a / b) for b > 0.
constexpr int32_t FloorDiv(int32_t a, int32_t b) { return a >= 0 ? a / b : -((b - 1 - a) / b); }

// floor((code - Offset) * 4096 / Span + 0.5) = floor((2 (code - Offset) 4096 + Span) / 2 Span).
constexpr int16_t FromByte(int32_t code, Coding c) {
  return static_cast<int16_t>(FloorDiv((code - c.Offset) * 8192 + c.Span, 2 * c.Span));
}

// The code of a sum of 2^k values (k = 0, 1, 2), clamped.
inline uint8_t CodeOfSum(int32_t sum, int k, Coding c) {
  const int32_t code = (c.Span * sum + ((2 * c.Offset + 1) * 2048 << k)) >> (12 + k);
  return static_cast<uint8_t>(std::clamp(code, 0, 255));
}

uint8_t ToByte(double component, Coding c) {
  const double code = std::floor(component * c.Span / Unit + c.Offset + 0.5);
  return static_cast<uint8_t>(std::clamp(code, 0.0, 255.0));
}

// PixelYC words for each code: luma in bits 0..15, Cb in 16..31, Cr in 32..47, so a
// pixel is the OR of three entries and is stored as the low six bytes of the word.
struct WordTables {
  uint64_t Luma[256];
  uint64_t Cb[256];
  uint64_t Cr[256];
};

constexpr WordTables MakeWordTables(YccRange range) {
  WordTables t{};
  for (int32_t v = 0; v < 256; ++v) {
    const auto luma = static_cast<uint16_t>(FromByte(v, LumaCoding(range)));
    const auto chroma = static_cast<uint16_t>(FromByte(v, ChromaCoding(range)));
    t.Luma[v] = luma;
    t.Cb[v] = uint64_t{chroma} << 16;
    t.Cr[v] = uint64_t{chroma} << 32;
  }
  return t;
}

constexpr WordTables StudioWords = MakeWordTables(YccRange::Studio);
constexpr WordTables FullWords = MakeWordTables(YccRange::Full);

const WordTables& WordsOf(YccRange range) {
  return range == YccRange::Studio ? StudioWords : FullWords;
}

// One row of pixels from a luma row and the chroma rows it takes its samples from.
// Every pixel but the last is stored as eight bytes, the last two of which the next
// pixel overwrites, so nothing right of the row is touched.
template <int ShiftX>
void RowToPixels(const uint8_t* ys, const uint8_t* cbs, const uint8_t* crs, int32_t width,
                 const WordTables& t, PixelYC* out) {
  if (width <= 0) return;
  auto* bytes = reinterpret_cast<unsigned char*>(out);
  const int32_t last = width - 1;
  int32_t x = 0;
  if constexpr (ShiftX == 1) {
    // Two pixels to each chroma sample (the words in SSE2 registers where there is
    // SSE2: the i686 build has no 64-bit general registers).
    for (; x + 2 <= last; x += 2) {
#if defined(__SSE2__)
      auto word = [](const uint64_t& w) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&w));
      };
      const __m128i chroma = _mm_or_si128(word(t.Cb[cbs[x >> 1]]), word(t.Cr[crs[x >> 1]]));
      auto* at = reinterpret_cast<__m128i*>(bytes + 6 * static_cast<ptrdiff_t>(x));
      _mm_storel_epi64(at, _mm_or_si128(word(t.Luma[ys[x]]), chroma));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(reinterpret_cast<unsigned char*>(at) + 6),
                       _mm_or_si128(word(t.Luma[ys[x + 1]]), chroma));
#else
      const uint64_t chroma = t.Cb[cbs[x >> 1]] | t.Cr[crs[x >> 1]];
      const uint64_t first = t.Luma[ys[x]] | chroma;
      const uint64_t second = t.Luma[ys[x + 1]] | chroma;
      std::memcpy(bytes + 6 * static_cast<ptrdiff_t>(x), &first, 8);
      std::memcpy(bytes + 6 * static_cast<ptrdiff_t>(x) + 6, &second, 8);
#endif
    }
  }
  for (; x < last; ++x) {
    const int32_t c = x >> ShiftX;
    const uint64_t word = t.Luma[ys[x]] | t.Cb[cbs[c]] | t.Cr[crs[c]];
    std::memcpy(bytes + 6 * static_cast<ptrdiff_t>(x), &word, 8);
  }
  const int32_t c = last >> ShiftX;
  const uint64_t word = t.Luma[ys[last]] | t.Cb[cbs[c]] | t.Cr[crs[c]];
  std::memcpy(bytes + 6 * static_cast<ptrdiff_t>(last), &word, 6);
}

#if defined(__SSE2__)

// One component of eight pixels in int16 lanes.
template <int16_t PixelYC::*Field>
inline __m128i Gather8(const PixelYC* p) {
  return _mm_setr_epi16(p[0].*Field, p[1].*Field, p[2].*Field, p[3].*Field, p[4].*Field,
                        p[5].*Field, p[6].*Field, p[7].*Field);
}

// (products + bias) >> shift for two times four int32 lanes, as eight clamped bytes in
// the low half: the shifted values fit in int16, so the saturating packs are the clamp.
inline __m128i Codes8(__m128i low, __m128i high, __m128i bias, int shift) {
  const __m128i count = _mm_cvtsi32_si128(shift);
  const __m128i a = _mm_sra_epi32(_mm_add_epi32(low, bias), count);
  const __m128i b = _mm_sra_epi32(_mm_add_epi32(high, bias), count);
  return _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_setzero_si128());
}

// Span * v for eight int16 lanes, as two times four int32 lanes.
inline void Products8(__m128i v, __m128i span, __m128i& low, __m128i& high) {
  const __m128i lo = _mm_mullo_epi16(v, span);
  const __m128i hi = _mm_mulhi_epi16(v, span);
  low = _mm_unpacklo_epi16(lo, hi);
  high = _mm_unpackhi_epi16(lo, hi);
}

inline void Store8(uint8_t* to, __m128i codes) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(to), codes);
}

#endif

// Luma codes of one row: floor(Y * Span / 4096 + Offset + 0.5), all exact.
void RowToLuma(const PixelYC* row, int32_t width, Coding c, uint8_t* ys) {
  const int32_t bias = (2 * c.Offset + 1) * 2048;
  int32_t x = 0;
#if defined(__SSE2__)
  const __m128i span = _mm_set1_epi16(static_cast<int16_t>(c.Span));
  const __m128i bias4 = _mm_set1_epi32(bias);
  for (; x + 8 <= width; x += 8) {
    __m128i low, high;
    Products8(Gather8<&PixelYC::Y>(row + x), span, low, high);
    Store8(ys + x, Codes8(low, high, bias4, 12));
  }
#endif
  for (; x < width; ++x) {
    ys[x] = static_cast<uint8_t>(std::clamp((c.Span * row[x].Y + bias) >> 12, 0, 255));
  }
}

#if defined(__SSE2__)

// Span times the sums of a component over eight blocks of one or two rows, in int32
// lanes: pairs of pixels added by the multiply-add when blocks are two pixels wide.
template <int ShiftX, int16_t PixelYC::*Field>
inline void BlockProducts8(const PixelYC* row0, const PixelYC* row1, __m128i span, __m128i& low,
                           __m128i& high) {
  if constexpr (ShiftX == 1) {
    low = _mm_madd_epi16(Gather8<Field>(row0), span);
    high = _mm_madd_epi16(Gather8<Field>(row0 + 8), span);
    if (row1 != nullptr) {
      low = _mm_add_epi32(low, _mm_madd_epi16(Gather8<Field>(row1), span));
      high = _mm_add_epi32(high, _mm_madd_epi16(Gather8<Field>(row1 + 8), span));
    }
  } else {
    Products8(Gather8<Field>(row0), span, low, high);
    if (row1 != nullptr) {
      __m128i low1, high1;
      Products8(Gather8<Field>(row1), span, low1, high1);
      low = _mm_add_epi32(low, low1);
      high = _mm_add_epi32(high, high1);
    }
  }
}

#endif

// Chroma codes of one chroma row from one or two pixel rows (row1 null: one), blocks
// 1 << ShiftX pixels wide, the last one cut at the width.
template <int ShiftX>
void RowToChroma(const PixelYC* row0, const PixelYC* row1, int32_t width, Coding c, uint8_t* cbs,
                 uint8_t* crs) {
  const int rowsK = row1 != nullptr ? 1 : 0;
  const int32_t whole = width >> ShiftX;
  int32_t j = 0;
#if defined(__SSE2__)
  const __m128i span = _mm_set1_epi16(static_cast<int16_t>(c.Span));
  const __m128i bias = _mm_set1_epi32((2 * c.Offset + 1) * 2048 << (ShiftX + rowsK));
  const int shift = 12 + ShiftX + rowsK;
  for (; j + 8 <= whole; j += 8) {
    const int32_t x = j << ShiftX;
    const PixelYC* second = row1 != nullptr ? row1 + x : nullptr;
    __m128i low, high;
    BlockProducts8<ShiftX, &PixelYC::Cb>(row0 + x, second, span, low, high);
    Store8(cbs + j, Codes8(low, high, bias, shift));
    BlockProducts8<ShiftX, &PixelYC::Cr>(row0 + x, second, span, low, high);
    Store8(crs + j, Codes8(low, high, bias, shift));
  }
#endif
  for (; j < whole; ++j) {
    const int32_t x = j << ShiftX;
    int32_t cb = row0[x].Cb;
    int32_t cr = row0[x].Cr;
    if constexpr (ShiftX == 1) {
      cb += row0[x + 1].Cb;
      cr += row0[x + 1].Cr;
    }
    if (row1 != nullptr) {
      cb += row1[x].Cb;
      cr += row1[x].Cr;
      if constexpr (ShiftX == 1) {
        cb += row1[x + 1].Cb;
        cr += row1[x + 1].Cr;
      }
    }
    cbs[j] = CodeOfSum(cb, ShiftX + rowsK, c);
    crs[j] = CodeOfSum(cr, ShiftX + rowsK, c);
  }
  if (ShiftX == 1 && (width & 1) != 0) {
    const int32_t x = width - 1;
    int32_t cb = row0[x].Cb;
    int32_t cr = row0[x].Cr;
    if (row1 != nullptr) {
      cb += row1[x].Cb;
      cr += row1[x].Cr;
    }
    cbs[whole] = CodeOfSum(cb, rowsK, c);
    crs[whole] = CodeOfSum(cr, rowsK, c);
  }
}

template <int ShiftX>
void ChromaRows(const PixelYC* image, int32_t stride, Coding c, YccPlanes& p) {
  const int32_t chromaWidth = p.ChromaWidth();
  const int32_t chromaHeight = p.ChromaHeight();
  for (int32_t cy = 0; cy < chromaHeight; ++cy) {
    const int32_t y0 = cy << p.ShiftY;
    const PixelYC* row0 = image + static_cast<ptrdiff_t>(y0) * stride;
    const PixelYC* row1 = p.ShiftY == 1 && y0 + 1 < p.Height ? row0 + stride : nullptr;
    const ptrdiff_t at = static_cast<ptrdiff_t>(cy) * chromaWidth;
    RowToChroma<ShiftX>(row0, row1, p.Width, c, p.Cb + at, p.Cr + at);
  }
}

// Any shifts: each block's mean in double, as the formula has it.
void ChromaBlocks(const PixelYC* image, int32_t stride, YccRange range, YccPlanes& p) {
  const int32_t chromaWidth = p.ChromaWidth();
  const int32_t chromaHeight = p.ChromaHeight();
  for (int32_t cy = 0; cy < chromaHeight; ++cy) {
    const int32_t y0 = cy << p.ShiftY;
    const int32_t y1 = std::min(p.Height, y0 + (1 << p.ShiftY));
    for (int32_t cx = 0; cx < chromaWidth; ++cx) {
      const int32_t x0 = cx << p.ShiftX;
      const int32_t x1 = std::min(p.Width, x0 + (1 << p.ShiftX));
      int32_t cb = 0;
      int32_t cr = 0;
      for (int32_t y = y0; y < y1; ++y) {
        const PixelYC* row = image + static_cast<ptrdiff_t>(y) * stride;
        for (int32_t x = x0; x < x1; ++x) {
          cb += row[x].Cb;
          cr += row[x].Cr;
        }
      }
      const double count = static_cast<double>((y1 - y0) * (x1 - x0));
      const ptrdiff_t c = static_cast<ptrdiff_t>(cy) * chromaWidth + cx;
      p.Cb[c] = ChromaToByte(cb / count, range);
      p.Cr[c] = ChromaToByte(cr / count, range);
    }
  }
}

}  // namespace

int16_t LumaFromByte(uint8_t value, YccRange range) {
  return static_cast<int16_t>(WordsOf(range).Luma[value]);
}
int16_t ChromaFromByte(uint8_t value, YccRange range) {
  return static_cast<int16_t>(WordsOf(range).Cb[value] >> 16);
}
uint8_t LumaToByte(double luma, YccRange range) { return ToByte(luma, LumaCoding(range)); }
uint8_t ChromaToByte(double chroma, YccRange range) { return ToByte(chroma, ChromaCoding(range)); }

// Each chroma sample goes to every pixel of its block.
void PlanesToPixels(const YccPlanes& p, YccRange range, PixelYC* image, int32_t stride) {
  const WordTables& t = WordsOf(range);
  const int32_t chromaWidth = p.ChromaWidth();
  for (int32_t y = 0; y < p.Height; ++y) {
    const uint8_t* ys = p.Y + static_cast<ptrdiff_t>(y) * p.Width;
    const ptrdiff_t chromaRow = static_cast<ptrdiff_t>(y >> p.ShiftY) * chromaWidth;
    PixelYC* out = image + static_cast<ptrdiff_t>(y) * stride;
    const uint8_t* cbs = p.Cb + chromaRow;
    const uint8_t* crs = p.Cr + chromaRow;
    switch (p.ShiftX) {
      case 0:
        RowToPixels<0>(ys, cbs, crs, p.Width, t, out);
        break;
      case 1:
        RowToPixels<1>(ys, cbs, crs, p.Width, t, out);
        break;
      default:
        for (int32_t x = 0; x < p.Width; ++x) {
          const ptrdiff_t c = x >> p.ShiftX;
          out[x] =
              PixelYC{static_cast<int16_t>(t.Luma[ys[x]]), static_cast<int16_t>(t.Cb[cbs[c]] >> 16),
                      static_cast<int16_t>(t.Cr[crs[c]] >> 32)};
        }
        break;
    }
  }
}

// Luma pixel by pixel; chroma as the mean of the pixels of each block inside the image.
void PixelsToPlanes(const PixelYC* image, int32_t stride, YccRange range, YccPlanes& p) {
  const Coding luma = LumaCoding(range);
  for (int32_t y = 0; y < p.Height; ++y) {
    RowToLuma(image + static_cast<ptrdiff_t>(y) * stride, p.Width, luma,
              p.Y + static_cast<ptrdiff_t>(y) * p.Width);
  }
  const Coding chroma = ChromaCoding(range);
  if (p.ShiftY > 1) {
    ChromaBlocks(image, stride, range, p);
  } else if (p.ShiftX == 0) {
    ChromaRows<0>(image, stride, chroma, p);
  } else if (p.ShiftX == 1) {
    ChromaRows<1>(image, stride, chroma, p);
  } else {
    ChromaBlocks(image, stride, range, p);
  }
}

void PixelsToPlanesColumns(const PixelYC* image, int32_t stride, YccRange range, YccPlanes& p,
                           int32_t first, int32_t end) {
  // Blocks wider or taller than two pixels take the whole rows: the columns around give
  // their own bytes back.
  if (p.ShiftX > 1 || p.ShiftY > 1 || (first <= 0 && end >= p.Width)) {
    PixelsToPlanes(image, stride, range, p);
    return;
  }
  first = std::max(first, 0);
  end = std::min(end, p.Width);
  if (first >= end) return;
  const int32_t width = end - first;
  const Coding luma = LumaCoding(range);
  for (int32_t y = 0; y < p.Height; ++y) {
    RowToLuma(image + static_cast<ptrdiff_t>(y) * stride + first, width, luma,
              p.Y + static_cast<ptrdiff_t>(y) * p.Width + first);
  }
  const Coding chroma = ChromaCoding(range);
  const int32_t chromaWidth = p.ChromaWidth();
  const int32_t chromaFirst = first >> p.ShiftX;
  for (int32_t cy = 0; cy < p.ChromaHeight(); ++cy) {
    const int32_t y0 = cy << p.ShiftY;
    const PixelYC* row0 = image + static_cast<ptrdiff_t>(y0) * stride + first;
    const PixelYC* row1 = p.ShiftY == 1 && y0 + 1 < p.Height ? row0 + stride : nullptr;
    const ptrdiff_t at = static_cast<ptrdiff_t>(cy) * chromaWidth + chromaFirst;
    if (p.ShiftX == 1) {
      RowToChroma<1>(row0, row1, width, chroma, p.Cb + at, p.Cr + at);
    } else {
      RowToChroma<0>(row0, row1, width, chroma, p.Cb + at, p.Cr + at);
    }
  }
}

void PixelsToPacked422(const PixelYC* pixels, int32_t count, YccRange range, uint8_t* out) {
  const Coding luma = LumaCoding(range);
  const Coding chroma = ChromaCoding(range);
  int32_t x = 0;
#if defined(__SSE2__)
  // Eight pixels at a time: their luma codes as RowToLuma works them out, the codes of
  // their four pairs' chroma sums as RowToChroma<1> does, and the three interleaved.
  const __m128i lumaSpan = _mm_set1_epi16(static_cast<int16_t>(luma.Span));
  const __m128i lumaBias = _mm_set1_epi32((2 * luma.Offset + 1) * 2048);
  const __m128i chromaSpan = _mm_set1_epi16(static_cast<int16_t>(chroma.Span));
  const __m128i chromaBias = _mm_set1_epi32((2 * chroma.Offset + 1) * 2048 << 1);
  for (; x + 8 <= count; x += 8, out += 16) {
    const PixelYC* p = pixels + x;
    __m128i low, high;
    Products8(Gather8<&PixelYC::Y>(p), lumaSpan, low, high);
    const __m128i ys = Codes8(low, high, lumaBias, 12);
    const __m128i cb = _mm_madd_epi16(Gather8<&PixelYC::Cb>(p), chromaSpan);
    const __m128i cr = _mm_madd_epi16(Gather8<&PixelYC::Cr>(p), chromaSpan);
    const __m128i chromas = Codes8(cb, cr, chromaBias, 13);  // Cb0..Cb3 Cr0..Cr3
    const __m128i pairs = _mm_unpacklo_epi8(chromas, _mm_srli_si128(chromas, 4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(ys, pairs));
  }
#endif
  const int32_t bias = (2 * luma.Offset + 1) * 2048;
  for (; x + 2 <= count; x += 2, out += 4) {
    const PixelYC* p = pixels + x;
    out[0] = static_cast<uint8_t>(std::clamp((luma.Span * p[0].Y + bias) >> 12, 0, 255));
    out[1] = CodeOfSum(p[0].Cb + p[1].Cb, 1, chroma);
    out[2] = static_cast<uint8_t>(std::clamp((luma.Span * p[1].Y + bias) >> 12, 0, 255));
    out[3] = CodeOfSum(p[0].Cr + p[1].Cr, 1, chroma);
  }
}

}  // namespace host
