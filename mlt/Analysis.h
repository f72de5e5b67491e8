// Kdenlive's Analyse button on the Tolvane effect: its filter job renders the clip through
// a copy of the filter with "analyse" set and every parameter but the job's key, and reads
// the copy's "results" back into the effect. While analysing, the filter follows the
// picture inside its rectangle with the tracker of `tolvane sequence track`, from each of
// the user's keyframes on, and writes a keyframe every "track-every" frames while it
// trusts the match; the user's keyframes stay as they were. Frames pass unchanged
// meanwhile. The key cannot be "rect" itself: Kdenlive leaves the key out of the job's
// parameters, and while the key holds a value its button resets it instead.
#pragma once

#include <framework/mlt.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tools/track/Track.h"

namespace tolvane_mlt {

class Analysis {
 public:
  // `keys`: the rectangle's text as the user keyed it; `every`: frames between keyframes.
  Analysis(const std::string& keys, int length, double fps, int every);
  ~Analysis();
  Analysis(const Analysis&) = delete;
  Analysis& operator=(const Analysis&) = delete;

  // One RGBA frame at the filter's position `position`. True when a keyframe was added.
  bool Frame(int position, const uint8_t* rgba, int width, int height);
  // The user's keys with the tracked ones, as an animated rectangle.
  std::string Text() const;
  // What was tracked and where the tracker stopped trusting the picture, one line.
  std::string Report() const;

 private:
  // The user's rectangle at `position`, in pixels.
  tools::TrackBox UserBox(int position) const;

  mlt_animation keys_;
  bool percent_;
  std::set<int> userKeys_;
  std::map<int, tools::TrackBox> tracked_;
  std::unique_ptr<tools::Tracker> tracker_;
  tools::TrackBox box_;
  int every_;
  int keyFrame_ = -1;
  int last_ = -1;
  int lostFrame_ = -1;
  double lostMatch_ = 0;
  double lowest_ = 1;
  std::string problem_;
  std::vector<uint8_t> luma_;
};

}  // namespace tolvane_mlt
