// Tracking on real footage with an exact ground truth (a static-camera recording seen
// through a window moving along a known path) and on a photograph shifted by known
// fractions of a pixel: where the steps lie, what is placed, bridged or left without a
// step after a scene cut, keys tracked both ways and kept exactly, clamping into the
// trackbar ranges, the keys it refuses, and how many steps a track needs.
#include "tools/track/Track.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <tuple>

#include "host/Module.h"
#include "tests/support/TrackClip.h"
#include "tools/track/FootageClip.h"

namespace tools {
namespace {

// Runs the tracker over clips whose object moves along a path the clip itself can report, and
// checks the returned steps against that path. A clip test builds a TrackClip from the photo,
// wraps it as a frame source and hands it to TrackFrames together with keys and trackbar ranges.
// The error helper then measures how far the steps stray from where the object carried each key.
// Refusals are checked by the text of the thrown runtime_error, and the step arithmetic is tested
// without a clip.
const TrackRanges& Ranges() {
  static const TrackRanges ranges = RangesOf(*host::LoadModule());
  return ranges;
}

// The photograph's luma, or a failure naming the package that installs it.
const std::vector<uint8_t>* PhotoLuma(int32_t& width, int32_t& height) {
  static const Picture photo = [] {
    const std::string path = InstalledPhotoPath();
    return path.empty() ? Picture{} : ReadPhoto(path);
  }();
  static const std::vector<uint8_t> luma = photo.Width > 0 ? LumaOf(photo) : std::vector<uint8_t>{};
  width = photo.Width;
  height = photo.Height;
  return luma.empty() ? nullptr : &luma;
}

// The clips made from the recording, each made once.
const FootageClip* Footage(FootagePath path, int32_t start, int32_t frames) {
  static std::map<std::tuple<FootagePath, int32_t, int32_t>, std::unique_ptr<FootageClip>> made;
  const std::string recording = InstalledRecordingPath();
  if (recording.empty()) return nullptr;
  auto& clip = made[{path, start, frames}];
  if (!clip) clip = std::make_unique<FootageClip>(recording, path, start, frames);
  return clip.get();
}
#define NEED(what, package)             \
  if ((what) == nullptr)                \
  FAIL() << "the test data of " package \
            " is missing: run "         \
            "scripts/bootstrap"

// Luma frames, the clip's or others, handed over one after the other.
struct Frames {
  int32_t Width = 0, Height = 0;
  std::vector<std::vector<uint8_t>> Luma;
  FrameSource Source() const {
    auto n = std::make_shared<size_t>(0);
    return [this, n](LumaView& view) {
      if (*n >= Luma.size()) return false;
      view = {Width, Height, Width, Luma[(*n)++].data()};
      return true;
    };
  }
};
Frames FramesOf(const FootageClip& clip) {
  Frames f{clip.Width(), clip.Height(), {}};
  for (int32_t n = 0; n < clip.Frames(); ++n) f.Luma.push_back(LumaOf(clip.Frame(n)));
  return f;
}
// A frame of something else: the photograph's top-left corner, as after a cut.
std::vector<uint8_t> ElsewhereFrame(int32_t width, int32_t height) {
  int32_t pw = 0, ph = 0;
  const std::vector<uint8_t>* photo = PhotoLuma(pw, ph);
  std::vector<uint8_t> out(static_cast<size_t>(width) * height, 128);
  if (photo == nullptr) return out;
  for (int32_t y = 0; y < std::min(height, ph); ++y) {
    for (int32_t x = 0; x < std::min(width, pw); ++x) {
      out[static_cast<size_t>(y) * width + x] = (*photo)[static_cast<size_t>(y) * pw + x];
    }
  }
  return out;
}

TrackBox KeyBox(const FootageClip& clip, const FootageBox& patch, int32_t n) {
  const FootageBox t = clip.Truth(patch, n);
  return {static_cast<int32_t>(std::lround(t.X)), static_cast<int32_t>(std::lround(t.Y)),
          static_cast<int32_t>(std::lround(t.Width)), static_cast<int32_t>(std::lround(t.Height))};
}
SequenceRecord KeyAt(const TrackBox& b, int32_t frame) {
  return {frame, b.X, b.Y, b.Width, b.Height, 30, -20, 1};
}
const FootageBox& Patch(const char* name) {
  for (const FootagePatch& p : FootagePatches()) {
    if (std::string(p.Name) == name) return p.Box;
  }
  throw std::invalid_argument(name);
}

// How far a step's centre lies from the truth's centre, the truth's corner held within
// the trackbar ranges as a step holds it.
double Miss(const FootageClip& clip, const FootageBox& patch, const SequenceRecord& s) {
  const FootageBox t = clip.Truth(patch, s.Frame);
  const double x = std::clamp(t.X, 1.0 * Ranges().Min[0], 1.0 * Ranges().Max[0]);
  const double y = std::clamp(t.Y, 1.0 * Ranges().Min[1], 1.0 * Ranges().Max[1]);
  return std::hypot(s.StartX + s.Width / 2.0 - (x + t.Width / 2),
                    s.StartY + s.Height / 2.0 - (y + t.Height / 2));
}

struct FootageCase {
  const char* Name;
  FootagePath Path;
  const char* Patch;
  int32_t Start;  // the recording's frame the clip starts at
};

// On every path, with patches plain, at the frame's edge and among pedestrians: a step
// on every frame, each within 10 px of the truth, and the size as the window zooms.
TEST(Track, FollowsRealFootageOnEveryPath) {
  const FootageCase cases[] = {
      {"pan, at the left edge", FootagePath::Pan, "cones", 0},
      {"pan, people standing behind the sign", FootagePath::Pan, "sign", 0},
      {"fast pan, pedestrians crossing", FootagePath::Fast, "road", 150},
      {"zoom to 4/3", FootagePath::Zoom, "tripod", 300},
      {"zoom, people standing by", FootagePath::Zoom, "stone", 300},
      {"turn to 20 degrees", FootagePath::Turn, "stone", 450},
  };
  for (const FootageCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const FootageClip* clip = Footage(c.Path, c.Start, 60);
    NEED(clip, "opencv-doc");
    const FootageBox& patch = Patch(c.Patch);
    TrackRequest request;
    request.Keys = {KeyAt(KeyBox(*clip, patch, 0), 0)};
    const Frames frames = FramesOf(*clip);
    const TrackResult r = TrackFrames(frames.Source(), request, Ranges());
    EXPECT_TRUE(r.Unplaced.empty()) << DescribeRuns(r.Unplaced);
    ASSERT_EQ(r.Steps.size(), 60u);
    double worstSize = 0;
    for (const SequenceRecord& s : r.Steps) {
      EXPECT_LE(Miss(*clip, patch, s), 10) << "frame " << s.Frame;
      const FootageBox t = clip->Truth(patch, s.Frame);
      worstSize = std::max(worstSize, std::abs(s.Width / t.Width - 1));
      EXPECT_EQ(s.ApexX, 30);
      EXPECT_EQ(s.ApexY, -20);
    }
    EXPECT_LE(worstSize, 0.1);
  }
}

// A fast pan seen at every third frame (27 px a frame across, the content turning back at
// the ends): a jump far beyond what the key's points alone are found again over, so each
// frame is placed only by following the motion from the frame before.
TEST(Track, FollowsJumpsBeyondTheKeysReachByTheMotionFromFrameToFrame) {
  const FootageClip* clip = Footage(FootagePath::Fast, 150, 90);
  NEED(clip, "opencv-doc");
  for (const char* name : {"tripod", "road"}) {
    SCOPED_TRACE(name);
    const FootageBox& patch = Patch(name);
    const Frames all = FramesOf(*clip);
    Frames frames{all.Width, all.Height, {}};
    for (size_t n = 0; n < all.Luma.size(); n += 3) frames.Luma.push_back(all.Luma[n]);
    TrackRequest request;
    request.Keys = {KeyAt(KeyBox(*clip, patch, 0), 0)};
    const TrackResult r = TrackFrames(frames.Source(), request, Ranges());
    EXPECT_TRUE(r.Unplaced.empty()) << DescribeRuns(r.Unplaced);
    EXPECT_TRUE(r.Bridged.empty()) << DescribeRuns(r.Bridged);
    ASSERT_EQ(r.Steps.size(), 30u);
    for (SequenceRecord s : r.Steps) {
      s.Frame *= 3;  // the clip's own frame
      EXPECT_LE(Miss(*clip, patch, s), 10) << "frame " << s.Frame;
    }
  }
}

// A higher --min-confidence places fewer frames, whichever way they are placed: every frame
// placed by tracking has at least that confidence (on the sign, where people standing behind
// it leave only part of the key to agree).
TEST(Track, NoFrameIsPlacedBelowTheLeastConfidenceAskedFor) {
  const FootageClip* clip = Footage(FootagePath::Pan, 0, 60);
  NEED(clip, "opencv-doc");
  const FootageBox& patch = Patch("sign");
  const Frames frames = FramesOf(*clip);
  size_t placedBefore = SIZE_MAX;
  for (const double least : {0.08, 0.3, 0.5}) {
    SCOPED_TRACE(testing::Message() << "--min-confidence " << least);
    TrackRequest request;
    request.Keys = {KeyAt(KeyBox(*clip, patch, 0), 0)};
    request.MinConfidence = least;
    request.MaxBridge = 0;
    const TrackResult r = TrackFrames(frames.Source(), request, Ranges());
    EXPECT_GE(r.LowestConfidence, least);
    EXPECT_LE(r.Steps.size(), placedBefore);
    placedBefore = r.Steps.size();
    for (const SequenceRecord& s : r.Steps) EXPECT_LE(Miss(*clip, patch, s), 10) << s.Frame;
  }
  EXPECT_LT(placedBefore, 60u);  // 0.5 leaves some frames out
}

// --fixed-size keeps the key's size while the content grows.
TEST(Track, FixedSizeKeepsTheKeysSize) {
  const FootageClip* clip = Footage(FootagePath::Zoom, 300, 60);
  NEED(clip, "opencv-doc");
  const FootageBox& patch = Patch("tripod");
  const TrackBox key = KeyBox(*clip, patch, 0);
  TrackRequest request;
  request.Keys = {KeyAt(key, 0)};
  request.FixedSize = true;
  const Frames frames = FramesOf(*clip);
  const TrackResult r = TrackFrames(frames.Source(), request, Ranges());
  ASSERT_EQ(r.Steps.size(), 60u);
  for (const SequenceRecord& s : r.Steps) {
    EXPECT_EQ(s.Width, key.Width);
    EXPECT_EQ(s.Height, key.Height);
    EXPECT_LE(Miss(*clip, patch, s), 10) << "frame " << s.Frame;
  }
}

// A key in mid-clip is tracked to both ends.
TEST(Track, KeyInMidClipTracksBothWays) {
  const FootageClip* clip = Footage(FootagePath::Fast, 150, 60);
  NEED(clip, "opencv-doc");
  const FootageBox& patch = Patch("tripod");
  TrackRequest request;
  request.Keys = {KeyAt(KeyBox(*clip, patch, 30), 30)};
  const Frames frames = FramesOf(*clip);
  const TrackResult r = TrackFrames(frames.Source(), request, Ranges());
  ASSERT_EQ(r.Steps.size(), 60u);
  for (int32_t n = 0; n < 60; ++n) {
    EXPECT_EQ(r.Steps[static_cast<size_t>(n)].Frame, n);
    EXPECT_LE(Miss(*clip, patch, r.Steps[static_cast<size_t>(n)]), 10) << "frame " << n;
  }
}

// A cut to other pictures is a loss: no step there. When the content comes back, it is
// picked up again, and a short gap is bridged by steps between the places either side.
TEST(Track, CutIsALossBridgedWhenTheContentComesBack) {
  const FootageClip* clip = Footage(FootagePath::Pan, 0, 60);
  NEED(clip, "opencv-doc");
  const FootageBox& patch = Patch("tripod");
  struct Case {
    const char* Name;
    int32_t CutFrom, CutTo;  // frames replaced by other pictures
    int32_t MaxBridge;
    std::vector<FrameRun> Bridged, Unplaced;
  };
  const Case cases[] = {
      {"cut away and back", 20, 29, 50, {{20, 29}}, {}},
      {"gap as long as a bridge", 20, 29, 10, {{20, 29}}, {}},
      {"gap a frame longer than a bridge", 20, 29, 9, {}, {{20, 29}}},
      {"gap longer than a bridge", 20, 29, 5, {}, {{20, 29}}},
      {"never back", 20, 59, 50, {}, {{20, 59}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Frames frames = FramesOf(*clip);
    for (int32_t n = c.CutFrom; n <= c.CutTo; ++n) {
      frames.Luma[static_cast<size_t>(n)] = ElsewhereFrame(frames.Width, frames.Height);
    }
    TrackRequest request;
    request.Keys = {KeyAt(KeyBox(*clip, patch, 0), 0)};
    request.MaxBridge = c.MaxBridge;
    const TrackResult r = TrackFrames(frames.Source(), request, Ranges());
    auto same = [](const std::vector<FrameRun>& a, const std::vector<FrameRun>& b) {
      return std::equal(
          a.begin(), a.end(), b.begin(), b.end(),
          [](const FrameRun& x, const FrameRun& y) { return x.From == y.From && x.To == y.To; });
    };
    EXPECT_TRUE(same(r.Bridged, c.Bridged)) << DescribeRuns(r.Bridged);
    EXPECT_TRUE(same(r.Unplaced, c.Unplaced)) << DescribeRuns(r.Unplaced);
    for (const SequenceRecord& s : r.Steps) {
      const bool unplaced =
          std::any_of(c.Unplaced.begin(), c.Unplaced.end(),
                      [&](const FrameRun& u) { return s.Frame >= u.From && s.Frame <= u.To; });
      EXPECT_FALSE(unplaced) << "a step at frame " << s.Frame;
      // Bridged steps lie between the places either side, near the truth on a smooth pan.
      EXPECT_LE(Miss(*clip, patch, s), s.Frame >= c.CutFrom && s.Frame <= c.CutTo ? 20 : 10)
          << "frame " << s.Frame;
    }
  }
}

// Keys from a file: each key's step is the key exactly, the steps take the values of the
// key before them, the two tracks are blended towards each key, and a loss between two
// keys drops neither.
TEST(Track, KeysAreKeptExactlyAndTracksMeetBetweenThem) {
  const FootageClip* clip = Footage(FootagePath::Pan, 0, 60);
  NEED(clip, "opencv-doc");
  const FootageBox& patch = Patch("tripod");
  const TrackBox first = KeyBox(*clip, patch, 0);
  TrackBox second = KeyBox(*clip, patch, 40);
  second.X += 4;  // the user's own idea of the place at 40
  const SequenceRecord keys[] = {KeyAt(first, 0),
                                 {40, second.X, second.Y, second.Width, second.Height, -40, 10, 0}};
  const Frames frames = FramesOf(*clip);
  TrackRequest request;
  request.Keys = {keys[0], keys[1]};
  const TrackResult r = TrackFrames(frames.Source(), request, Ranges());
  ASSERT_EQ(r.Steps.size(), 60u);
  EXPECT_EQ(std::memcmp(&r.Steps[0], &keys[0], sizeof keys[0]), 0);
  EXPECT_EQ(std::memcmp(&r.Steps[40], &keys[1], sizeof keys[1]), 0);
  for (int32_t n = 1; n < 60; ++n) {
    const SequenceRecord& s = r.Steps[static_cast<size_t>(n)];
    EXPECT_EQ(s.ApexX, n < 40 ? 30 : -40) << "frame " << n;
    EXPECT_EQ(s.Spherical, n < 40 ? 1 : 0) << "frame " << n;
  }
  // Near the first key its track, near the second the second's, 4 px to the right.
  const FootageBox t1 = clip->Truth(patch, 1), t39 = clip->Truth(patch, 39);
  EXPECT_NEAR(r.Steps[1].StartX + r.Steps[1].Width / 2.0 - t1.CentreX(), 0.1, 1.0);
  EXPECT_NEAR(r.Steps[39].StartX + r.Steps[39].Width / 2.0 - t39.CentreX(), 3.9, 1.0);

  // Other pictures from 10 to 35: the key at 40 stays, tracked back from it to 36.
  Frames cut = frames;
  for (int32_t n = 10; n <= 35; ++n)
    cut.Luma[static_cast<size_t>(n)] = ElsewhereFrame(cut.Width, cut.Height);
  request.MaxBridge = 0;
  const TrackResult lost = TrackFrames(cut.Source(), request, Ranges());
  ASSERT_EQ(lost.Unplaced.size(), 1u);
  EXPECT_EQ(lost.Unplaced[0].From, 10);
  EXPECT_EQ(lost.Unplaced[0].To, 35);
  const auto at40 = std::find_if(lost.Steps.begin(), lost.Steps.end(),
                                 [](const SequenceRecord& s) { return s.Frame == 40; });
  ASSERT_NE(at40, lost.Steps.end());
  EXPECT_EQ(std::memcmp(&*at40, &keys[1], sizeof keys[1]), 0);
  EXPECT_EQ(lost.Steps.size(), 60u - 26u);
}

// Real subjects checked by eye: a face in an animated film (opencv-doc's Megamind.avi) and
// a man walking away from the camera beside another (vtest.avi, the recording itself, not a
// window on it). There is no exact truth; the places below were read by eye from frames
// enlarged on a 20 or 10 px grid (the point between the face's eyes, the centre of the
// man's head), and the step's centre, less the key rectangle's own offset from that point
// at the key (scaled with the step), must lie within the tolerance of it: on the subject,
// not on the next one. A step on a shot of something else is wrong whatever its place.
TEST(Track, StaysOnRealSubjectsCheckedByEye) {
  struct Seen {
    int32_t Frame;
    double X, Y;  // by eye, in the video's pixels
  };
  struct Case {
    const char* Name;
    const char* Video;
    int32_t Frames;
    TrackBox Key;
    int32_t KeyFrame;
    double KeyX, KeyY;  // the point by eye at the key
    std::vector<Seen> Truth;
    double Tolerance;
    std::vector<FrameRun> OtherShots;  // cuts to other characters: no step there
  };
  const Case cases[] = {
      {"face, turning and talking, then other shots",
       "Megamind.avi",
       0,
       {235, 165, 120, 150},
       48,
       305,
       240,
       {{4, 293.5, 234}, {24, 340, 264}, {60, 305, 277.5}, {96, 287.5, 208.5}, {190, 358, 237}},
       15,
       {{99, 154}, {201, 269}}},
      {"man walking away, beside a woman",
       "vtest.avi",
       120,
       {628, 252, 40, 64},
       30,
       648,
       258,
       {{60, 486.5, 209}, {90, 477.75, 164.75}, {114, 553.25, 140.5}},
       10,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = InstalledSamplePath(c.Video);
    NEED(path.empty() ? nullptr : &path, "opencv-doc");
    const VideoLuma video = ReadVideoLuma(path, c.Frames);
    Frames frames{video.Width, video.Height, video.Frames};
    TrackRequest request;
    request.Keys = {KeyAt(c.Key, c.KeyFrame)};
    TrackRanges ranges;  // the frame's own, unclamped
    for (int i = 0; i < 4; ++i) {
      ranges.Min[i] = i < 2 ? -10000 : 1;
      ranges.Max[i] = 10000;
    }
    const TrackResult r = TrackFrames(frames.Source(), request, ranges);
    const double offsetX = c.Key.X + c.Key.Width / 2.0 - c.KeyX;
    const double offsetY = c.Key.Y + c.Key.Height / 2.0 - c.KeyY;
    for (const Seen& t : c.Truth) {
      SCOPED_TRACE(testing::Message() << "frame " << t.Frame);
      const auto s = std::find_if(r.Steps.begin(), r.Steps.end(),
                                  [&](const SequenceRecord& x) { return x.Frame == t.Frame; });
      ASSERT_NE(s, r.Steps.end()) << "no step";
      const double scale = s->Height / (1.0 * c.Key.Height);
      EXPECT_LE(std::hypot(s->StartX + s->Width / 2.0 - offsetX * scale - t.X,
                           s->StartY + s->Height / 2.0 - offsetY * scale - t.Y),
                c.Tolerance);
    }
    for (const SequenceRecord& s : r.Steps) {
      for (const FrameRun& other : c.OtherShots) {
        EXPECT_FALSE(s.Frame >= other.From && s.Frame <= other.To) << "a step at " << s.Frame;
      }
    }
  }
}

// The frames kept for tracking backwards go to a temporary file past the memory budget:
// the same steps whether all, some or none of them are in memory, with keys in mid-clip so
// that frames are read back in both directions and out of order.
TEST(Track, FramesPastTheMemoryBudgetGiveTheSameSteps) {
  const FootageClip* clip = Footage(FootagePath::Pan, 0, 60);
  NEED(clip, "opencv-doc");
  const FootageBox& patch = Patch("tripod");
  const Frames frames = FramesOf(*clip);
  TrackRequest request;
  request.Keys = {KeyAt(KeyBox(*clip, patch, 20), 20), KeyAt(KeyBox(*clip, patch, 45), 45)};
  request.First = 3;
  const TrackResult inMemory = TrackFrames(frames.Source(), request, Ranges());
  ASSERT_EQ(inMemory.Spooled, 0);
  ASSERT_EQ(inMemory.Steps.size(), 57u);
  const int64_t frameBytes = int64_t{frames.Width} * frames.Height;
  struct Case {
    const char* Name;
    int64_t Budget;
    int64_t Spooled;  // of the 43 frames 3 to 45
  };
  const Case cases[] = {
      {"none in memory", 0, 43},
      {"ten in memory", 10 * frameBytes + frameBytes / 2, 33},
      {"all but one in memory", 42 * frameBytes, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    request.MemoryBudget = c.Budget;
    const TrackResult r = TrackFrames(frames.Source(), request, Ranges());
    EXPECT_EQ(r.Spooled, c.Spooled);
    ASSERT_EQ(r.Steps.size(), inMemory.Steps.size());
    for (size_t i = 0; i < r.Steps.size(); ++i) {
      EXPECT_EQ(std::memcmp(&r.Steps[i], &inMemory.Steps[i], sizeof r.Steps[i]), 0)
          << "step " << i << ", frame " << r.Steps[i].Frame;
    }
    EXPECT_LE(Miss(*clip, patch, r.Steps[0]), 10);
  }
  // No temporary folder to put them in: a one-line reason that names it.
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string saved = tmpdir != nullptr ? tmpdir : "";
  setenv("TMPDIR", "/nonexistent-tolvane-folder", 1);
  request.MemoryBudget = 0;
  try {
    TrackFrames(frames.Source(), request, Ranges());
    ADD_FAILURE() << "tracked without a temporary file";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("cannot create a temporary file in "
                                         "/nonexistent-tolvane-folder/"),
              std::string::npos)
        << e.what();
  }
  if (tmpdir != nullptr) {
    setenv("TMPDIR", saved.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
}

// A photograph shifted by fractions of a pixel: the centre moves by the same fraction,
// sign and all.
TEST(Track, NextFindsFractionalShifts) {
  int32_t pw = 0, ph = 0;
  const std::vector<uint8_t>* photo = PhotoLuma(pw, ph);
  NEED(photo, "python-matplotlib-data");
  constexpr int32_t W = 320, H = 240;
  // The photo's window at (100 - dx, 120 - dy), bilinear.
  auto shifted = [&](double dx, double dy) {
    std::vector<uint8_t> out(static_cast<size_t>(W) * H);
    for (int32_t y = 0; y < H; ++y) {
      for (int32_t x = 0; x < W; ++x) {
        const double sx = 100 + x - dx, sy = 120 + y - dy;
        const int32_t ix = static_cast<int32_t>(std::floor(sx)),
                      iy = static_cast<int32_t>(std::floor(sy));
        const double fx = sx - ix, fy = sy - iy;
        auto at = [&](int32_t u, int32_t v) { return (*photo)[static_cast<size_t>(v) * pw + u]; };
        const double v = (1 - fy) * ((1 - fx) * at(ix, iy) + fx * at(ix + 1, iy)) +
                         fy * ((1 - fx) * at(ix, iy + 1) + fx * at(ix + 1, iy + 1));
        out[static_cast<size_t>(y) * W + x] = static_cast<uint8_t>(std::lround(v));
      }
    }
    return out;
  };
  const std::vector<uint8_t> key = shifted(0, 0);
  const TrackBox box{110, 70, 100, 90};
  // Fractions, and jumps of tens of pixels between two frames.
  const double shifts[][2] = {{0.3, 0},       {-0.4, 0.2}, {0, -0.35},  {2.6, -1.3}, {-7.25, 4.5},
                              {24.5, -18.25}, {-31, 6.5},  {52.5, -20}, {-45, 33.5}};
  for (const auto& s : shifts) {
    SCOPED_TRACE(testing::Message() << "shift " << s[0] << ", " << s[1]);
    Tracker tracker({W, H, W, key.data()}, box);
    const std::vector<uint8_t> frame = shifted(s[0], s[1]);
    const TrackPoint p = tracker.Next({W, H, W, frame.data()});
    ASSERT_TRUE(p.Placed);
    EXPECT_NEAR(p.CentreX - (box.X + box.Width / 2.0), s[0], 0.08);
    EXPECT_NEAR(p.CentreY - (box.Y + box.Height / 2.0), s[1], 0.08);
    EXPECT_NEAR(p.Width, box.Width, 0.5);
  }
}

// At least 16 x 16 pixels of the key's rectangle must lie inside the frame, with detail.
TEST(Track, RefusesKeysItCannotFollow) {
  int32_t pw = 0, ph = 0;
  const std::vector<uint8_t>* photo = PhotoLuma(pw, ph);
  NEED(photo, "python-matplotlib-data");
  const LumaView frame{pw, ph, pw, photo->data()};
  const std::vector<uint8_t> flat(static_cast<size_t>(pw) * ph, 90);
  struct Case {
    const char* Name;
    TrackBox Box;
    bool Flat;
    bool Refused;
  };
  const Case cases[] = {
      {"15 rows inside", {100, ph - 15, 80, 60}, false, true},
      {"16 rows inside", {100, ph - 16, 80, 60}, false, false},
      {"15 columns inside", {pw - 15, 100, 80, 60}, false, true},
      {"16 columns inside", {pw - 16, 100, 80, 60}, false, false},
      {"16 rows above the top", {100, -44, 80, 60}, false, false},
      {"flat picture", {100, 100, 80, 60}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const LumaView view = c.Flat ? LumaView{pw, ph, pw, flat.data()} : frame;
    if (c.Refused) {
      EXPECT_THROW(Tracker(view, c.Box), std::invalid_argument);
    } else {
      EXPECT_NO_THROW(Tracker(view, c.Box));
    }
  }
}

// Positions and sizes beyond the trackbar ranges are clamped into them, each against its
// own range, and noted.
TEST(Track, ClampsEachValueIntoItsOwnRange) {
  const FootageClip* clip = Footage(FootagePath::Zoom, 300, 30);
  NEED(clip, "opencv-doc");
  const FootageBox& patch = Patch("tripod");
  const TrackBox key = KeyBox(*clip, patch, 0);
  // Ranges that the key fits and the track leaves: x and y differently, width and height.
  TrackRanges ranges = Ranges();
  ranges.Min[0] = key.X - 1;
  ranges.Min[1] = 0;
  ranges.Max[1] = 1000;
  ranges.Max[2] = key.Width + 2;
  ranges.Max[3] = 250;
  TrackRequest request;
  request.Keys = {KeyAt(key, 0)};
  const Frames frames = FramesOf(*clip);
  const TrackResult r = TrackFrames(frames.Source(), request, ranges);
  ASSERT_EQ(r.Steps.size(), 30u);
  for (const SequenceRecord& s : r.Steps) {
    EXPECT_GE(s.StartX, ranges.Min[0]);
    EXPECT_LE(s.Width, ranges.Max[2]);
  }
  // The tripod grows as the window zooms in, its left edge moving left.
  EXPECT_GT(r.Clamped[0].Count, 0);
  EXPECT_LT(r.Clamped[0].Value, ranges.Min[0]);
  EXPECT_EQ(r.Clamped[1].Count, 0);
  EXPECT_GT(r.Clamped[2].Count, 0);
  EXPECT_EQ(r.Clamped[3].Count, 0);
  const SequenceRecord& last = r.Steps.back();
  EXPECT_EQ(last.StartX, ranges.Min[0]);
  EXPECT_GT(last.Height, key.Height + 2);
}

// How many steps a track writes: before the first key counted back from it, from each
// key up to the next, from the last to the end; the smallest --every that fits.
TEST(Track, CountsItsSteps) {
  auto keys = [](std::initializer_list<int32_t> frames) {
    std::vector<SequenceRecord> out;
    for (const int32_t f : frames) out.push_back({f, 0, 0, 200, 120, 0, 0, 1});
    return out;
  };
  struct Case {
    std::vector<SequenceRecord> Keys;
    int32_t First, Last;
    int64_t Every, Count;
  };
  const Case cases[] = {
      {keys({0}), 0, 9999, 1, 10000},
      {keys({0}), 0, 10000, 1, 10001},
      {keys({5000}), 0, 9999, 1, 10000},
      {keys({12}), 10, 40, 5, 6},  // 12 17 22 27 32 37, and 10 is not 12 - 5k
      {keys({12}), 2, 40, 5, 8},   // and 7 and 2
      {keys({0, 3, 10}), 0, 19, 4, 1 + 2 + 3},
      {keys({0, 1, 2}), 0, 2, 7, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrackStepCount(c.Keys, c.First, c.Last, c.Every), c.Count)
        << c.Keys.front().Frame << " " << c.First << ":" << c.Last << " every " << c.Every;
  }
  EXPECT_EQ(SmallestTrackEvery(keys({0}), 0, 9999, 10000), 1);
  EXPECT_EQ(SmallestTrackEvery(keys({0}), 0, 10000, 10000), 2);
  EXPECT_EQ(DescribeRuns({{3, 3}}), "3");
  EXPECT_EQ(DescribeRuns({{3, 9}, {20, 21}, {40, 40}}), "3 to 9, 20 to 21 and 40");
}

}  // namespace
}  // namespace tools
