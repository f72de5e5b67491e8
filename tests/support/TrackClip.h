// Clips with a known motion, to measure the tracker against and to show it: a textured
// object moving on a known path over a background that moves another way, with noise
// and brightness flicker, and, if asked, a cover that slides over the object. Native
// builds only (OpenCV).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tools/track/Track.h"
#include "tools/video/Picture.h"

namespace tools {

struct ClipSpec {
  int32_t Width = 1280;
  int32_t Height = 720;
  int32_t ObjectWidth = 320;  // the object's size on the frame
  int32_t ObjectHeight = 240;
  uint32_t Seed = 1;
  double Noise = 6;        // standard deviation of the noise, in 8-bit levels
  double Flicker = 0.12;   // brightness swings by this fraction up and down
  int32_t CoverFrom = -1;  // the frame at which a cover starts sliding in; -1 for none
  double CoverSpeed = 6;   // pixels a frame the cover moves over the object
};

class TrackClip {
 public:
  // `photo`: the picture the object and the background are cut from (RGB, at least
  // 128 x 128). Throws std::invalid_argument for a smaller one.
  TrackClip(const Picture& photo, const ClipSpec& spec);
  ~TrackClip();
  TrackClip(const TrackClip&) = delete;
  TrackClip& operator=(const TrackClip&) = delete;

  const ClipSpec& Spec() const;
  // Frame `n` (RGB, 3 channels). The same `n` always gives the same picture.
  Picture Frame(int32_t n) const;
  // The object's top-left corner at frame `n`, in pixels, fractional.
  double ObjectX(int32_t n) const;
  double ObjectY(int32_t n) const;
  // A `width` x `height` rectangle centred on the object at frame `n`, rounded.
  TrackBox BoxOnObject(int32_t n, int32_t width, int32_t height) const;
  // The first frame at which the cover reaches `box` as it moves with the object from
  // frame `key` on, and the first at which it hides `fraction` of it; -1 without a cover.
  int32_t CoverReaches(const TrackBox& box, int32_t key, double fraction) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The photo the tests and the benchmark cut their clips from: a portrait that
// python-matplotlib-data installs (scripts/bootstrap). Empty when it is missing.
std::string InstalledPhotoPath();
// Reads a JPEG or PNG picture as RGB; throws std::runtime_error with a one-line reason.
Picture ReadPhoto(const std::string& path);

// The BT.601 luma of an RGB picture, 0 to 255 (a YUV4MPEG2 stream of it holds the same
// in studio range, which the tracker's normalised correlation does not see).
std::vector<uint8_t> LumaOf(const Picture& picture);

// A YUV4MPEG2 4:2:0 header line (with its line feed) and one frame of it, through the
// host's conversions, as `tolvane render` writes video.
std::string Y4mHeaderFor(int32_t width, int32_t height);
std::string Y4mFrameOf(const Picture& picture);

}  // namespace tools
