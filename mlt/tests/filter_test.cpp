// The filter's own reading of its properties, in this process, against the command line's
// render of the same frame with the trackbar values it should give: interpolated values
// rounded to the nearest integer, keyframes looked up by the filter's own position (not
// the frame's, which differ on a trimmed clip), and a frame of another size rendered at
// its own size.
#include <framework/mlt.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frei0r/tests/Frei0rTest.h"

extern "C" void mlt_register(mlt_repository repository);

namespace {

using frei0r_test::SamePixels;
using frei0r_test::Settings;
using frei0r_test::TestPicture;

class Filter : public ::testing::Test {
 protected:
  void SetUp() override {
    repository_ = mlt_repository_init(frei0r_test::Folder("filter-repository").c_str());
    ASSERT_NE(repository_, nullptr);
    mlt_register(repository_);
    profile_ = mlt_profile_init(nullptr);
    // No project size: the frames handed over are full size, whatever their size (a
    // smaller frame than the project's would be a preview, and scaled).
    profile_->width = 0;
    profile_->height = 0;
    filter_ = static_cast<mlt_filter>(
        mlt_repository_create(repository_, profile_, mlt_service_filter_type, "tolvane", nullptr));
    ASSERT_NE(filter_, nullptr);
    mlt_properties_set_data(MLT_FILTER_PROPERTIES(filter_), "_profile", profile_, 0, nullptr,
                            nullptr);
  }
  void TearDown() override {
    if (filter_ != nullptr) mlt_filter_close(filter_);
    mlt_profile_close(profile_);
    mlt_repository_close(repository_);
  }
  void Set(const char* name, const char* value) {
    mlt_properties_set(MLT_FILTER_PROPERTIES(filter_), name, value);
  }
  // The picture as the filter gives it back for a frame at `position` on the timeline.
  // `ask`: the format the consumer asks for; the filter hands back RGBA where it takes RGBA.
  tools::Picture Render(const tools::Picture& in, int position,
                        mlt_image_format ask = mlt_image_rgba) {
    const size_t bytes = in.Pixels.size();
    auto* image = static_cast<uint8_t*>(std::malloc(bytes));
    std::memcpy(image, in.Pixels.data(), bytes);
    mlt_frame frame = mlt_frame_init(nullptr);
    mlt_frame_set_image(frame, image, static_cast<int>(bytes), std::free);
    mlt_properties p = MLT_FRAME_PROPERTIES(frame);
    mlt_properties_set_int(p, "format", mlt_image_rgba);
    mlt_properties_set_int(p, "width", in.Width);
    mlt_properties_set_int(p, "height", in.Height);
    mlt_frame_set_position(frame, position);
    mlt_filter_process(filter_, frame);
    uint8_t* out = nullptr;
    mlt_image_format format = ask;
    int width = in.Width;
    int height = in.Height;
    tools::Picture result = in;
    EXPECT_EQ(mlt_frame_get_image(frame, &out, &format, &width, &height, 1), 0);
    EXPECT_EQ(format, mlt_image_rgba);
    EXPECT_EQ(width, in.Width);
    EXPECT_EQ(height, in.Height);
    if (out != nullptr) std::memcpy(result.Pixels.data(), out, bytes);
    mlt_frame_close(frame);
    return result;
  }
  mlt_repository repository_ = nullptr;
  mlt_profile profile_ = nullptr;
  mlt_filter filter_ = nullptr;
};

// The command line's render of `in`, in a process of its own: the module keeps one
// session a process, and this one's is the filter's.
tools::Picture RenderedByTheTool(const tools::Picture& in, const Settings& s) {
  static int count = 0;
  const std::string folder = frei0r_test::Folder("reference-" + std::to_string(count++));
  frei0r_test::WritePng(folder + "/in.png", in);
  std::vector<std::string> argv = {frei0r_test::ToolPath(), "render", folder + "/in.png", "-o",
                                   folder + "/out.png"};
  for (const std::string& option : frei0r_test::RenderOptions(s)) argv.push_back(option);
  EXPECT_EQ(frei0r_test::Run(argv, {}, "", folder + "/stderr.txt"), 0)
      << frei0r_test::ReadFile(folder + "/stderr.txt");
  return frei0r_test::ReadPng(folder + "/out.png");
}

Settings Warp(int32_t x, int32_t y, int32_t w, int32_t h, int32_t apexX, int32_t apexY) {
  Settings s = frei0r_test::Warp(x, y, w, h, apexX, apexY);
  s.RangeCheck = false;
  return s;
}

// Keys at frames 0 and 4 of the filter, which starts at frame 10 of the timeline: at
// its frame 1 (the timeline's 11) the rectangle is a quarter of the way, the apex a
// third, none of them whole numbers. The rectangle's values have their fractions cut off,
// as Kdenlive shows them between keyframes; the apex's are rounded.
TEST_F(Filter, InterpolatedValuesRoundAtTheFiltersOwnPosition) {
  mlt_filter_set_in_and_out(filter_, 10, 30);
  Set("rect", "0=10 10 100 80 1;4=12 13 150 81 1");
  Set("apex-x", "0=0;3=20");
  Set("apex-y", "0=0;3=-50");
  Set("range-check", "0");
  const tools::Picture in = TestPicture(320, 240, 3);
  // 10.5, 10.75, 112.5, 80.25 cut; 6.67, -16.67 to the nearest, halves away from zero.
  EXPECT_TRUE(SamePixels(RenderedByTheTool(in, Warp(10, 10, 112, 80, 7, -17)), Render(in, 11)));
  // At the filter's frame 2 (the timeline's 12): 11, 11.5, 125, 80.5; 13.33, -33.33.
  EXPECT_TRUE(SamePixels(RenderedByTheTool(in, Warp(11, 11, 125, 80, 13, -33)), Render(in, 12)));
}

// On a rectangle large enough that one percent of the apex moves the lobes, the apex
// between its keyframes is rounded to the nearest, halves away from zero, never cut.
TEST_F(Filter, TheApexBetweenKeyframesIsRoundedToTheNearest) {
  Set("rect", "10 10 300 220");
  Set("range-check", "0");
  const tools::Picture in = TestPicture(320, 240, 5);
  const struct {
    const char* ApexX;
    const char* ApexY;
    int Position;
    int32_t X, Y;
  } cases[] = {
      {"0=0;2=13", "0=0;2=-13", 1, 7, -7},    // 6.5 and -6.5
      {"0=0;3=20", "0=0;3=-50", 1, 7, -17},   // 6.67 and -16.67
      {"0=0;3=20", "0=0;3=-50", 2, 13, -33},  // 13.33 and -33.33
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.ApexX) + " " + c.ApexY + " at " + std::to_string(c.Position));
    Set("apex-x", c.ApexX);
    Set("apex-y", c.ApexY);
    EXPECT_TRUE(SamePixels(RenderedByTheTool(in, Warp(10, 10, 300, 220, c.X, c.Y)),
                           Render(in, c.Position)));
  }
}

