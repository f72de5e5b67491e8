// Following the picture inside a rectangle through a video, on the frames' luma, with
// OpenCV. Many corner points of the key's rectangle are followed by pyramidal
// Lucas-Kanade flow from frame to frame, which predicts where the content went; the frame
// is then warped back onto the key and the key's own points are found in it again, and a
// similarity transform (shift, scale, turn) is fitted to them by RANSAC, so errors do not
// add up and passers-by in front of the content are outvoted. The share of the key's
// visible points that agree is the confidence; below the minimum the frame is not placed,
// and the following frames are searched for the key's content (normalised correlation
// over the whole frame) until it is found again.
//
// Every decision rests on flow, correlation and least squares (no exp, log or cos), so
// the same clip gives the same steps wherever OpenCV computes those the same. Native and
// Windows builds alike.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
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

// Where the key's rectangle is on a frame: its centre, its size (the key's, scaled as the
// content grew or shrank), and how sure the tracker is.
struct TrackPoint {
  bool Placed = false;
  double CentreX = 0;  // pixels, fractional
  double CentreY = 0;
  double Width = 0;
  double Height = 0;
  double Confidence = 0;  // the share of the key's visible points that agree, 0 to 1
};

// The least part of a key's rectangle inside the frame that can be followed.
inline constexpr int32_t MinimumInside = 16;
// The confidence below which a frame is not placed unless the caller asks otherwise.
inline constexpr double DefaultMinConfidence = 0.08;

class Tracker {
 public:
  // Takes the content of `box` from the key frame. The box may reach past the frame's
  // edges; at least MinimumInside x MinimumInside of it must lie inside and hold some
  // detail, else std::invalid_argument with a one-line reason.
  Tracker(const LumaView& key, const TrackBox& box, double minConfidence = DefaultMinConfidence);
  ~Tracker();
  Tracker(const Tracker&) = delete;
  Tracker& operator=(const Tracker&) = delete;

  // The rectangle on the next frame (same size as the key frame), in the order the frames
  // are handed over (forwards or backwards). A frame that is not placed leaves the tracker
  // searching the following frames for the key's content.
  TrackPoint Next(const LumaView& frame);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// What to track: every frame from `First` to `Last` (or the video's end), from each key
// forwards and backwards to meet its neighbours, a step every `Every` frames counted from
// the nearest key before (from the first key backwards before it).
struct TrackRequest {
  std::vector<SequenceRecord> Keys;  // ascending frames within First..Last
  int32_t First = 0;
  int32_t Last = INT32_MAX;
  int64_t Every = 1;
  double MinConfidence = DefaultMinConfidence;
  bool FixedSize = false;  // keep each key's width and height
  int32_t MaxBridge = 10;  // the longest run of unplaced frames bridged between two placed
  // Bytes of the frames kept for tracking backwards (up to the last key) held in memory;
  // the rest go to a temporary file.
  int64_t MemoryBudget = int64_t{256} << 20;
};

// Steps whose value had to be clamped into a trackbar's range.
struct ClampNote {
  int64_t Count = 0;
  int32_t Frame = 0;  // the first such step's frame
  int32_t Value = 0;  // its value before clamping
};

// A run of frames, both ends included.
struct FrameRun {
  int32_t From = 0;
  int32_t To = 0;
};

struct TrackResult {
  std::vector<SequenceRecord> Steps;  // ascending frames, a step at each key
  int32_t First = -1;                 // the first and last frame tracked
  int32_t Last = -1;
  int32_t Frames = 0;              // frames read
  int64_t Spooled = 0;             // frames kept in the temporary file
  std::vector<FrameRun> Bridged;   // interpolated between the placed frames either side
  std::vector<FrameRun> Unplaced;  // never placed: no step there, the step before holds
  double LowestConfidence = 1;     // of the frames placed by tracking
  ClampNote Clamped[4];            // start-x, start-y, width, height
};

// Frame after frame from frame 0 on: fills `view` and returns true, or false at the end.
using FrameSource = std::function<bool(LumaView& view)>;
// Told after each frame tracked: how many are done, and the confidence of the last.
using TrackProgress = std::function<void(int64_t done, double confidence)>;

// Follows the keys' rectangles through the frames. The step at each key is the key
// exactly; every other step takes the values of the key before it (of the first key for
// frames before that) with the rectangle moved and sized as the content was (clamped into
// the trackbar ranges). Frames between two keys are tracked from both and the two blended,
// each weighted by its nearness to its key. Throws std::runtime_error when a key's
// rectangle cannot be followed or the video ends before the first key.
TrackResult TrackFrames(const FrameSource& next, const TrackRequest& request,
                        const TrackRanges& ranges, const TrackProgress& progress = {});

// How many steps tracking `keys` over `first`..`last` every `every` frames writes at most,
// and the smallest `every` for which that is at most `limit`.
int64_t TrackStepCount(const std::vector<SequenceRecord>& keys, int32_t first, int32_t last,
                       int64_t every);
int64_t SmallestTrackEvery(const std::vector<SequenceRecord>& keys, int32_t first, int32_t last,
                           int64_t limit);

// "3", "3 to 9", "3 to 9, 20 to 21 and 40": runs of frames for a message.
std::string DescribeRuns(const std::vector<FrameRun>& runs);

}  // namespace tools
