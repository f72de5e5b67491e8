// Kdenlive's Analyse button on the Tolvane effect: its filter job renders the clip through
// a copy of the filter with "analyse" set and every parameter but the job's key, and reads
// the copy's "results" back into the effect. While analysing, the filter hands the frames
// it is given, as YUV4MPEG2, to `tolvane sequence track` running as a child process, with
// the user's keyframes of the rectangle as its keys; when the clip's last frame has passed
// it reads the child's steps back into keyframes of the rectangle, one every "track-every"
// frames where the tracker placed the rectangle (the user's keyframes as they were, none
// where the tracker lost it). The tracker follows the picture both ways from each key,
// finds it again after a loss and follows its size. Frames pass unchanged meanwhile. The
// key cannot be "rect" itself: Kdenlive leaves the key out of the job's parameters, and
// while the key holds a value its button resets it instead.
#pragma once

#include <framework/mlt.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "mlt/ToolProcess.h"

namespace tolvane_mlt {

struct AnalysisClip {
  std::string Keys;  // the rectangle's text as the user keyed it
  int Length = 0;    // frames of the filter; 0 unknown: the stream ends when the filter closes
  int RateNum = 25;  // the profile's frame rate
  int RateDen = 1;
  int ProfileWidth = 0;  // the pixels the rectangle is given in
  int ProfileHeight = 0;
  int Every = 1;  // frames between keyframes
};

// One tracked rectangle, in the profile's pixels.
struct AnalysedBox {
  double X = 0;
  double Y = 0;
  double Width = 0;
  double Height = 0;
};

class Analysis {
 public:
  explicit Analysis(const AnalysisClip& clip);
  ~Analysis();
  Analysis(const Analysis&) = delete;
  Analysis& operator=(const Analysis&) = delete;

  // One frame at the filter's position `position`, as MLT gave it (RGBA or 4:2:2).
  void Frame(int position, const uint8_t* image, mlt_image_format format, int width, int height);
  // Whether the tracker's result has been read (the clip's last frame passed, or the
  // stream ended early).
  bool Done() const { return done_; }
  // Ends the stream where it is and reads the tracker's result, once.
  void Finish();
  // True when the tracker gave steps: then Text() holds the keyframes.
  bool Tracked() const { return tracked_; }
  // The user's keys with the tracked ones, as an animated rectangle.
  std::string Text() const;
  // What was tracked and where the tracker lost the picture, or why nothing was, one line.
  std::string Report() const;

 private:
  void Start(int position, mlt_image_format format, int width, int height);
  bool Send(const uint8_t* image, mlt_image_format format);
  void Read(const ToolOutcome& outcome);

  AnalysisClip clip_;
  mlt_animation keys_;
  bool percent_;
  std::set<int> userKeys_;
  std::map<int, AnalysedBox> boxes_;  // the tracked keyframes, by the filter's frame
  ToolProcess child_;
  ToolLocation tool_;
  bool started_ = false;
  bool done_ = false;
  bool tracked_ = false;
  bool chroma422_ = false;  // the stream's layout: 4:2:2, else 4:4:4
  int base_ = 0;            // the filter's frame of the stream's first frame
  int last_ = -1;
  int width_ = 0;
  int height_ = 0;
  double scaleX_ = 1;  // frame pixels per rectangle unit
  double scaleY_ = 1;
  std::string problem_;
  std::string said_;  // what the tracker said of its work
  std::vector<uint8_t> buffer_;
};

}  // namespace tolvane_mlt
