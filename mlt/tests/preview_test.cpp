// The filter as an editor's preview uses it: a frame asked for at 1/2 or 1/4 of the
// profile's size (Kdenlive's preview resolution, Shotcut's preview scaling give their
// consumer a smaller profile of its own). The rectangle, in the profile's pixels, is
// scaled with the frame, so it stays where the full render has it; in fractions of the
// picture it follows the frame as it is.
#include <framework/mlt.h>

#include <cstring>
#include <utility>
#include <vector>

#include "mlt/tests/MltTest.h"

namespace mlt_test {
namespace {

using frei0r_test::Reference;
using frei0r_test::SamePixels;

// Frame `n` of the producer (with its filters) as an RGBA picture of width x height.
tools::Picture FrameAt(mlt_producer producer, int n, int width, int height) {
  mlt_producer_seek(producer, n);
  mlt_frame frame = nullptr;
  mlt_service_get_frame(MLT_PRODUCER_SERVICE(producer), &frame, 0);
  tools::Picture picture;
  if (frame == nullptr) return picture;
  mlt_image_format format = mlt_image_rgba;
  uint8_t* image = nullptr;
  int w = width;
  int h = height;
  mlt_properties_set_int(MLT_FRAME_PROPERTIES(frame), "consumer.progressive", 1);
  if (mlt_frame_get_image(frame, &image, &format, &w, &h, 0) == 0 && format == mlt_image_rgba) {
    picture.Width = w;
    picture.Height = h;
    picture.Channels = 4;
    picture.Pixels.assign(image, image + static_cast<size_t>(w) * h * 4);
  }
  mlt_frame_close(frame);
  return picture;
}

// The factory and a 320x240 profile for each test; the producers and filters it opens are
// closed with it.
class Preview : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(mlt_factory_init(Repository().c_str()), nullptr);
    profile_ = mlt_profile_init(nullptr);
    profile_->width = 320;
    profile_->height = 240;
  }
  void TearDown() override {
    for (auto it = opened_.rbegin(); it != opened_.rend(); ++it) {
      if (it->second != nullptr) mlt_filter_close(it->second);
      if (it->first != nullptr) mlt_producer_close(it->first);
    }
    if (profile_ != nullptr) mlt_profile_close(profile_);
    mlt_factory_close();
  }
  // The clip's producer and a Tolvane filter, not yet attached to it.
  void Open(const std::string& clip, mlt_producer* producer, mlt_filter* filter) {
    *producer = mlt_factory_producer(profile_, "loader", clip.c_str());
    *filter = mlt_factory_filter(profile_, "tolvane", nullptr);
    opened_.emplace_back(*producer, *filter);
    ASSERT_NE(*producer, nullptr);
    ASSERT_NE(*filter, nullptr);
  }

  mlt_profile profile_ = nullptr;
  std::vector<std::pair<mlt_producer, mlt_filter>> opened_;
};

TEST_F(Preview, TheRectangleFollowsTheFrameAgainstTheProfile) {
  const std::string folder = frei0r_test::Folder("preview");
  const std::string clip = MakeClip(folder, Rate{25, 1}, 4);
  mlt_profile profile = profile_;
  profile->frame_rate_num = 25;
  profile->frame_rate_den = 1;
  profile->progressive = 1;
  profile->sample_aspect_num = profile->sample_aspect_den = 1;
  profile->display_aspect_num = 4;
  profile->display_aspect_den = 3;
  const struct {
    int Divisor;
    const char* Rect;
  } cases[] = {
      {1, "40 60 160 120"}, {2, "40 60 160 120"}, {4, "40 60 160 120"}, {2, "12.5% 25% 50% 50%"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Divisor) + " " + c.Rect);
    mlt_producer producer;
    mlt_filter filter;
    ASSERT_NO_FATAL_FAILURE(Open(clip, &producer, &filter));
    mlt_properties p = MLT_FILTER_PROPERTIES(filter);
    mlt_properties_set(p, "rect", c.Rect);
    mlt_properties_set(p, "apex-x", "30");
    mlt_properties_set(p, "range-check", "0");
    const int w = 320 / c.Divisor;
    const int h = 240 / c.Divisor;
    const tools::Picture in = FrameAt(producer, 1, w, h);
    ASSERT_EQ(in.Width, w);
    mlt_service_attach(MLT_PRODUCER_SERVICE(producer), filter);
    const tools::Picture out = FrameAt(producer, 1, w, h);
    const frei0r_test::Settings scaled =
        frei0r_test::Warp(40 / c.Divisor, 60 / c.Divisor, 160 / c.Divisor, 120 / c.Divisor, 30);
    EXPECT_TRUE(SamePixels(Reference(in, scaled, 1), out));
  }
}

