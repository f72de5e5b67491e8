// Tracking on clips cut from a real photograph with a known motion (noise, flicker, a
// background moving another way): the steps it writes against the known path, where it
// stops when a cover slides over the object, re-anchoring at keys, clamping into the
// trackbar ranges, and its refusals.
#include "tools/track/Track.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "host/Host.h"
#include "tests/support/TrackClip.h"

namespace tools {
namespace {

const TrackRanges& Ranges() {
  static const TrackRanges ranges = RangesOf(*host::LoadModule());
  return ranges;
}

// The photo, or a failure naming the package that installs it.
const Picture* Photo() {
  static const Picture photo = [] {
    const std::string path = InstalledPhotoPath();
    return path.empty() ? Picture{} : ReadPhoto(path);
  }();
  return photo.Width > 0 ? &photo : nullptr;
}
#define NEED_PHOTO()                                                                        \
  if (Photo() == nullptr) {                                                                 \
    FAIL() << "the test photo of python-matplotlib-data is missing: run scripts/bootstrap"; \
  }

// Frames of a clip one after the other, made as they are asked for.
FrameSource FramesOf(const TrackClip& clip) {
  auto n = std::make_shared<int32_t>(0);
  auto luma = std::make_shared<std::vector<uint8_t>>();
  return [&clip, n, luma](LumaView& view) {
    *luma = LumaOf(clip.Frame((*n)++));
    view = {clip.Spec().Width, clip.Spec().Height, clip.Spec().Width, luma->data()};
    return true;
  };
}

SequenceRecord KeyAt(const TrackClip& clip, int32_t frame) {
  const TrackBox b = clip.BoxOnObject(frame, 200, 140);
  return {frame, b.X, b.Y, b.Width, b.Height, 30, -20, 1};
}

// How far each step lies from where the content of its key went.
struct Errors {
  double Mean = 0;
  double Largest = 0;
};
Errors ErrorsOf(const TrackClip& clip, const std::vector<SequenceRecord>& steps,
                const std::vector<SequenceRecord>& keys) {
  Errors e;
  size_t k = 0;
  for (const SequenceRecord& s : steps) {
    while (k + 1 < keys.size() && keys[k + 1].Frame <= s.Frame) ++k;
    const SequenceRecord& key = keys[k];
    const double x = key.StartX + clip.ObjectX(s.Frame) - clip.ObjectX(key.Frame);
    const double y = key.StartY + clip.ObjectY(s.Frame) - clip.ObjectY(key.Frame);
    const double d = std::hypot(s.StartX - x, s.StartY - y);
    e.Mean += d / static_cast<double>(steps.size());
    e.Largest = std::max(e.Largest, d);
  }
  return e;
}

// The other values of every step are the key's.
void ExpectKeyValues(const std::vector<SequenceRecord>& steps, const SequenceRecord& key) {
  for (const SequenceRecord& s : steps) {
    EXPECT_EQ(s.Width, key.Width);
    EXPECT_EQ(s.Height, key.Height);
    EXPECT_EQ(s.ApexX, key.ApexX);
    EXPECT_EQ(s.ApexY, key.ApexY);
    EXPECT_EQ(s.Spherical, key.Spherical);
  }
}

TEST(Track, FollowsTheObjectAtEveryFrameWithinAPixelOnAverage) {
  NEED_PHOTO();
  const TrackClip clip(*Photo(), ClipSpec{});
  TrackRequest request;
  request.Keys = {KeyAt(clip, 0)};
  request.Last = 199;
  const TrackResult r = TrackFrames(FramesOf(clip), request, Ranges());
  ASSERT_FALSE(r.Lost) << "lost at frame " << r.LostFrame << ", match " << r.LostMatch;
  ASSERT_EQ(r.Steps.size(), 200u);
  for (int32_t n = 0; n < 200; ++n) EXPECT_EQ(r.Steps[static_cast<size_t>(n)].Frame, n);
  EXPECT_EQ(std::memcmp(&r.Steps[0], &request.Keys[0], sizeof r.Steps[0]), 0);
  ExpectKeyValues(r.Steps, request.Keys[0]);
  const Errors e = ErrorsOf(clip, r.Steps, request.Keys);
  EXPECT_LE(e.Mean, 1.0);
  EXPECT_LE(e.Largest, 3.0);
  // It moved: the path spans hundreds of pixels.
  EXPECT_GT(std::abs(r.Steps[40].StartX - r.Steps[0].StartX), 200);
  EXPECT_EQ(r.First, 0);
  EXPECT_EQ(r.Last, 199);
  EXPECT_GE(r.LowestMatch, 0.9);
}

TEST(Track, EveryNthFrameFromEachKeyAndReanchoredAtTheNext) {
  NEED_PHOTO();
  const TrackClip clip(*Photo(), ClipSpec{});
  TrackRequest request;
  request.Keys = {KeyAt(clip, 5), KeyAt(clip, 47)};
  request.Keys[1].ApexX = -60;
  request.Last = 90;
  request.Every = 4;
  const TrackResult r = TrackFrames(FramesOf(clip), request, Ranges());
  ASSERT_FALSE(r.Lost);
  std::vector<int32_t> frames;
  for (const SequenceRecord& s : r.Steps) frames.push_back(s.Frame);
  std::vector<int32_t> expected;
  for (int32_t f = 5; f < 47; f += 4) expected.push_back(f);
  for (int32_t f = 47; f <= 90; f += 4) expected.push_back(f);
  EXPECT_EQ(frames, expected);
  const auto second = std::find_if(r.Steps.begin(), r.Steps.end(),
                                   [](const SequenceRecord& s) { return s.Frame == 47; });
  ASSERT_NE(second, r.Steps.end());
  EXPECT_EQ(std::memcmp(&*second, &request.Keys[1], sizeof *second), 0);
  EXPECT_EQ(r.Steps.back().ApexX, -60);
  const Errors e = ErrorsOf(clip, r.Steps, request.Keys);
  EXPECT_LE(e.Mean, 1.0);
  EXPECT_LE(e.Largest, 3.0);
  EXPECT_EQ(TrackStepCount(request.Keys, 90, 4), static_cast<int64_t>(r.Steps.size()));
}

TEST(Track, StopsWhenACoverSlidesOverTheObjectAndKeepsOnlyTrustedSteps) {
  NEED_PHOTO();
  ClipSpec spec;
  spec.CoverFrom = 50;
  const TrackClip clip(*Photo(), spec);
  TrackRequest request;
  request.Keys = {KeyAt(clip, 10)};
  request.MinMatch = 0.7;
  const TrackResult r = TrackFrames(FramesOf(clip), request, Ranges());
  const TrackBox box{request.Keys[0].StartX, request.Keys[0].StartY, 200, 140};
  const int32_t reaches = clip.CoverReaches(box, 10, 0);
  const int32_t half = clip.CoverReaches(box, 10, 0.5);
  ASSERT_TRUE(r.Lost);
  EXPECT_GE(r.LostFrame, reaches);
  EXPECT_LT(r.LostFrame, half);
  EXPECT_LT(r.LostMatch, 0.7);
  EXPECT_EQ(r.Last, r.LostFrame - 1);
  ASSERT_FALSE(r.Steps.empty());
  EXPECT_EQ(r.Steps.back().Frame, r.LostFrame - 1);
  EXPECT_EQ(static_cast<int32_t>(r.Steps.size()), r.LostFrame - 10);
  EXPECT_LE(ErrorsOf(clip, r.Steps, request.Keys).Largest, 3.0);
}

TEST(Track, ClampsPositionsIntoTheTrackbarRangesAndCountsThem) {
  NEED_PHOTO();
  ClipSpec spec;
  spec.Width = 640;
  spec.Height = 360;
  const TrackClip clip(*Photo(), spec);
  TrackRanges narrow = Ranges();
  narrow.Max[0] = 200;  // the object goes further right than this
  TrackRequest request;
  request.Keys = {KeyAt(clip, 0)};
  request.Last = 40;
  const TrackResult r = TrackFrames(FramesOf(clip), request, narrow);
  ASSERT_FALSE(r.Lost);
  int64_t clamped = 0;
  for (const SequenceRecord& s : r.Steps) {
    EXPECT_LE(s.StartX, 200);
    clamped += s.StartX == 200;
  }
  EXPECT_GT(r.Clamped[0].Count, 0);
  EXPECT_EQ(r.Clamped[0].Count, clamped);
  EXPECT_GT(r.Clamped[0].Value, 200);
  EXPECT_EQ(r.Clamped[1].Count, 0);
}

TEST(Track, RefusesKeysThatDoNotLieInTheFrame) {
  NEED_PHOTO();
  ClipSpec spec;
  spec.Width = 320;
  spec.Height = 240;
  spec.ObjectWidth = 160;
  spec.ObjectHeight = 120;
  const TrackClip clip(*Photo(), spec);
  const struct {
    const char* Name;
    SequenceRecord Key;
    const char* Says;
  } cases[] = {
      {"start right of the frame", {0, 320, 0, 100, 80, 0, 0, 1}, "starts at 320, 0, outside"},
      {"start below the frame", {0, 0, 240, 100, 80, 0, 0, 1}, "outside the 320 x 240 frame"},
      {"a sliver inside", {0, 310, 0, 100, 80, 0, 0, 1}, "too little of the rectangle"},
      {"left and above it", {0, -120, -90, 100, 80, 0, 0, 1}, "too little of the rectangle"},
      {"after the video", {9, 10, 10, 100, 80, 0, 0, 1}, "ends at frame 3, before the key"},
  };
  for (const auto& c : cases) {
    TrackRequest request;
    request.Keys = {c.Key};
    request.Last = 3;
    try {
      TrackFrames(FramesOf(clip), request, Ranges());
      ADD_FAILURE() << c.Name << ": no error";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.Says), std::string::npos)
          << c.Name << ": " << e.what();
    }
  }
  // A flat picture has nothing to follow.
  std::vector<uint8_t> flat(320 * 240, 90);
  TrackRequest plain;
  plain.Keys = {{0, 10, 10, 100, 80, 0, 0, 1}};
  const FrameSource flatFrames = [&](LumaView& view) {
    view = {320, 240, 320, flat.data()};
    return true;
  };
  EXPECT_THROW(
      {
        try {
          TrackFrames(flatFrames, plain, Ranges());
        } catch (const std::runtime_error& e) {
          EXPECT_NE(std::string(e.what()).find("flat picture"), std::string::npos) << e.what();
          throw;
        }
      },
      std::runtime_error);
  // A key reaching past the frame's edge follows the part inside it, from its own start.
  TrackRequest request;
  request.Keys = {{0, -30, 100, 200, 140, 0, 0, 1}};
  request.Last = 3;
  const TrackResult r = TrackFrames(FramesOf(clip), request, Ranges());
  EXPECT_EQ(r.Steps.front().StartX, 0);  // clamped into the trackbar's range
  EXPECT_EQ(r.Clamped[0].Value, -30);
}

TEST(Track, StepCountsAndTheSmallestEveryThatFits) {
  const std::vector<SequenceRecord> keys = {{0, 0, 0, 40, 30, 0, 0, 1},
                                            {100, 0, 0, 40, 30, 0, 0, 1}};
  const struct {
    int32_t Last;
    int64_t Every;
    int64_t Steps;
  } cases[] = {{0, 1, 1},         {99, 1, 100}, {100, 1, 101},        {199, 1, 200},
               {199, 3, 34 + 34}, {50, 7, 8},   {20000, 2, 50 + 9951}};
  for (const auto& c : cases) {
    EXPECT_EQ(TrackStepCount(keys, c.Last, c.Every), c.Steps) << c.Last << " every " << c.Every;
  }
  const int64_t fits = SmallestTrackEvery(keys, 20000, 10000);
  EXPECT_LE(TrackStepCount(keys, 20000, fits), 10000);
  EXPECT_GT(TrackStepCount(keys, 20000, fits - 1), 10000);
}

}  // namespace
}  // namespace tools
