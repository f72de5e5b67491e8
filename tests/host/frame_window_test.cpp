// The rectangle anywhere on frames up to 8192 x 4320: what a native host draws through a
// window of the frame against the same kernels on a band as wide as the frame.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "host/FrameWindow.h"
#include "tests/support/Fixture.h"
#include "tests/support/FrameCompare.h"
#include "tests/support/ReferenceWarp.h"

namespace {

using reference::Params;

// A colour of its own for every position of the largest frame, as RGB, so that a pixel
// taken from the wrong place shows; every such colour survives the round trip.
PixelBGR Colour(int32_t x, int32_t y) {
  uint32_t h = static_cast<uint32_t>(x) * 0x9E3779B1u ^ static_cast<uint32_t>(y) * 0x85EBCA77u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return {static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8), static_cast<uint8_t>(h >> 16)};
}

PixelYC Input(int32_t x, int32_t y) { return host::RgbToYcPixel(Colour(x, y)); }

struct Case {
  const char* Name;
  Params P;
  bool RangeCheck;
};

// Rectangles at every edge and corner, beyond the Windows editor's ranges, partly outside.
std::vector<Case> CasesFor(int32_t w, int32_t h) {
  return {
      {"top left corner", {0, 0, 2730, 256, 0, 0, 1}, false},
      {"top edge, beyond 1279", {w / 2, 0, 1500, 200, 40, -30, 1}, false},
      {"top right corner, partly outside", {w - 700, -60, 1400, 256, -20, 10, 1}, false},
      {"right edge exactly", {w - 2730, h / 3, 2730, 250, 90, 90, 1}, false},
      {"right edge, partly outside", {w - 1000, h / 2, 2600, 256, -90, -90, 1}, false},
      {"bottom right corner, partly outside", {w - 300, h - 100, 900, 256, 30, 60, 1}, false},
      {"bottom edge exactly", {w / 3, h - 256, 2000, 256, 0, 0, 1}, false},
      {"bottom left corner, partly outside", {-400, h - 50, 1200, 200, 10, -10, 1}, false},
      {"left edge, partly outside", {-900, h / 4, 2730, 256, -45, 45, 1}, false},
      {"middle, spherical off", {w / 2 - 1200, h / 2, 2400, 256, 0, 0, 0}, false},
      {"right edge shaded", {w - 1000, h / 2, 2600, 256, 25, -25, 1}, true},
      {"bottom right corner shaded", {w - 300, h - 100, 900, 256, 0, 0, 1}, true},
  };
}

class FrameWindow : public support::ModuleTest {
 protected:
  void SetUp() override {
    support::ModuleTest::SetUp();
    editor->FollowFrame = true;
  }

  void Set(const Case& c) {
    const int32_t values[TrackCount] = {c.P.StartX, c.P.StartY, c.P.Width,
                                        c.P.Height, c.P.ApexX,  c.P.ApexY};
    std::memcpy(editor->Track, values, sizeof values);
    editor->Check[CheckSpherical] = c.P.Spherical;
    editor->Check[CheckRangeCheck] = c.RangeCheck ? 1 : 0;
  }

  // A digest of every row of the frame, to tell a row that changed.
  static std::vector<size_t> RowDigests(const host::Frame& frame) {
    std::vector<size_t> digests(static_cast<size_t>(frame.Height()));
    for (int32_t y = 0; y < frame.Height(); ++y) {
      const auto* row = reinterpret_cast<const char*>(&frame.At(0, y));
      digests[static_cast<size_t>(y)] = std::hash<std::string_view>()(
          std::string_view(row, sizeof(PixelYC) * static_cast<size_t>(frame.Width())));
    }
    return digests;
  }

