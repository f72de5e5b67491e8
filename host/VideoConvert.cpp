// 8-bit Y'CbCr <-> PixelYC; see VideoConvert.h.
#include "host/VideoConvert.h"

#include <algorithm>
#include <cmath>

namespace host {

namespace {

constexpr double Unit = 4096.0;  // PixelYC luma of white; chroma swing end to end

// Scale and offset of the 8-bit code for one component and range.
struct Coding {
  double Offset;
  double Span;  // 8-bit steps for the full PixelYC swing of 4096
};

Coding LumaCoding(YccRange range) {
  return range == YccRange::Studio ? Coding{16.0, 219.0} : Coding{0.0, 255.0};
}

Coding ChromaCoding(YccRange range) {
  return range == YccRange::Studio ? Coding{128.0, 224.0} : Coding{128.0, 255.0};
}

int16_t FromByte(uint8_t value, Coding c) {
  return static_cast<int16_t>(std::floor((value - c.Offset) * Unit / c.Span + 0.5));
}

uint8_t ToByte(double component, Coding c) {
  const double code = std::floor(component * c.Span / Unit + c.Offset + 0.5);
  return static_cast<uint8_t>(std::clamp(code, 0.0, 255.0));
}

}  // namespace

int16_t LumaFromByte(uint8_t value, YccRange range) { return FromByte(value, LumaCoding(range)); }
int16_t ChromaFromByte(uint8_t value, YccRange range) {
  return FromByte(value, ChromaCoding(range));
}
uint8_t LumaToByte(double luma, YccRange range) { return ToByte(luma, LumaCoding(range)); }
uint8_t ChromaToByte(double chroma, YccRange range) { return ToByte(chroma, ChromaCoding(range)); }

// Each chroma sample goes to every pixel of its block.
void PlanesToPixels(const YccPlanes& p, YccRange range, PixelYC* image, int32_t stride) {
  int16_t luma[256];
  int16_t chroma[256];
  for (int v = 0; v < 256; ++v) {
    luma[v] = LumaFromByte(static_cast<uint8_t>(v), range);
    chroma[v] = ChromaFromByte(static_cast<uint8_t>(v), range);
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

// Luma pixel by pixel; chroma as the mean of the pixels of each block inside the image.
void PixelsToPlanes(const PixelYC* image, int32_t stride, YccRange range, YccPlanes& p) {
  for (int32_t y = 0; y < p.Height; ++y) {
    const PixelYC* row = image + static_cast<ptrdiff_t>(y) * stride;
    uint8_t* ys = p.Y + static_cast<ptrdiff_t>(y) * p.Width;
    for (int32_t x = 0; x < p.Width; ++x) ys[x] = LumaToByte(row[x].Y, range);
  }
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

}  // namespace host
