// A plain transcription of the lobe renderer for the tests and the benchmark: the
// geometry of a frame, the lobe spans of a row, the warp pixel by pixel and lobe by
// lobe, the range-check shading, and the whole frame as the filter leaves it.
//
// Everything is written the slow, literal way, one formula at a time, so that it can
// be read against the rules of the renderer. Values loaded from a file are handled by
// the renderer's choices: geometry whose 32-bit arithmetic would overflow leaves the
// frame alone; a semi-axis below 1 turns the warp off; a warp pixel whose destination
// or source lies outside the band is skipped; the round trip converts at most 256 rows
// of at most 2730 pixels.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/standin/Host.h"

namespace reference {

inline constexpr int64_t BandRows = 256;
inline constexpr int64_t BandRowBytes = 8192;
inline constexpr int64_t BandPixels = 2730;
inline constexpr size_t BandBytes = 256 * 8192;

// The degree factor of the bulge profile: 3.14 / 180, not pi / 180.
inline constexpr double K = 3.14 / 180.0;

struct Params {
  int32_t StartX;
  int32_t StartY;
  int32_t Width;
  int32_t Height;
  int32_t ApexX;
  int32_t ApexY;
  int32_t Spherical;
};

// The lobe geometry, held in 64 bits; Fits tells whether every product and sum of the
// formulas stayed inside int32.
struct Geometry {
  bool Fits;
  int64_t ClipWidth;
  int64_t ClipHeight;
  int64_t LeftCentreX;
  int64_t RightCentreX;
  int64_t CentreY;
  double RadiusLeft;
  double RadiusRight;
  double RadiusUp;
  double RadiusDown;
};

inline bool FitsInt32(int64_t value) { return value >= INT32_MIN && value <= INT32_MAX; }

// Integer division in 64 bits truncates toward zero, as the 32-bit one does.
inline Geometry ComputeGeometry(const Params& p, int32_t frameWidth, int32_t frameHeight) {
  const int64_t width = p.Width;
  const int64_t height = p.Height;
  const int64_t widthTimesApex = width * p.ApexX;
  const int64_t threeWidths = 3 * width;
  const int64_t heightTimesApex = height * p.ApexY;
  const int64_t leftCentre = width / 4 + widthTimesApex / 400;
  const int64_t rightCentre = threeWidths / 4 + widthTimesApex / 400;
  const int64_t centreY = height / 2 + heightTimesApex / 200;
  const int64_t radiusRight = width / 2 - leftCentre;
  const int64_t radiusDown = height - centreY;
  const int64_t rightEdge = p.StartX + width;
  const int64_t bottomEdge = p.StartY + height;
  const int64_t clipWidth = rightEdge >= frameWidth ? frameWidth - int64_t{p.StartX} : width;
  const int64_t clipHeight = bottomEdge >= frameHeight ? frameHeight - int64_t{p.StartY} : height;
  Geometry g{};
  g.Fits = FitsInt32(widthTimesApex) && FitsInt32(threeWidths) && FitsInt32(heightTimesApex) &&
           FitsInt32(leftCentre) && FitsInt32(rightCentre) && FitsInt32(centreY) &&
           FitsInt32(radiusRight) && FitsInt32(radiusDown) && FitsInt32(rightEdge) &&
           FitsInt32(bottomEdge) && FitsInt32(clipWidth) && FitsInt32(clipHeight);
  g.ClipWidth = clipWidth;
  g.ClipHeight = clipHeight;
  g.LeftCentreX = leftCentre;
  g.RightCentreX = rightCentre;
  g.CentreY = centreY;
  g.RadiusLeft = static_cast<double>(leftCentre);
  g.RadiusRight = static_cast<double>(radiusRight);
  g.RadiusUp = static_cast<double>(centreY);
  g.RadiusDown = static_cast<double>(radiusDown);
  return g;
}

// The row values of rectangle row r: its half, dy, Rv, v and the two half-widths.
struct Row {
  bool Valid;  // false when v is not in [0, 1] (only from overflowing loaded values)
  bool Upper;
  double Dy;
  double Rv;
  double V;
  int64_t HalfLeft;
  int64_t HalfRight;
};

inline Row RowOf(const Geometry& g, int64_t r) {
  Row row{};
  row.Upper = r < g.CentreY;
  if (row.Upper) {
    row.Dy = static_cast<double>(g.CentreY - r);
    row.Rv = g.RadiusUp;
  } else {
    row.Dy = static_cast<double>(r - g.CentreY);
    row.Rv = g.RadiusDown;
  }
  row.V = row.Dy / row.Rv;
  row.Valid = row.V >= 0.0 && row.V <= 1.0;
  if (!row.Valid) return row;
  const double k = std::sqrt(1.0 - row.V * row.V);
  row.HalfLeft = static_cast<int64_t>(k * g.RadiusLeft);
  row.HalfRight = static_cast<int64_t>(k * g.RadiusRight);
  return row;
}

// Whether rectangle column c lies in the lobe centred on column x on this row.
inline bool InLobe(const Row& row, int64_t x, int64_t c) {
  return row.Valid && c >= x - row.HalfLeft && c <= x + row.HalfRight;
}

// Where destination (c, r) of the lobe centred on column x takes its colour from:
// the values before truncation, and the offsets ex * f and ey * f in them.
struct Source {
  double X;
  double Y;
  double OffsetX;
  double OffsetY;
  bool AddedX;  // X = centre + offset (otherwise centre - offset)
  bool AddedY;
};

inline Source MapPixel(const Geometry& g, const Row& row, int64_t x, int64_t c) {
  const bool left = c < x;
  const double dx = static_cast<double>(left ? x - c : c - x);
  const double rh = left ? g.RadiusLeft : g.RadiusRight;
  const double dy = row.Dy;
  const double rv = row.Rv;
  const double u = dx / rh;
  const double theta = std::atan2(row.V, u);
  const double ex = std::cos(theta) * rh;
  const double ey = std::sin(theta) * rv;
  const double rim = std::sqrt(ex * ex + ey * ey);
  const double d = std::sqrt(dx * dx + dy * dy);
  const double f = std::sin(((d / rim) * 90.0 + 270.0) * K) + 1.0;
  const double offsetX = ex * f;
  const double offsetY = ey * f;
  const double sx = left ? static_cast<double>(x) - offsetX : static_cast<double>(x) + offsetX;
  const double cy = static_cast<double>(g.CentreY);
  const double sy = row.Upper ? cy - offsetY : cy + offsetY;
  return {sx, sy, offsetX, offsetY, !left, !row.Upper};
}

// Whether trunc(centre +- offset) might come out otherwise with a last-bit difference
// of sin, cos or atan2: the value lies within 1e-9 of a whole number. The offsets are
// never negative and the centre is a whole number of at least 1, so an added offset
// below 1e-9 cannot move the result. (Every centre-row source row is CentreY + 0
// exactly, so this matters.)
inline bool NearWholeNumber(double value, double offset, bool added) {
  if (added && offset < 1e-9) return false;
  return std::fabs(value - std::nearbyint(value)) < 1e-9;
}

inline bool NearWholeNumber(const Source& s) {
  return NearWholeNumber(s.X, s.OffsetX, s.AddedX) || NearWholeNumber(s.Y, s.OffsetY, s.AddedY);
}

inline bool InBand(int64_t column, int64_t row, int64_t columns = BandPixels) {
  return column >= 0 && column < columns && row >= 0 && row < BandRows;
}

// The warp: for every row, every column, the left lobe and then the right one. A
// destination whose mapping came near a whole number gets 1 in nearWhole (one byte
// per band pixel, row after row, BandRows x BandPixels), when it is given.
// `columns` and `rowBytes` give the band's shape: the module's, or a wider one.
inline void Warp(int32_t startX, int32_t spherical, const Geometry& g, const uint8_t* source,
                 uint8_t* target, std::vector<uint8_t>* nearWhole = nullptr,
                 int64_t columns = BandPixels, int64_t rowBytes = BandRowBytes) {
  if (spherical == 0 || !g.Fits) return;
  if (!(g.RadiusLeft >= 1.0 && g.RadiusRight >= 1.0 && g.RadiusUp >= 1.0 && g.RadiusDown >= 1.0)) {
    return;
  }
  // Rows and columns whose destination lies outside the band are skipped; the loops
  // start and end where those begin instead of stepping over them one by one.
  const int64_t firstColumn = startX < 0 ? -int64_t{startX} : 0;
  for (int64_t r = 0; r < g.ClipHeight && r < BandRows; ++r) {
    const Row row = RowOf(g, r);
    for (int64_t c = firstColumn; c < g.ClipWidth && startX + c < columns; ++c) {
      const int64_t lobes[2] = {g.LeftCentreX, g.RightCentreX};
      for (int64_t x : lobes) {
        if (!InLobe(row, x, c)) continue;
        const Source s = MapPixel(g, row, x, c);
        if (nearWhole != nullptr && NearWholeNumber(s)) {
          (*nearWhole)[static_cast<size_t>(r * columns + startX + c)] = 1;
        }
        const int64_t sx = static_cast<int64_t>(s.X);
        const int64_t sy = static_cast<int64_t>(s.Y);
        if (!InBand(startX + sx, sy, columns)) continue;
        std::memcpy(target + r * rowBytes + (startX + c) * 3,
                    source + sy * rowBytes + (startX + sx) * 3, 3);
      }
    }
  }
}

inline int16_t Halve(int16_t luma) { return static_cast<int16_t>(luma / 2); }

// The range-check shading, in the frame itself.
inline void Shade(const Params& p, const Geometry& g, PixelYC* image, int32_t frameWidth,
                  int32_t frameHeight, int32_t stride) {
  auto pixel = [&](int64_t x, int64_t y) -> PixelYC& { return image[y * stride + x]; };
  // Rows and columns outside the frame are skipped; as in the warp, the loops begin
  // and end at the frame's edges.
  const int64_t firstRow = p.StartY < 0 ? -int64_t{p.StartY} : 0;
  const int64_t firstColumn = p.StartX < 0 ? -int64_t{p.StartX} : 0;
  for (int64_t r = firstRow; r < p.Height && p.StartY + r < frameHeight; ++r) {
    for (int64_t c = firstColumn; c < p.Width && p.StartX + c < frameWidth; ++c) {
      PixelYC& px = pixel(p.StartX + c, p.StartY + r);
      px.Y = Halve(px.Y);
    }
  }
  for (int64_t r = firstRow; r < g.ClipHeight && p.StartY + r < frameHeight; ++r) {
    const Row row = RowOf(g, r);
    for (int64_t c = firstColumn; c < g.ClipWidth; ++c) {
      if (InLobe(row, g.LeftCentreX, c) || InLobe(row, g.RightCentreX, c)) {
        PixelYC& px = pixel(p.StartX + c, p.StartY + r);
        px.Y = Halve(px.Y);
      }
    }
  }
}

// The scratch bands of the round trip, taken once by the caller.
struct Bands {
  std::vector<uint8_t> Source = std::vector<uint8_t>(BandBytes);
  std::vector<uint8_t> Target = std::vector<uint8_t>(BandBytes);
  std::vector<uint8_t> NearWhole = std::vector<uint8_t>(BandRows * BandPixels);
};

// The frame as the filter leaves it. When nearWhole is given it receives one byte per
// frame pixel (y * width + x), 1 where the warp's source of the pixel is uncertain.
inline void Render(const Params& p, bool rangeCheck, PixelYC* image, int32_t width, int32_t height,
                   int32_t stride, Bands& bands, std::vector<uint8_t>* nearWhole = nullptr) {
  auto pixel = [&](int64_t x, int64_t y) -> PixelYC& { return image[y * stride + x]; };
  if (!(p.StartX < width) || !(p.StartY < height)) return;
  const Geometry g = ComputeGeometry(p, width, height);
  if (!g.Fits) return;
  if (rangeCheck) {
    Shade(p, g, image, width, height, stride);
    return;
  }
  const int64_t count = width < BandPixels ? width : BandPixels;
  std::memset(bands.Source.data(), 0, BandBytes);
  for (int64_t r = 0; r < p.Height && r < BandRows; ++r) {
    const int64_t y = p.StartY + r;
    if (y < 0 || y >= height) continue;
    uint8_t* band = bands.Source.data() + r * BandRowBytes;
    for (int64_t x = 0; x < count; ++x) {
      const PixelBGR bgr = host::YcToRgbPixel(pixel(x, y));
      band[x * 3] = bgr.B;
      band[x * 3 + 1] = bgr.G;
      band[x * 3 + 2] = bgr.R;
    }
  }
  std::memcpy(bands.Target.data(), bands.Source.data(), BandBytes);
  std::vector<uint8_t>* mask = nullptr;
  if (nearWhole != nullptr) {
    std::memset(bands.NearWhole.data(), 0, bands.NearWhole.size());
    nearWhole->assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    mask = &bands.NearWhole;
  }
  Warp(p.StartX, p.Spherical, g, bands.Source.data(), bands.Target.data(), mask);
  for (int64_t r = 0; r < p.Height && r < BandRows; ++r) {
    const int64_t y = p.StartY + r;
    if (y < 0 || y >= height) continue;
    const uint8_t* band = bands.Target.data() + r * BandRowBytes;
    for (int64_t x = 0; x < count; ++x) {
      const PixelBGR bgr{band[x * 3], band[x * 3 + 1], band[x * 3 + 2]};
      pixel(x, y) = host::RgbToYcPixel(bgr);
      if (mask != nullptr) {
        (*nearWhole)[y * width + x] = bands.NearWhole[r * BandPixels + x];
      }
    }
  }
}

// The frame as the same kernels leave it with a band as wide as the frame and the whole
// rectangle (as many columns as reach furthest right; every source of the warp lies in
// the rectangle, and right of the frame reads black) and the module's 256 rows. Where
// `keep` is set, a pixel whose colour comes out of the warp as it went in keeps its own
// value, as the native hosts keep it.
inline void RenderUnbounded(const Params& p, bool rangeCheck, host::Frame& frame,
                            std::vector<uint8_t>* nearWhole = nullptr, bool keep = false) {
  const int32_t width = frame.Width();
  const int32_t height = frame.Height();
  auto pixel = [&](int64_t x, int64_t y) -> PixelYC& { return frame.At(x, y); };
  if (!(p.StartX < width) || !(p.StartY < height)) return;
  const Geometry g = ComputeGeometry(p, width, height);
  if (!g.Fits) return;
  if (rangeCheck) {
    Shade(p, g, frame.Image(), width, height, frame.Stride());
    return;
  }
  const int64_t columns = std::max<int64_t>(width, int64_t{p.StartX} + p.Width + 1);
  const int64_t rowBytes = columns * 3;
  std::vector<uint8_t> source(static_cast<size_t>(rowBytes * BandRows));
  for (int64_t r = 0; r < p.Height && r < BandRows; ++r) {
    const int64_t y = p.StartY + r;
    if (y < 0 || y >= height) continue;
    for (int64_t x = 0; x < width; ++x) {
      const PixelBGR bgr = host::YcToRgbPixel(pixel(x, y));
      std::memcpy(&source[static_cast<size_t>(r * rowBytes + x * 3)], &bgr, 3);
    }
  }
  std::vector<uint8_t> target = source;
  std::vector<uint8_t> mask;
  if (nearWhole != nullptr) {
    mask.assign(static_cast<size_t>(columns * BandRows), 0);
    nearWhole->assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  }
  Warp(p.StartX, p.Spherical, g, source.data(), target.data(),
       nearWhole != nullptr ? &mask : nullptr, columns, rowBytes);
  for (int64_t r = 0; r < p.Height && r < BandRows; ++r) {
    const int64_t y = p.StartY + r;
    if (y < 0 || y >= height) continue;
    for (int64_t x = 0; x < width; ++x) {
      const size_t at = static_cast<size_t>(r * rowBytes + x * 3);
      const bool same = std::memcmp(&target[at], &source[at], 3) == 0;
      if (!(keep && same)) {
        pixel(x, y) = host::RgbToYcPixel({target[at], target[at + 1], target[at + 2]});
      }
      if (nearWhole != nullptr) {
        (*nearWhole)[static_cast<size_t>(y * width + x)] =
            mask[static_cast<size_t>(r * columns + x)];
      }
    }
  }
}

inline void Render(const Params& p, bool rangeCheck, host::Frame& frame, Bands& bands,
                   std::vector<uint8_t>* nearWhole = nullptr) {
  Render(p, rangeCheck, frame.Image(), frame.Width(), frame.Height(), frame.Stride(), bands,
         nearWhole);
}

}  // namespace reference