  // Renders `c` on `frame` (holding Input, whose rows digest to `input`) and compares
  // every pixel of the rectangle's rows with the reference and every other row with the
  // input; the rectangle's rows are given back their input after.
  void Check(host::Frame& frame, const std::vector<size_t>& input, const Case& c) {
    const std::string name = std::string(c.Name) + " on " + std::to_string(frame.Width()) + "x" +
                             std::to_string(frame.Height());
    const int32_t first = std::max(0, c.P.StartY);
    const int32_t end = std::min(frame.Height(), c.P.StartY + c.P.Height);
    // The reference on the rectangle's rows alone: rows above and below the frame are
    // outside either, and the bottom edge is the frame's where the rectangle meets it.
    host::Frame expected(frame.Width(), end - first);
    expected.Fill([&](int32_t x, int32_t y) { return Input(x, first + y); });
    Params p = c.P;
    p.StartY -= first;
    std::vector<uint8_t> nearWhole;
    reference::RenderUnbounded(p, c.RangeCheck, expected, &nearWhole);

    EXPECT_EQ(editor->Proc(frame), 1) << name;
    EXPECT_TRUE(host::GuardsIntact(frame)) << name;
    const std::vector<size_t> output = RowDigests(frame);
    for (int32_t y = 0; y < frame.Height(); ++y) {
      if (y >= first && y < end) continue;
      ASSERT_EQ(output[static_cast<size_t>(y)], input[static_cast<size_t>(y)])
          << name << ": row " << y << " outside the rectangle changed";
    }
    int uncertain = 0;
    int64_t changed = 0;
    for (int32_t y = first; y < end; ++y) {
      for (int32_t x = 0; x < frame.Width(); ++x) {
        const PixelYC& want = expected.At(x, y - first);
        const PixelYC& got = frame.At(x, y);
        changed += support::SamePixel(got, Input(x, y)) ? 0 : 1;
        if (support::SamePixel(got, want)) continue;
        const bool allowed = nearWhole[static_cast<size_t>(y - first) * frame.Width() + x] != 0;
        ASSERT_TRUE(allowed) << name << ": pixel (" << x << ", " << y << ")";
        ++uncertain;
      }
    }
    if (c.P.Spherical != 0 || c.RangeCheck) {
      EXPECT_GT(changed, 1000) << name << ": the case draws next to nothing";
    }
    EXPECT_LT(uncertain, 5) << name;
    for (int32_t y = first; y < end; ++y) {
      for (int32_t x = 0; x < frame.Width(); ++x) frame.At(x, y) = Input(x, y);
    }
  }
};

struct Size {
  int32_t Width, Height;
};

class FrameSizes : public FrameWindow, public ::testing::WithParamInterface<Size> {};

