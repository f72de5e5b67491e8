// The lobe renderer seen from the host: a module with its working memory, frames whose
// colours name their own positions, and the filter's result checked against the
// transcription of the whole frame.
#pragma once

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/Fixture.h"
#include "tests/support/FrameCompare.h"
#include "tests/support/ReferenceWarp.h"

namespace support {

using reference::Params;

// Frame pixel (x, y) gets the colour whose PixelBGR, after the host's YcToRgb, is the
// number (y + 1) * 4096 + x; black (0) stands for a source outside the frame. Every
// such colour comes back unchanged through RgbToYc and YcToRgb.
inline PixelBGR PositionColour(int32_t x, int32_t y) {
  const uint32_t code = static_cast<uint32_t>(y + 1) * 4096u + static_cast<uint32_t>(x);
  return {static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8),
          static_cast<uint8_t>(code >> 16)};
}

// A position read back from a frame pixel, or Black.
struct Position {
  bool Black;
  int32_t X;
  int32_t Y;
  bool operator==(const Position&) const = default;
};

inline Position At(int32_t x, int32_t y) { return {false, x, y}; }
inline constexpr Position Black{true, 0, 0};

inline std::ostream& operator<<(std::ostream& out, const Position& p) {
  if (p.Black) return out << "black";
  return out << "(" << p.X << ", " << p.Y << ")";
}

inline Position Decode(const PixelYC& pixel) {
  const PixelBGR bgr = host::YcToRgbPixel(pixel);
  const uint32_t code = uint32_t{bgr.B} | uint32_t{bgr.G} << 8 | uint32_t{bgr.R} << 16;
  if (code == 0) return Black;
  return {false, static_cast<int32_t>(code % 4096), static_cast<int32_t>(code / 4096) - 1};
}

// Fills rows [firstRow, endRow) of a frame with their positions (all rows by default).
inline void FillPositions(host::Frame& frame, int32_t firstRow = 0, int32_t endRow = -1) {
  if (endRow < 0 || endRow > frame.Height()) endRow = frame.Height();
  for (int32_t y = firstRow < 0 ? 0 : firstRow; y < endRow; ++y) {
    for (int32_t x = 0; x < frame.Width(); ++x) {
      frame.At(x, y) = host::RgbToYcPixel(PositionColour(x, y));
    }
  }
}

class RenderTest : public ModuleTest {
 protected:
  void SetParams(const Params& p) {
    editor->Track[TrackStartX] = p.StartX;
    editor->Track[TrackStartY] = p.StartY;
    editor->Track[TrackWidth] = p.Width;
    editor->Track[TrackHeight] = p.Height;
    editor->Track[TrackApexX] = p.ApexX;
    editor->Track[TrackApexY] = p.ApexY;
    editor->Check[CheckSpherical] = p.Spherical;
  }
  void SetRangeCheck(bool on) { editor->Check[CheckRangeCheck] = on ? 1 : 0; }

  // Renders one frame and checks the whole allocation against the transcription: a
  // pixel may differ only where the transcription's warp source came within 1e-9 of
  // a whole number. Returns the number of such pixels that differed.
  int RenderAndCompare(const Params& p, bool rangeCheck, host::Frame& frame,
                       const std::string& name) {
    host::Frame expected = frame;
    nearWhole_.clear();
    reference::Render(p, rangeCheck, expected, bands_, &nearWhole_);
    EXPECT_EQ(editor->Proc(frame), 1) << name;
    EXPECT_TRUE(host::GuardsIntact(frame)) << name;
    if (SameStorage(frame, expected)) return 0;
    int uncertain = 0;
    const bool masked = nearWhole_.size() ==
                        static_cast<size_t>(frame.Width()) * static_cast<size_t>(frame.Height());
    for (int32_t y = 0; y < frame.Height(); ++y) {
      const PixelYC* a = &frame.At(0, y);
      const PixelYC* b = &expected.At(0, y);
      if (std::memcmp(a, b, sizeof(PixelYC) * static_cast<size_t>(frame.Width())) == 0) continue;
      for (int32_t x = 0; x < frame.Width(); ++x) {
        if (SamePixel(a[x], b[x])) continue;
        const bool allowed = masked && nearWhole_[static_cast<size_t>(y) * frame.Width() + x];
        EXPECT_TRUE(allowed) << name << ": pixel (" << x << ", " << y << ") took " << Decode(a[x])
                             << ", expected " << Decode(b[x]);
        if (!allowed) return uncertain;
        ++uncertain;
      }
    }
    return uncertain;
  }

  reference::Bands bands_;
  std::vector<uint8_t> nearWhole_;
};

}  // namespace support
