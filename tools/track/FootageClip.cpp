// Clips seen through a moving window on a real recording; see FootageClip.h.
#include "tools/track/FootageClip.h"

#include <cmath>
#include <filesystem>
#include <numbers>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <stdexcept>

namespace tools {

namespace {

// The recording's size and the window's centre at the first frame.
constexpr double SourceCentreX = 384;
constexpr double SourceCentreY = 288;

// 0 at t = 0, rising to 1 at t = period / 4, back to 0, down to -1 and back: a triangle
// wave, so that the window moves at a constant speed.
double Triangle(double t, double period) {
  const double phase = std::fmod(t / period + 0.25, 1.0);
  return phase < 0.5 ? 4 * phase - 1 : 3 - 4 * phase;
}

}  // namespace

const char* FootagePathName(FootagePath path) {
  switch (path) {
    case FootagePath::Pan:
      return "pan";
    case FootagePath::Fast:
      return "fast";
    case FootagePath::Zoom:
      return "zoom";
    case FootagePath::Turn:
      return "turn";
  }
  return "?";
}

const std::vector<FootagePatch>& FootagePatches() {
  static const std::vector<FootagePatch> patches = {
      {"sign", {396, 192, 56, 56}},     // the assembly-point sign on its post: plain
      {"cones", {158, 164, 150, 52}},   // cones and tape at the window's left edge
      {"road", {340, 236, 140, 100}},   // the road by the lamp post, pedestrians crossing
      {"stone", {150, 232, 140, 80}},   // grass and a stone where people stand and pass
      {"tripod", {452, 332, 90, 120}},  // the tripod on the grass, near the bottom edge
  };
  return patches;
}

FootageClip::FootageClip(const std::string& recording, FootagePath path, int32_t start,
                         int32_t frames, int32_t width, int32_t height)
    : path_(path), width_(width), height_(height), count_(frames) {
  cv::VideoCapture video(recording, cv::CAP_FFMPEG);
  if (!video.isOpened()) throw std::runtime_error("cannot read the recording " + recording);
  cv::Mat bgr;
  for (int32_t n = 0; n < start; ++n) {
    if (!video.grab())
      throw std::runtime_error(recording + " ends before frame " + std::to_string(start));
  }
  for (int32_t n = 0; n < frames; ++n) {
    if (!video.read(bgr)) throw std::runtime_error(recording + " ends before the clip does");
    const Window w = WindowAt(n);
    // Clip pixel -> recording pixel: the window's centre, turned and scaled.
    const double c = std::cos(w.Turn) * w.Zoom, s = std::sin(w.Turn) * w.Zoom;
    const double ox = width / 2.0, oy = height / 2.0;
    const cv::Matx23d toSource(c, -s, w.CentreX - c * ox + s * oy, s, c,
                               w.CentreY - s * ox - c * oy);
    cv::Mat seen;
    cv::warpAffine(bgr, seen, toSource, cv::Size(width, height),
                   cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_REPLICATE);
    cv::Mat rgb;
    cv::cvtColor(seen, rgb, cv::COLOR_BGR2RGB);
    Picture p;
    p.Width = width;
    p.Height = height;
    p.Channels = 3;
    p.Pixels.assign(rgb.data, rgb.data + static_cast<size_t>(width) * height * 3);
    frames_.push_back(std::move(p));
  }
}

FootageClip::Window FootageClip::WindowAt(int32_t n) const {
  const double t = n;
  const double pi = std::numbers::pi;
  switch (path_) {
    case FootagePath::Pan:  // about 5 pixels a frame on an ellipse
      return {SourceCentreX + 110 * std::sin(2 * pi * t / 140),
              SourceCentreY + 40 * (1 - std::cos(2 * pi * t / 140)), 1, 0};
    case FootagePath::Fast:  // 9 pixels a frame across, 3 up and down
      return {SourceCentreX + 126 * Triangle(t, 56), SourceCentreY + 60 * Triangle(t, 80), 1, 0};
    case FootagePath::Zoom:  // the window from 1.2 to 0.9 of the clip's size and back
      return {SourceCentreX + 20 * std::sin(2 * pi * t / 100), SourceCentreY,
              1.05 + 0.15 * std::cos(2 * pi * t / 120), 0};
    case FootagePath::Turn:  // turning to 20 degrees and back, drifting a little
      return {SourceCentreX + 15 * std::sin(2 * pi * t / 90), SourceCentreY, 1,
              20 * pi / 180 * (0.5 - 0.5 * std::cos(2 * pi * t / 120))};
  }
  return {SourceCentreX, SourceCentreY, 1, 0};
}

FootageBox FootageClip::Truth(const FootageBox& box, int32_t n) const {
  const Window w = WindowAt(n);
  // Recording pixel -> clip pixel, the inverse of the window's mapping.
  const double dx = box.CentreX() - w.CentreX, dy = box.CentreY() - w.CentreY;
  const double c = std::cos(w.Turn) / w.Zoom, s = std::sin(w.Turn) / w.Zoom;
  const double x = c * dx + s * dy + width_ / 2.0, y = -s * dx + c * dy + height_ / 2.0;
  const double bw = box.Width / w.Zoom, bh = box.Height / w.Zoom;
  return {x - bw / 2, y - bh / 2, bw, bh};
}

std::string InstalledRecordingPath() { return InstalledSamplePath("vtest.avi"); }

std::string InstalledSamplePath(const std::string& name) {
  const std::string path = "/usr/share/doc/opencv-doc/examples/data/" + name;
  std::error_code error;
  return std::filesystem::is_regular_file(path, error) ? path : "";
}

VideoLuma ReadVideoLuma(const std::string& path, int32_t frames) {
  cv::VideoCapture video(path, cv::CAP_FFMPEG);
  if (!video.isOpened()) throw std::runtime_error("cannot read the video " + path);
  VideoLuma out;
  cv::Mat bgr, grey;
  while ((frames <= 0 || static_cast<int32_t>(out.Frames.size()) < frames) && video.read(bgr)) {
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    out.Width = grey.cols;
    out.Height = grey.rows;
    out.Frames.emplace_back(grey.data, grey.data + grey.total());
  }
  return out;
}

}  // namespace tools
