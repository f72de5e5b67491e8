// The host side's colour conversions as first written, in double precision, pixel by
// pixel: the definition of the bytes the fast conversions in host/ must give. Kept
// here unchanged so the tests can hold the fast code to them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "host/VideoConvert.h"
#include "plugin/host_abi/HostAbi.h"

namespace reference {

using host::YccPlanes;
using host::YccRange;

// --- PixelBGR <-> PixelYC (the RgbToYc and YcToRgb services) ---

inline int32_t Clamp255(double value) {
  // Adding 0.5 and taking the floor rounds halves upward, also below zero: 2.5 gives 3, -2.5 gives
  // -2. Clamping follows while the value is still a double, so the cast only sees 0 to 255.
  const double rounded = std::floor(value + 0.5);
  return static_cast<int32_t>(std::clamp(rounded, 0.0, 255.0));
}

// Rounds as Clamp255 does but without a clamp, so the caller must keep the value inside int16.
inline int16_t RoundToInt16(double value) { return static_cast<int16_t>(std::floor(value + 0.5)); }

inline PixelYC RgbToYcPixel(PixelBGR from) {
  const double r = from.R / 255.0;
  const double g = from.G / 255.0;
  const double b = from.B / 255.0;
  // The weights sum to 1, so a grey has Cb and Cr of 0 after rounding. The divisors are 2 * (1 -
  // 0.114) and 2 * (1 - 0.299), which keep chroma within -0.5 to 0.5, or -2048 to 2048 once
  // scaled.
  const double y = 0.299 * r + 0.587 * g + 0.114 * b;
  const double cb = (b - y) / 1.772;
  const double cr = (r - y) / 1.402;
  return {RoundToInt16(y * 4096.0), RoundToInt16(cb * 4096.0), RoundToInt16(cr * 4096.0)};
}

inline PixelBGR YcToRgbPixel(PixelYC from) {
  const double y = from.Y / 4096.0;
  const double cb = from.Cb / 4096.0;
  const double cr = from.Cr / 4096.0;
  const double r = y + 1.402 * cr;
  const double g = y - 0.344136 * cb - 0.714136 * cr;
  const double b = y + 1.772 * cb;
  return {static_cast<uint8_t>(Clamp255(b * 255.0)), static_cast<uint8_t>(Clamp255(g * 255.0)),
          static_cast<uint8_t>(Clamp255(r * 255.0))};
}

// --- 8-bit Y'CbCr planes <-> PixelYC ---

constexpr double Unit = 4096.0;

// A linear byte coding: byte = component * Span / 4096 + Offset, with FromByte as the inverse.
struct Coding {
  double Offset;
  double Span;
};

inline Coding LumaCoding(YccRange range) {
  return range == YccRange::Studio ? Coding{16.0, 219.0} : Coding{0.0, 255.0};
}

inline Coding ChromaCoding(YccRange range) {
  return range == YccRange::Studio ? Coding{128.0, 224.0} : Coding{128.0, 255.0};
}

// Bytes outside the nominal range are extrapolated, not clamped: in Studio luma 16 gives 0 and 235
// gives 4096, but 0 gives -299 and 255 gives 4470.
inline int16_t FromByte(uint8_t value, Coding c) {
  return static_cast<int16_t>(std::floor((value - c.Offset) * Unit / c.Span + 0.5));
}

// Takes a double so that an averaged chroma keeps its fraction until this single rounding. Codes
// beyond a byte saturate at 0 or 255.
inline uint8_t ToByte(double component, Coding c) {
  const double code = std::floor(component * c.Span / Unit + c.Offset + 0.5);
  return static_cast<uint8_t>(std::clamp(code, 0.0, 255.0));
}

inline int16_t LumaFromByte(uint8_t value, YccRange range) {
  return FromByte(value, LumaCoding(range));
}
inline int16_t ChromaFromByte(uint8_t value, YccRange range) {
  return FromByte(value, ChromaCoding(range));
}
inline uint8_t LumaToByte(double luma, YccRange range) { return ToByte(luma, LumaCoding(range)); }
inline uint8_t ChromaToByte(double chroma, YccRange range) {
  return ToByte(chroma, ChromaCoding(range));
}

// Each result depends on one byte and the range alone, so two 256-entry tables replace the
// arithmetic per pixel. Chroma is repeated, not interpolated: with ShiftX 1, columns 4 and 5 both
// read sample 2.
inline void PlanesToPixels(const YccPlanes& p, YccRange range, PixelYC* image, int32_t stride) {
  int16_t luma[256];
  int16_t chroma[256];
  for (int v = 0; v < 256; ++v) {
    luma[v] = reference::LumaFromByte(static_cast<uint8_t>(v), range);
    chroma[v] = reference::ChromaFromByte(static_cast<uint8_t>(v), range);
  }
  const int32_t chromaWidth = p.ChromaWidth();
  for (int32_t y = 0; y < p.Height; ++y) {
    const uint8_t* ys = p.Y + static_cast<ptrdiff_t>(y) * p.Width;
    const ptrdiff_t chromaRow = static_cast<ptrdiff_t>(y >> p.ShiftY) * chromaWidth;
    PixelYC* out = image + static_cast<ptrdiff_t>(y) * stride;
    for (int32_t x = 0; x < p.Width; ++x) {
      const ptrdiff_t c = chromaRow + (x >> p.ShiftX);
      out[x] = PixelYC{luma[ys[x]], chroma[p.Cb[c]], chroma[p.Cr[c]]};
    }
  }
}

// Luma is converted pixel by pixel; each chroma sample is the plain mean of the pixels its block
// covers.
inline void PixelsToPlanes(const PixelYC* image, int32_t stride, YccRange range, YccPlanes& p) {
  for (int32_t y = 0; y < p.Height; ++y) {
    const PixelYC* row = image + static_cast<ptrdiff_t>(y) * stride;
    uint8_t* ys = p.Y + static_cast<ptrdiff_t>(y) * p.Width;
    for (int32_t x = 0; x < p.Width; ++x) ys[x] = reference::LumaToByte(row[x].Y, range);
  }
  const int32_t chromaWidth = p.ChromaWidth();
  const int32_t chromaHeight = p.ChromaHeight();
  for (int32_t cy = 0; cy < chromaHeight; ++cy) {
    const int32_t y0 = cy << p.ShiftY;
    // Blocks are cut at the bottom and right edges: with Width 5 and ShiftX 1, block 2 covers
    // column 4 alone.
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
      // Counts only the pixels really summed, so a cut block is not darkened toward zero. Being a
      // double, it keeps fractions: a sum of 10 over 4 pixels gives 2.5.
      const double count = static_cast<double>((y1 - y0) * (x1 - x0));
      const ptrdiff_t c = static_cast<ptrdiff_t>(cy) * chromaWidth + cx;
      p.Cb[c] = reference::ChromaToByte(cb / count, range);
      p.Cr[c] = reference::ChromaToByte(cr / count, range);
    }
  }
}

}  // namespace reference