// melt -consumer avformat width=160 height=120 turns the profile itself into the
// consumer's size after the filter was made: the rectangle, in the project's pixels, is
// still scaled to the smaller frame.
TEST_F(Preview, TheRectangleKeepsTheProjectsSizeWhenMeltResizesTheProfile) {
  const std::string folder = frei0r_test::Folder("resized-profile");
  const std::string clip = MakeClip(folder, Rate{25, 1}, 2);
  mlt_producer producer;
  mlt_filter filter;
  ASSERT_NO_FATAL_FAILURE(Open(clip, &producer, &filter));
  mlt_properties p = MLT_FILTER_PROPERTIES(filter);
  mlt_properties_set(p, "rect", "40 60 160 120");
  mlt_properties_set(p, "apex-x", "30");
  mlt_properties_set(p, "range-check", "0");
  profile_->width = 160;
  profile_->height = 120;
  const tools::Picture in = FrameAt(producer, 1, 160, 120);
  ASSERT_EQ(in.Width, 160);
  mlt_service_attach(MLT_PRODUCER_SERVICE(producer), filter);
  const tools::Picture out = FrameAt(producer, 1, 160, 120);
  EXPECT_TRUE(SamePixels(Reference(in, frei0r_test::Warp(20, 30, 80, 60, 30), 1), out));
}

// Analyse's keyframes ("results"), once there, stand for the user's rectangle; emptied
// (Kdenlive's Reset), or "0" as Kdenlive sets the hidden parameter before Analyse has run,
// the rectangle applies.
TEST_F(Preview, TheTrackedKeyframesStandForTheRectangle) {
  const std::string folder = frei0r_test::Folder("results");
  const std::string clip = MakeClip(folder, Rate{25, 1}, 2);
  mlt_producer producer;
  mlt_filter filter;
  ASSERT_NO_FATAL_FAILURE(Open(clip, &producer, &filter));
  const tools::Picture in = FrameAt(producer, 0, 320, 240);
  mlt_service_attach(MLT_PRODUCER_SERVICE(producer), filter);
  mlt_properties p = MLT_FILTER_PROPERTIES(filter);
  mlt_properties_set(p, "rect", "10 10 100 80");
  mlt_properties_set(p, "range-check", "0");
  const struct {
    const char* Results;
    bool Tracked;
  } cases[] = {{"0=44 60 160 120 1;5=64 60 160 120 1", true},
               {"", false},
               {"0", false},
               {"00:00:00.000=44 60 160 120 1", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Results);
    mlt_properties_set(p, "results", c.Results);
    const frei0r_test::Settings want =
        c.Tracked ? frei0r_test::Warp(44, 60, 160, 120) : frei0r_test::Warp(10, 10, 100, 80);
    EXPECT_TRUE(SamePixels(Reference(in, want, 0), FrameAt(producer, 0, 320, 240)));
  }
}

// A sequence the filter cannot use is said where the editor's panel shows it (Shotcut's
// reads the filter's "_tolvane.problem"), and taken back when the file is cleared.
TEST_F(Preview, AnUnusableSequenceIsKeptForThePanel) {
  const std::string folder = frei0r_test::Folder("problem");
  const std::string clip = MakeClip(folder, Rate{25, 1}, 2);
  mlt_producer producer;
  mlt_filter filter;
  ASSERT_NO_FATAL_FAILURE(Open(clip, &producer, &filter));
  mlt_service_attach(MLT_PRODUCER_SERVICE(producer), filter);
  mlt_properties p = MLT_FILTER_PROPERTIES(filter);
  const std::string missing = folder + "/missing.csv";
  mlt_properties_set(p, "sequence", missing.c_str());
  FrameAt(producer, 0, 320, 240);
  const char* said = mlt_properties_get(p, "_tolvane.problem");
  ASSERT_NE(said, nullptr);
  EXPECT_NE(std::string(said).find("cannot use the sequence " + missing), std::string::npos)
      << said;
  mlt_properties_set(p, "sequence", "");
  FrameAt(producer, 1, 320, 240);
  EXPECT_EQ(mlt_properties_get(p, "_tolvane.problem"), nullptr);
}

}  // namespace
}  // namespace mlt_test