TEST_P(FrameSizes, DrawWhatABandAsWideAsTheFrameDraws) {
  const Size size = GetParam();
  host::Frame frame(size.Width, size.Height);
  frame.Fill(Input);
  const std::vector<size_t> input = RowDigests(frame);
  for (const Case& c : CasesFor(size.Width, size.Height)) {
    Set(c);
    Check(frame, input, c);
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(HdTo8k, FrameSizes,
                         ::testing::Values(Size{1920, 1080}, Size{3840, 2160},
                                           Size{host::LargestFrameWidth, host::LargestFrameHeight}),
                         [](const ::testing::TestParamInfo<Size>& info) {
                           return std::to_string(info.param.Width) + "x" +
                                  std::to_string(info.param.Height);
                         });

// Within the band the module gets the frame as it is: the same calls as without the
// window, so every value the Windows editor gives draws as before.
TEST_F(FrameWindow, LeavesARectangleInsideTheBandToTheModule) {
  const struct {
    int32_t StartX, Width, FrameWidth, Left;
  } cases[] = {
      {1279, 600, 1280, 0}, {2130, 600, 3840, 0},    {0, 2730, 3840, 0},
      {2131, 600, 3840, 1}, {3000, 840, 3840, 1110}, {3839, 40, 3840, 1149},
      {-10, 2730, 3840, 0}, {4000, 600, 3840, 0},    {100, 2731, 3840, 0},
  };
  for (const auto& c : cases) {
    const host::FrameWindow window = host::WindowFor(c.StartX, c.Width, c.FrameWidth);
    EXPECT_EQ(window.Left, c.Left) << c.StartX << " " << c.Width;
    EXPECT_EQ(window.Width, c.FrameWidth - window.Left) << c.StartX << " " << c.Width;
  }
}

}  // namespace

// The warp view's narrow window draws what the whole frame draws, bit for bit, wherever the
// lobes' sources can reach: the apexes at their ends and beyond (where no lobe is drawn),
// the narrowest rectangles, the band's last columns, frames wider than the band; and it is
// narrow where it can be, and the whole frame where it cannot be shown to draw the same.
TEST_F(FrameWindow, TheNarrowWarpWindowDrawsWhatTheWholeFrameDraws) {
  const struct {
    int32_t StartX, Width, FrameWidth, Left, WindowWidth;
  } windows[] = {
      {340, 600, 1920, 329, 623},  // the lobes and their sources' reach
      {0, 200, 1280, 0, 206},     {1000, 600, 1280, 989, 291},  // the frame's edges
      {-1, 200, 1280, 0, 1280},   {2200, 600, 3840, 0, 3840},   // left of it, past the band
      {10, 2731, 3840, 0, 3840},  {0, 1270, 1280, 0, 1280},     // wider than the band, no narrower
  };
  for (const auto& w : windows) {
    host::FrameValues values{{w.StartX, 5, w.Width, 100, 0, 0}, 1};
    const host::FrameWindow window = host::WarpWindowFor(values, w.FrameWidth);
    EXPECT_EQ(window.Left, w.Left) << w.StartX << " " << w.Width;
    EXPECT_EQ(window.Width, w.WindowWidth) << w.StartX << " " << w.Width;
  }

  struct Frame {
    int32_t Width, Height;
  };
  std::vector<std::pair<Frame, Params>> cases = {
      {{1280, 120}, {300, 10, 600, 100, 90, 90, 1}},
      {{1280, 120}, {300, 10, 600, 100, -90, -90, 1}},
      {{1280, 120}, {640, 0, 600, 120, 400, 0, 1}},
      {{1280, 120}, {640, 0, 600, 120, -400, 0, 1}},
      {{1280, 120}, {100, 0, 600, 120, 2000000000, 0, 1}},  // what no geometry holds
      {{1280, 60}, {17, 3, 1, 50, 0, 0, 1}},
      {{1280, 60}, {17, 3, 3, 50, 0, 0, 1}},
      {{1280, 60}, {1279, 3, 40, 50, 0, 0, 1}},
      {{3000, 40}, {2000, 2, 480, 30, 20, 0, 1}},
      {{3000, 40}, {2240, 2, 480, 30, 0, 0, 1}},  // sources up to the band's last column
      {{3000, 40}, {0, 2, 2730, 30, -30, 10, 1}},
      {{640, 100}, {50, 20, 300, 60, 0, 0, 0}},  // spherical off
  };
  std::mt19937 random(17);
  auto in = [&](int32_t low, int32_t high) {
    return static_cast<int32_t>(low + static_cast<int32_t>(random() % (high - low + 1)));
  };
  for (int i = 0; i < 60; ++i) {
    const int32_t width = in(2, 1400);
    cases.push_back({{width, 64},
                     {in(-50, width + 10), in(-20, 40), in(1, 900), in(1, 80), in(-150, 150),
                      in(-150, 150), 1}});
  }
  editor->Conversions.KeepUnchanged(
      true);  // as the MLT filter keeps the bytes of a colour read back
  for (const auto& [size, p] : cases) {
    SCOPED_TRACE(testing::Message()
                 << size.Width << "x" << size.Height << " at " << p.StartX << ", " << p.StartY
                 << " " << p.Width << "x" << p.Height << " apex " << p.ApexX << ", " << p.ApexY);
    Set({"", p, false});
    std::vector<std::vector<PixelYC>> out;
    for (const bool narrow : {false, true}) {
      host::Frame frame(size.Width, size.Height);
      frame.Fill(Input);
      editor->NarrowWarp = narrow;
      ASSERT_EQ(editor->Proc(frame), 1);
      EXPECT_TRUE(host::GuardsIntact(frame));
      std::vector<PixelYC> pixels;
      for (int32_t y = 0; y < size.Height; ++y) {
        for (int32_t x = 0; x < size.Width; ++x) pixels.push_back(frame.At(x, y));
      }
      out.push_back(pixels);
    }
    editor->NarrowWarp = false;
    ASSERT_EQ(out[0].size(), out[1].size());
    size_t differ = 0;
    while (differ < out[0].size() && support::SamePixel(out[0][differ], out[1][differ])) ++differ;
    EXPECT_EQ(differ, out[0].size()) << "first difference at pixel " << differ;
  }
}
