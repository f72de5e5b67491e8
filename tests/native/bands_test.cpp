// The two scratch bands during a frame: which band row each conversion uses, that a
// frame touches only the band bytes it uses (the converted rows, and the unconverted
// pixels the warp may read, which read black), that the frame is the transcription's
// whatever the bands held before, and that range-check mode leaves both alone.
#include <cstring>
#include <random>

#include "plugin/WorkingMemory.h"
#include "tests/common/HostProbe.h"
#include "tests/support/KernelBands.h"
#include "tests/support/RenderFixture.h"
#include "tests/warpmath/WarpMathInputs.h"

namespace {

using support::Params;

class Bands : public support::ModuleTest {
 protected:
  void SetUp() override {
    support::ModuleTest::SetUp();
    if (HasFatalFailure()) return;
    std::memset(SourceBand, 0xAB, BandBytes);
    std::memset(TargetBand, 0xCD, BandBytes);
  }

  static bool AllBytes(const uint8_t* from, size_t size, uint8_t value) {
    for (size_t i = 0; i < size; ++i) {
      if (from[i] != value) return false;
    }
    return true;
  }
};

struct BandCase {
  const char* Name;
  int32_t StartY, Height;
  int32_t FirstBandRow, Rows;  // band rows converted
};

void PrintTo(const BandCase& c, std::ostream* os) { *os << c.Name; }

class BandRowUse : public Bands, public ::testing::WithParamInterface<BandCase> {};

TEST_P(BandRowUse, EachFrameRowGoesThroughItsOwnBandRow) {
  const BandCase& c = GetParam();
  editor->Check[CheckRangeCheck] = 0;
  editor->Check[CheckSpherical] = 0;
  editor->Track[TrackStartY] = c.StartY;
  editor->Track[TrackHeight] = c.Height;
  host::Frame frame = probe::Textured(640, 480);
  ASSERT_EQ(editor->Proc(frame), 1);

  std::vector<const host::ServiceCall*> toRgb;
  std::vector<const host::ServiceCall*> toYc;
  for (const host::ServiceCall& call : editor->Calls) {
    if (call.Name == "YcToRgb") toRgb.push_back(&call);
    if (call.Name == "RgbToYc") toYc.push_back(&call);
  }
  ASSERT_EQ(toRgb.size(), static_cast<size_t>(c.Rows));
  ASSERT_EQ(toYc.size(), static_cast<size_t>(c.Rows));
  for (int32_t i = 0; i < c.Rows; ++i) {
    SCOPED_TRACE(i);
    const int32_t r = c.FirstBandRow + i;
    const PixelYC* row = &frame.At(0, c.StartY + r);
    EXPECT_EQ(toRgb[i]->Args[0], probe::Address(SourceBand + r * BandRowBytes));
    EXPECT_EQ(toRgb[i]->Args[1], probe::Address(row));
    EXPECT_EQ(toYc[i]->Args[0], probe::Address(row));
    EXPECT_EQ(toYc[i]->Args[1], probe::Address(TargetBand + r * BandRowBytes));
  }

  // With the warp off nothing is read but the converted pixels: only they are written,
  // in the source band by the conversion and in the target band by the copy.
  for (int32_t r = 0; r < BandRows; ++r) {
    const uint8_t* source = SourceBand + r * BandRowBytes;
    const uint8_t* target = TargetBand + r * BandRowBytes;
    const bool converted = r >= c.FirstBandRow && r < c.FirstBandRow + c.Rows;
    const size_t written = converted ? 640 * 3 : 0;
    ASSERT_EQ(std::memcmp(source, target, written), 0) << "band row " << r;
    ASSERT_TRUE(AllBytes(source + written, BandRowBytes - written, 0xAB)) << "band row " << r;
    ASSERT_TRUE(AllBytes(target + written, BandRowBytes - written, 0xCD)) << "band row " << r;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BandRowUse,
                         ::testing::Values(BandCase{"Defaults", 0, 120, 0, 120},
                                           BandCase{"ClippedBottom", 400, 120, 0, 80},
                                           BandCase{"AboveTheTop", -5, 30, 5, 25},
                                           BandCase{"TallerThanTheBand", 0, 300, 0, 256}),
                         [](const ::testing::TestParamInfo<BandCase>& info) {
                           return std::string(info.param.Name);
                         });

// Bands full of garbage before every frame: in-range and loaded sets on frames of several
// widths (narrower than the rectangle, and wider than a band row) give the
// transcription's frame, which clears and copies the whole bands; and every source
// pixel the transcription's warp reads holds what the transcription's band holds there,
// so a pixel no conversion wrote reads black.
class GarbageBands : public support::RenderTest {
 protected:
  void Garbage(std::mt19937& random) {
    const uint8_t fill = static_cast<uint8_t>(support::Uniform(random, 1, 255));
    std::memset(SourceBand, fill, BandBytes);
    std::memset(TargetBand, fill ^ 0x5A, BandBytes);
    for (int i = 0; i < 4096; ++i) {
      SourceBand[support::Uniform(random, 0, BandBytes - 1)] = 0;
      TargetBand[support::Uniform(random, 0, BandBytes - 1)] = 0;
    }
  }

  // The transcription's source pixels for every destination it warps, compared between
  // its band and the module's. Returns how many of them are black (no frame pixel).
  int CompareWarpSources(const Params& p, int32_t width, int32_t height, const std::string& name) {
    if (p.Spherical == 0 || !support::Warps(p, width, height)) return 0;
    const reference::Geometry g = reference::ComputeGeometry(p, width, height);
    const int64_t firstColumn = p.StartX < 0 ? -int64_t{p.StartX} : 0;
    int compared = 0;
    int black = 0;
    for (int64_t r = 0; r < g.ClipHeight && r < reference::BandRows; ++r) {
      const reference::Row row = reference::RowOf(g, r);
      for (int64_t c = firstColumn; c < g.ClipWidth && p.StartX + c < reference::BandPixels; ++c) {
        for (const int64_t x : {g.LeftCentreX, g.RightCentreX}) {
          if (!reference::InLobe(row, x, c)) continue;
          const reference::Source s = reference::MapPixel(g, row, x, c);
          if (reference::NearWholeNumber(s)) continue;
          const int64_t sx = p.StartX + static_cast<int64_t>(s.X);
          const int64_t sy = static_cast<int64_t>(s.Y);
          if (!reference::InBand(sx, sy)) continue;
          const size_t at = static_cast<size_t>(sy * reference::BandRowBytes + sx * 3);
          const uint8_t* expected = bands_.Source.data() + at;
          EXPECT_EQ(std::memcmp(SourceBand + at, expected, 3), 0)
              << name << ": source pixel (" << sx << ", " << sy << ") of destination (" << c << ", "
              << r << ")";
          if (HasFailure()) return black;
          ++compared;
          black += expected[0] == 0 && expected[1] == 0 && expected[2] == 0 ? 1 : 0;
        }
      }
    }
    compared_ += compared;
    return black;
  }

  int64_t compared_ = 0;
};

TEST_F(GarbageBands, FramesAndWarpSourcesAreTheTranscriptions) {
  struct FrameSize {
    int32_t Width;
    int32_t Height;
  };
  const FrameSize frames[] = {{100, 80}, {640, 300}, {1280, 280}, {2000, 270}, {3000, 260}};
  std::mt19937 random(1220);
  SetRangeCheck(false);
  int blackSources = 0;
  auto run = [&](const Params& p, const FrameSize& size, const std::string& label) {
    const std::string name = label + " {" + std::to_string(p.StartX) + ", " +
                             std::to_string(p.StartY) + ", " + std::to_string(p.Width) + ", " +
                             std::to_string(p.Height) + ", " + std::to_string(p.ApexX) + ", " +
                             std::to_string(p.ApexY) + "} on " + std::to_string(size.Width) + "x" +
                             std::to_string(size.Height);
    SetParams(p);
    Garbage(random);
    host::Frame frame(size.Width, size.Height, size.Width + 2);
    support::FillPositions(frame);
    RenderAndCompare(p, false, frame, name);
    if (HasFailure()) return;
    blackSources += CompareWarpSources(p, size.Width, size.Height, name);
  };
  // A right semi-axis of 1990000 with its centre two columns left of the frame's edge:
  // pixels right of the centre take their colour from beyond the edge.
  run({-2009000, 0, 4000000, 120, -99, 0, 1}, {1003, 200}, "huge semi-axis at the edge");
  // Builds without optimisation (Debug, and the sanitizer build) take fewer sets.
  const int count = warpmath_inputs::Thorough ? 45 : 15;
  for (int i = 0; i < count; ++i) {
    const FrameSize size = frames[i % std::size(frames)];
    Params p = support::TrackbarParams(random, size.Width, size.Height, i % 10 == 9 ? 0 : 1);
    if (i % 3 == 1) {
      p = support::LoadedAround(random, size.Width, size.Height);
    } else if (i % 3 == 2) {
      p = support::AnyParams(random, 1);
    }
    run(p, size, "case " + std::to_string(i));
    if (HasFailure()) return;
  }
  // The sets reach beyond the frame, where the warp reads black, and far inside it.
  EXPECT_GT(blackSources, 300);
  EXPECT_GT(compared_ - blackSources, 30000);
}

TEST_F(Bands, RangeCheckLeavesBothBandsAlone) {
  editor->Check[CheckRangeCheck] = 1;
  editor->Check[CheckSpherical] = 1;
  host::Frame frame = probe::Flat(640, 480, 1000);
  ASSERT_EQ(editor->Proc(frame), 1);
  ASSERT_EQ(frame.At(0, 0).Y, 500);
  EXPECT_TRUE(AllBytes(SourceBand, BandBytes, 0xAB));
  EXPECT_TRUE(AllBytes(TargetBand, BandBytes, 0xCD));
}

}  // namespace
