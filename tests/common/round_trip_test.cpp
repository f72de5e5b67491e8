// The colour round trip with the warp off, and the lobe geometry as range-check mode
// draws it: which frame rows go through PixelBGR and back, with which arguments and
// in which order, and where the lobe centres land.
#include <algorithm>

#include "tests/common/HostProbe.h"

namespace {

constexpr int32_t BandRowBytes = 8192;
constexpr int32_t BandPixels = 2730;

struct RoundTripCase {
  const char* Name;
  int32_t FrameWidth, FrameHeight, Stride;
  int32_t StartX, StartY, Width, Height;
  int32_t FirstRow, EndRow;  // frame rows converted, [FirstRow, EndRow)
};

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.Name; }

class RoundTrip : public probe::EditorTest, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(RoundTrip, RowsUnderTheRectangleGoThroughPixelBgrAndBack) {
  const RoundTripCase& c = GetParam();
  editor->Check[CheckRangeCheck] = 0;
  editor->Check[CheckSpherical] = 0;
  const int32_t track[TrackCount] = {c.StartX, c.StartY, c.Width, c.Height, 0, 0};
  for (int i = 0; i < TrackCount; ++i) editor->Track[i] = track[i];
  host::Frame frame = probe::Textured(c.FrameWidth, c.FrameHeight, c.Stride);
  const host::Frame before = frame;
  editor->Calls.clear();
  ASSERT_EQ(editor->Proc(frame), 1);

  // One conversion each way per row, all rows to PixelBGR first, rows increasing.
  const int32_t rows = c.EndRow - c.FirstRow;
  const intptr_t count = std::min(c.FrameWidth, BandPixels);
  std::vector<const host::ServiceCall*> conversions;
  for (const host::ServiceCall& call : editor->Calls) {
    if (call.Name == "YcToRgb" || call.Name == "RgbToYc") conversions.push_back(&call);
  }
  ASSERT_EQ(conversions.size(), static_cast<size_t>(2 * rows));
  for (int32_t i = 0; i < rows; ++i) {
    SCOPED_TRACE(::testing::Message() << "frame row " << c.FirstRow + i);
    const host::ServiceCall& toRgb = *conversions[i];
    const host::ServiceCall& toYc = *conversions[rows + i];
    const intptr_t row = probe::Address(&frame.At(0, c.FirstRow + i));
    ASSERT_EQ(toRgb.Name, "YcToRgb");
    ASSERT_EQ(toYc.Name, "RgbToYc");
    EXPECT_EQ(toRgb.Args[1], row);
    EXPECT_EQ(toRgb.Args[2], count);
    EXPECT_EQ(toYc.Args[0], row);
    EXPECT_EQ(toYc.Args[2], count);
    // Consecutive frame rows use consecutive band rows of one band each way.
    EXPECT_EQ(toRgb.Args[0] - conversions[0]->Args[0], intptr_t{i} * BandRowBytes);
    EXPECT_EQ(toYc.Args[1] - conversions[rows]->Args[1], intptr_t{i} * BandRowBytes);
  }

