// Following the picture inside a rectangle from one frame to the next, on the frames'
// luma, with OpenCV. The tracker says on every frame how well the content it found
// matches the content at the key (zero-mean normalised correlation, 1 for the same
// picture up to brightness and contrast), so the caller can stop where it stops trusting
// it. Native builds only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "plugin/WorkingMemory.h"
#include "tools/sequence/SequenceTools.h"

namespace tools {

// One 8-bit luma plane; `Stride` bytes from one row to the next.
struct LumaView {
  int32_t Width = 0;
  int32_t Height = 0;
  int64_t Stride = 0;
  const uint8_t* Pixels = nullptr;
};

struct TrackBox {
  int32_t X = 0;  // left column
  int32_t Y = 0;  // top row
  int32_t Width = 0;
  int32_t Height = 0;
};

// How the position is found on each frame.
//   Match: normalised correlation of the key's content over a window around the position
//          predicted from the last two frames, coarse on a half-size picture, then at full
//          size, refined to a fraction of a pixel by a parabola through the peak;
//   Flow:  pyramidal Lucas-Kanade optical flow of corner points from the key frame to
//          each frame (so errors do not add up), the median of their displacements;
//   Csrt, Kcf: OpenCV's correlation-filter trackers (contrib), for comparison.
enum class TrackMethod { Match, Flow, Csrt, Kcf };
const char* TrackMethodName(TrackMethod method);

struct TrackPoint {
  double X = 0;  // the rectangle's left column and top row, in pixels, fractional
  double Y = 0;
  double Match = 0;  // correlation with the key's content at the rounded position, -1 to 1
};

class Tracker {
 public:
  // Takes the content of `box` (which must lie inside the frame) from the key frame.
  // Throws std::invalid_argument when it does not.
  Tracker(const LumaView& key, const TrackBox& box, TrackMethod method = TrackMethod::Match);
  ~Tracker();
  Tracker(const Tracker&) = delete;
  Tracker& operator=(const Tracker&) = delete;

  // The rectangle's position on the next frame (same size as the key frame's) and how
  // well its content matches the key's there. The position stays inside the frame.
  TrackPoint Next(const LumaView& frame);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// What to track: each key's rectangle from its frame up to the next key's frame (the
// last key's to `Last`), a step every `Every` frames from each key on, as long as the
// match stays at or above `MinMatch`.
struct TrackRequest {
  std::vector<SequenceRecord> Keys;  // ascending frames, none below 0
  int32_t Last = INT32_MAX;
  int64_t Every = 1;
  double MinMatch = 0.6;
  TrackMethod Method = TrackMethod::Match;
};

// Steps whose position had to be clamped into a trackbar's range.
struct ClampNote {
  int64_t Count = 0;
  int32_t Frame = 0;  // the first such step's frame
  int32_t Value = 0;  // its position before clamping
};

struct TrackResult {
  std::vector<SequenceRecord> Steps;
  int32_t First = -1;  // the first key's frame
  int32_t Last = -1;   // the last frame tracked and trusted
  int32_t Frames = 0;  // frames read
  bool Lost = false;
  int32_t LostFrame = -1;
  double LostMatch = 0;
  double LowestMatch = 1;  // the lowest match trusted
  size_t KeysUsed = 0;
  ClampNote Clamped[2];  // start-x, start-y
};

// Frame after frame from frame 0 on: fills `view` and returns true, or false at the end.
using FrameSource = std::function<bool(LumaView& view)>;

// Follows the keys' rectangles through the frames. The key's own step keeps its values
// (its position clamped as any other); every other step takes the key's values with the
// position moved as the content moved. Stops at the first frame whose match falls below
// the minimum (Lost). Throws std::runtime_error when a key's rectangle starts outside
// the frame or too little of it lies inside, or when the video ends before the first key.
TrackResult TrackFrames(const FrameSource& next, const TrackRequest& request,
                        const TrackRanges& ranges);

// How many steps tracking `keys` up to frame `last` every `every` frames writes, and the
// smallest `every` for which that is at most `limit`.
int64_t TrackStepCount(const std::vector<SequenceRecord>& keys, int32_t last, int64_t every);
int64_t SmallestTrackEvery(const std::vector<SequenceRecord>& keys, int32_t last, int64_t limit);

}  // namespace tools
