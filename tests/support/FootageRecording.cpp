// The footage clips of the tests and the benchmark, and the luma of sample videos, read with
// OpenCV's video reading (see FootageClip.h): test support, so that the tool does not load
// what that reading pulls in.
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <stdexcept>

#include "tools/track/FootageClip.h"

namespace tools {

namespace {

// The recording's frames through cv::VideoCapture, as RGB.
class OpenCvRecording {
 public:
  explicit OpenCvRecording(const std::string& recording) : video_(recording, cv::CAP_FFMPEG) {
    if (!video_.isOpened()) throw std::runtime_error("cannot read the recording " + recording);
  }
  bool Next(Picture& rgb) {
    if (!video_.read(bgr_)) return false;
    cv::Mat converted;
    cv::cvtColor(bgr_, converted, cv::COLOR_BGR2RGB);
    rgb.Width = converted.cols;
    rgb.Height = converted.rows;
    rgb.Channels = 3;
    rgb.Grey = false;
    rgb.Pixels.assign(converted.data, converted.data + static_cast<size_t>(converted.total()) * 3);
    return true;
  }

 private:
  cv::VideoCapture video_;
  cv::Mat bgr_;
};

}  // namespace

FootageClip::FootageClip(const std::string& recording, FootagePath path, int32_t start,
                         int32_t frames, int32_t width, int32_t height)
    : FootageClip([reader = std::make_shared<OpenCvRecording>(recording)](
                      Picture& rgb) { return reader->Next(rgb); },
                  recording, path, start, frames, width, height) {}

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
