// The two scratch bands during a frame: which band row each conversion uses, what both
// bands hold afterwards when a larger frame came before, and that range-check mode
// leaves both alone. (What the bands hold at every call: band_contents_test.)
#include <cstring>

#include "plugin/WorkingMemory.h"
#include "tests/common/HostProbe.h"

namespace {

class Bands : public support::ModuleTest {
 protected:
  void Garbage() {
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
  // A wider and taller frame first leaves the bands written where this one writes
  // nothing.
  editor->Track[TrackHeight] = 250;
  host::Frame wide = probe::Textured(1280, 720);
  ASSERT_EQ(editor->Proc(wide), 1);
  editor->Calls.clear();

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

  // The converted pixels, the same in both bands, and black everywhere else, whatever
  // the earlier frame left.
  for (int32_t r = 0; r < BandRows; ++r) {
    const uint8_t* source = SourceBand + r * BandRowBytes;
    const uint8_t* target = TargetBand + r * BandRowBytes;
    const bool converted = r >= c.FirstBandRow && r < c.FirstBandRow + c.Rows;
    const size_t written = converted ? 640 * 3 : 0;
    ASSERT_EQ(std::memcmp(source, target, written), 0) << "band row " << r;
    if (converted) {
      const PixelBGR first = host::YcToRgbPixel(frame.At(0, c.StartY + r));
      ASSERT_EQ(std::memcmp(source, &first, 3), 0) << "band row " << r;
    }
    ASSERT_TRUE(AllBytes(source + written, BandRowBytes - written, 0)) << "band row " << r;
    ASSERT_TRUE(AllBytes(target + written, BandRowBytes - written, 0)) << "band row " << r;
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

TEST_F(Bands, RangeCheckLeavesBothBandsAlone) {
  Garbage();
  editor->Check[CheckRangeCheck] = 1;
  editor->Check[CheckSpherical] = 1;
  host::Frame frame = probe::Flat(640, 480, 1000);
  ASSERT_EQ(editor->Proc(frame), 1);
  ASSERT_EQ(frame.At(0, 0).Y, 500);
  EXPECT_TRUE(AllBytes(SourceBand, BandBytes, 0xAB));
  EXPECT_TRUE(AllBytes(TargetBand, BandBytes, 0xCD));
}

}  // namespace
