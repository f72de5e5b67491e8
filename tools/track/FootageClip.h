// Clips with an exactly known motion made from a real recording: a static-camera video of
// people walking across a campus (OpenCV's vtest.avi, which opencv-doc installs), seen
// through a window that pans, pans fast, zooms or turns along a known path. A patch of the
// scene stays where it is in the recording, so where it appears in the clip, and at what
// size, is known on every frame, while the pedestrians, the recording's noise and its
// compression are real. Native builds only (OpenCV reads the recording).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/video/Picture.h"

namespace tools {

enum class FootagePath { Pan, Fast, Zoom, Turn };
const char* FootagePathName(FootagePath path);

// A rectangle in the recording's or the clip's pixels, fractional.
struct FootageBox {
  double X = 0, Y = 0, Width = 0, Height = 0;
  double CentreX() const { return X + Width / 2; }
  double CentreY() const { return Y + Height / 2; }
};

// A patch of the recording worth following, and what happens to it.
struct FootagePatch {
  const char* Name;
  FootageBox Box;  // in the recording's pixels (768 x 576)
};
// Five patches: plain, at the frame's edge, and under or beside passing pedestrians.
const std::vector<FootagePatch>& FootagePatches();

class FootageClip {
 public:
  // `frames` frames of the recording from `start` on, seen along `path`, `width` x
  // `height`. Throws std::runtime_error when the recording cannot be read.
  FootageClip(const std::string& recording, FootagePath path, int32_t start, int32_t frames,
              int32_t width = 480, int32_t height = 360);

  int32_t Frames() const { return static_cast<int32_t>(frames_.size()); }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  // Frame `n` as RGB.
  const Picture& Frame(int32_t n) const { return frames_[static_cast<size_t>(n)]; }
  // Where `box` of the recording is in frame `n` (the bounding box of its turned shape's
  // centre and its scaled size).
  FootageBox Truth(const FootageBox& box, int32_t n) const;

 private:
  struct Window {
    double CentreX, CentreY, Zoom, Turn;  // Turn in radians
  };
  Window WindowAt(int32_t n) const;
  FootagePath path_;
  int32_t width_, height_, count_;
  std::vector<Picture> frames_;
};

// The recording opencv-doc installs; empty when it is missing.
std::string InstalledRecordingPath();
// Another of opencv-doc's sample videos (Megamind.avi, tree.avi, ...); empty when missing.
std::string InstalledSamplePath(const std::string& name);

// The luma of a video's frames as OpenCV reads them (BT.601, 0 to 255), the first `frames`
// of them (all for 0). Throws std::runtime_error when the video cannot be read.
struct VideoLuma {
  int32_t Width = 0, Height = 0;
  std::vector<std::vector<uint8_t>> Frames;
};
VideoLuma ReadVideoLuma(const std::string& path, int32_t frames = 0);

}  // namespace tools