// 4:2:2 cannot hold an odd width: a consumer asking for 4:2:2 gets such a frame in RGBA,
// filtered, rather than passed over.
TEST_F(Filter, AFrameOfOddWidthIsFilteredWhenTheConsumerAsksFor422) {
  Set("rect", "20 30 200 150");
  Set("apex-x", "40");
  Set("range-check", "0");
  const tools::Picture in = TestPicture(321, 240, 7);
  EXPECT_TRUE(SamePixels(RenderedByTheTool(in, Warp(20, 30, 200, 150, 40, 0)),
                         Render(in, 0, mlt_image_yuv422)));
}

// Emptying the file (Kdenlive's file field) turns following off, so the checkbox shows
// that no file is followed; a file named again is followed once the checkbox is ticked.
TEST_F(Filter, EmptyingTheSequenceTurnsFollowingOff) {
  mlt_properties p = MLT_FILTER_PROPERTIES(filter_);
  Set("follow-sequence", "1");
  Set("sequence", "steps.csv");
  EXPECT_EQ(mlt_properties_get_int(p, "follow-sequence"), 1);
  Set("sequence", "");
  EXPECT_EQ(mlt_properties_get_int(p, "follow-sequence"), 0);
  Set("sequence", "other.csv");
  EXPECT_EQ(mlt_properties_get_int(p, "follow-sequence"), 0);
}

// One filter on frames of two heights, as a preview and the full size, and back.
TEST_F(Filter, AFrameOfAnotherSizeIsRenderedAtItsOwnSize) {
  Set("rect", "20 30 200 150");
  Set("apex-x", "40");
  Set("range-check", "0");
  for (const int height : {240, 200, 240, 236}) {
    SCOPED_TRACE(height);
    const tools::Picture in = TestPicture(320, height, height);
    EXPECT_TRUE(SamePixels(RenderedByTheTool(in, Warp(20, 30, 200, 150, 40, 0)), Render(in, 0)));
  }
}

}  // namespace