  // Converted pixels come back as the host's round trip of themselves; every other
  // pixel, the stride padding and the guards stay as they were.
  int changed = 0;
  for (int32_t y = 0; y < c.FrameHeight; ++y) {
    for (int32_t x = 0; x < c.FrameWidth; ++x) {
      const bool converted = y >= c.FirstRow && y < c.EndRow && x < BandPixels;
      const PixelYC want = converted ? probe::RoundTripped(before.At(x, y)) : before.At(x, y);
      ASSERT_TRUE(probe::Same(frame.At(x, y), want)) << "pixel " << x << ", " << y;
      changed += probe::Same(want, before.At(x, y)) ? 0 : 1;
    }
  }
  EXPECT_TRUE(host::GuardsIntact(frame));
  if (rows > 0) {
    EXPECT_GT(changed, 0) << "the frame cannot show the round trip";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RoundTrip,
    ::testing::Values(RoundTripCase{"Defaults", 640, 480, -1, 0, 0, 200, 120, 0, 120},
                      RoundTripCase{"ClippedBottom", 640, 480, -1, 0, 400, 200, 120, 400, 480},
                      RoundTripCase{"ClippedRight", 640, 480, -1, 600, 0, 200, 120, 0, 120},
                      RoundTripCase{"InTheMiddle", 640, 480, -1, 100, 200, 200, 30, 200, 230},
                      RoundTripCase{"WiderStride", 100, 50, 137, 10, 10, 40, 30, 10, 40},
                      RoundTripCase{"BandWide", 2730, 3, -1, 0, 0, 200, 120, 0, 3},
                      RoundTripCase{"WiderThanTheBand", 3000, 4, 3001, 0, 1, 200, 120, 1, 4},
                      RoundTripCase{"AboveTheTop", 64, 20, -1, 0, -5, 40, 30, 0, 20},
                      RoundTripCase{"TallerThanTheBand", 16, 300, -1, 0, 0, 40, 300, 0, 256}),
    [](const ::testing::TestParamInfo<RoundTripCase>& info) {
      return std::string(info.param.Name);
    });

// Range-check mode shows the geometry: on the rectangle's top row only the two lobe
// centres are quartered, and its left column is quartered only on the centre row,
// where both lobes span the whole rectangle.
struct CentreCase {
  const char* Name;
  int32_t StartX, StartY, Width, Height, ApexX, ApexY;
  int32_t LeftCentreX, RightCentreX, CentreY;  // rectangle-relative
};

void PrintTo(const CentreCase& c, std::ostream* os) { *os << c.Name; }

class LobeCentres : public probe::EditorTest, public ::testing::WithParamInterface<CentreCase> {};

TEST_P(LobeCentres, LandWhereTheGeometryPutsThem) {
  const CentreCase& c = GetParam();
  const int32_t track[TrackCount] = {c.StartX, c.StartY, c.Width, c.Height, c.ApexX, c.ApexY};
  for (int i = 0; i < TrackCount; ++i) editor->Track[i] = track[i];
  host::Frame frame = probe::Flat(640, 480, 1000);
  ASSERT_EQ(editor->Proc(frame), 1);
  EXPECT_TRUE(host::GuardsIntact(frame));

  auto inRectangle = [&](int32_t x, int32_t y) {
    return x >= c.StartX && x < c.StartX + c.Width && y >= c.StartY && y < c.StartY + c.Height;
  };
  for (int32_t y = 0; y < 480; ++y) {
    for (int32_t x = 0; x < 640; ++x) {
      if (!inRectangle(x, y)) {
        ASSERT_EQ(frame.At(x, y).Y, 1000) << x << ", " << y;
      }
    }
  }
  for (int32_t col = 0; col < c.Width && c.StartX + col < 640; ++col) {
    const bool centre = col == c.LeftCentreX || col == c.RightCentreX;
    EXPECT_EQ(frame.At(c.StartX + col, c.StartY).Y, centre ? 250 : 500) << "column " << col;
  }
  for (int32_t row = 0; row < c.Height && c.StartY + row < 480; ++row) {
    EXPECT_EQ(frame.At(c.StartX, c.StartY + row).Y, row == c.CentreY ? 250 : 500) << "row " << row;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LobeCentres,
    ::testing::Values(CentreCase{"Defaults", 0, 0, 200, 120, 0, 0, 50, 150, 60},
                      CentreCase{"ApexRight", 0, 0, 200, 120, 90, 0, 95, 195, 60},
                      CentreCase{"ApexLeft", 0, 0, 200, 120, -90, 0, 5, 105, 60},
                      CentreCase{"TruncatedShiftX", 0, 0, 40, 120, -9, 0, 10, 30, 60},
                      CentreCase{"TruncatedShiftY", 0, 0, 200, 30, 0, -7, 50, 150, 14},
                      CentreCase{"WidthMod4Is2", 0, 0, 42, 120, 0, 0, 10, 31, 60},
                      CentreCase{"WidthMod4Is3", 0, 0, 43, 120, 0, 0, 10, 32, 60},
                      CentreCase{"Largest", 0, 0, 600, 250, 90, 90, 285, 585, 237},
                      CentreCase{"ApexUp", 20, 10, 200, 120, 90, -50, 95, 195, 30},
                      CentreCase{"ReachesRightEdge", 440, 0, 200, 120, 0, 0, 50, 150, 60},
                      CentreCase{"ClippedRight", 600, 0, 200, 120, 0, 0, 50, 150, 60},
                      CentreCase{"ClippedBottom", 0, 400, 200, 120, 0, 0, 50, 150, 60}),
    [](const ::testing::TestParamInfo<CentreCase>& info) { return std::string(info.param.Name); });

}  // namespace
