// Clips with a known motion; see TrackClip.h.
#include "tests/support/TrackClip.h"

#include <cmath>
#include <filesystem>
#include <numbers>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "host/VideoConvert.h"

namespace tools {

namespace {

constexpr double Tau = 2 * std::numbers::pi;

// The header shares the picture's memory, so the picture must outlive it. Frame and ReadPhoto also
// use it as an output: OpenCV writes in place as long as size and type already match.
cv::Mat MatOf(const Picture& p) {
  return cv::Mat(p.Height, p.Width, CV_8UC3, const_cast<uint8_t*>(p.Pixels.data()));
}

// Pastes `layer` onto `frame` with its top-left corner at the fractional position (x, y),
// bilinear, clipped to the frame.
void PasteAt(cv::Mat& frame, const cv::Mat& layer, double x, double y) {
  // The area is a pixel or so wider than the layer on each side, leaving room for the partly
  // covered edge: at x = 10.4 it starts at column 9.
  const int left = static_cast<int>(std::floor(x)) - 1;
  const int top = static_cast<int>(std::floor(y)) - 1;
  const cv::Rect area =
      cv::Rect(left, top, layer.cols + 3, layer.rows + 3) & cv::Rect(0, 0, frame.cols, frame.rows);
  if (area.empty()) return;
  // The shift is relative to the clipped area, so a layer hanging over the left edge at x = -3.5
  // still moves by -3.5 from column 0.
  const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, x - area.x, 0, 1, y - area.y);
  cv::Mat moved, cover;
  cv::warpAffine(layer, moved, shift, area.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
  // Warping a sheet of ones the same way gives each pixel's share of layer, fractional along the
  // edges.
  cv::warpAffine(cv::Mat(layer.size(), CV_32FC1, cv::Scalar(1)), cover, shift, area.size(),
                 cv::INTER_LINEAR, cv::BORDER_CONSTANT);
  cv::Mat target = frame(area);
  for (int r = 0; r < area.height; ++r) {
    for (int c = 0; c < area.width; ++c) {
      const float a = cover.at<float>(r, c);
      if (a <= 0) continue;
      cv::Vec3b& to = target.at<cv::Vec3b>(r, c);
      const cv::Vec3b from = moved.at<cv::Vec3b>(r, c);
      for (int k = 0; k < 3; ++k) {
        // The warp against a black border has already scaled `from` by the coverage, so only the
        // background is weighted. With a = 0.25, layer 200 over background 100 gives 50 + 0.75 *
        // 100 = 125.
        to[k] = cv::saturate_cast<uint8_t>(from[k] + (1 - a) * to[k]);
      }
    }
  }
}

}  // namespace

// Filled by the constructor and only read afterwards; Frame copies whatever it has to alter.
struct TrackClip::State {
  ClipSpec Spec;
  cv::Mat Background;  // the photo mirrored and enlarged
  cv::Mat Object;      // the middle of the photo at the object's size
  cv::Mat Cover;       // the photo's upper left corner at the object's size
  cv::Mat Grain;       // noise larger than a frame; each frame takes its own part
};

// Pixels of noise each way beyond the frame, so that frames can take parts of it.
constexpr int GrainMargin = 64;

TrackClip::TrackClip(const Picture& photo, const ClipSpec& spec)
    : state_(std::make_unique<State>()) {
  if (photo.Width < 128 || photo.Height < 128 || photo.Channels != 3) {
    throw std::invalid_argument("the clip needs an RGB photo of at least 128 x 128");
  }
  State& s = *state_;
  s.Spec = spec;
  const cv::Mat source = MatOf(photo);
  cv::Mat mirrored;
  cv::flip(source, mirrored, 1);
  // At least twice the photo, and 1.2 times what covers the frame: a 512 x 600 photo for a 1280 x
  // 720 clip grows by 1.2 * 2.5 = 3.
  const double enlarge =
      std::max(2.0, 1.2 * std::max(static_cast<double>(spec.Width) / photo.Width,
                                   static_cast<double>(spec.Height) / photo.Height));
  cv::resize(mirrored, s.Background, cv::Size(), enlarge, enlarge, cv::INTER_CUBIC);
  const cv::Rect middle(photo.Width * 28 / 100, photo.Height * 20 / 100, photo.Width * 48 / 100,
                        photo.Height * 35 / 100);
  cv::resize(source(middle), s.Object, cv::Size(spec.ObjectWidth, spec.ObjectHeight), 0, 0,
             cv::INTER_AREA);
  const cv::Rect corner(0, 0, photo.Width / 3, photo.Height / 3);
  cv::resize(source(corner), s.Cover, cv::Size(spec.ObjectWidth, spec.ObjectHeight), 0, 0,
             cv::INTER_AREA);
  // Signed samples, since the noise is centred on zero.
  s.Grain.create(spec.Height + GrainMargin, spec.Width + GrainMargin, CV_16SC3);
  cv::RNG random(0x9E3779B9u * spec.Seed);
  random.fill(s.Grain, cv::RNG::NORMAL, cv::Scalar::all(0), cv::Scalar::all(spec.Noise));
}

TrackClip::~TrackClip() = default;

const ClipSpec& TrackClip::Spec() const { return state_->Spec; }

// Swings about the centred position by 0.6 of the free margin, so an object no wider than the
// frame stays inside. Width 640 and object 160 give 240 +- 144, that is 96 to 384, over 160
// frames.
double TrackClip::ObjectX(int32_t n) const {
  const ClipSpec& s = state_->Spec;
  const double middle = (s.Width - s.ObjectWidth) / 2.0;
  return middle + 0.6 * middle * std::sin(Tau * n / 160.0);
}

// The different period and the phase keep the path from being a straight line; both axes repeat
// together only after 1760 frames.
double TrackClip::ObjectY(int32_t n) const {
  const ClipSpec& s = state_->Spec;
  const double middle = (s.Height - s.ObjectHeight) / 2.0;
  return middle + 0.6 * middle * std::sin(Tau * n / 110.0 + 0.7);
}

// Centres the box on the object, rounded to whole pixels while the object itself moves by
// fractions. The box is not clipped to the frame.
TrackBox TrackClip::BoxOnObject(int32_t n, int32_t width, int32_t height) const {
  const ClipSpec& s = state_->Spec;
  return {static_cast<int32_t>(std::lround(ObjectX(n) + (s.ObjectWidth - width) / 2.0)),
          static_cast<int32_t>(std::lround(ObjectY(n) + (s.ObjectHeight - height) / 2.0)), width,
          height};
}

// First frame at which the cover hides the given fraction of a box that travels with the object
// from frame `key`, or -1 without a cover. With object width 100, speed 2, CoverFrom 50 and a box
// 60 wide ending at column 80, half is hidden once the edge reaches 50, at frame 75. The search
// relies on a positive CoverSpeed and a fraction of at most 1.
int32_t TrackClip::CoverReaches(const TrackBox& box, int32_t key, double fraction) const {
  const ClipSpec& s = state_->Spec;
  if (s.CoverFrom < 0) return -1;
  const double right = box.X - ObjectX(key) + box.Width;  // in the object's columns
  for (int32_t n = s.CoverFrom;; ++n) {
    const double edge = s.ObjectWidth - s.CoverSpeed * (n - s.CoverFrom);
    const double hidden = std::clamp(right - edge, 0.0, static_cast<double>(box.Width));
    // A fraction of zero asks for the first contact; a plain >= would already hold with nothing
    // hidden.
    if (fraction <= 0 ? hidden > 0 : hidden >= fraction * box.Width) return n;
  }
}

// Depends only on the state and n, so frames can be asked for in any order. The cover goes into
// the object before pasting, so it moves with it; flicker and noise come last and affect
// everything.
Picture TrackClip::Frame(int32_t n) const {
  const State& s = *state_;
  Picture out;
  out.Width = s.Spec.Width;
  out.Height = s.Spec.Height;
  out.Channels = 3;
  out.Pixels.resize(static_cast<size_t>(out.Width) * out.Height * 3);
  cv::Mat frame = MatOf(out);
  // The background drifts left and down with a wobble of its own.
  const double bx = -3.1 * n + 25 * std::sin(Tau * n / 70.0) - s.Background.cols / 4.0;
  const double by = 1.3 * n + 20 * std::cos(Tau * n / 95.0) - s.Background.rows / 4.0;
  const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, bx, 0, 1, by);
  // Reflection fills the frame once the drift runs past the enlarged photo's edge.
  cv::warpAffine(s.Background, frame, shift, frame.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
  cv::Mat object = s.Object.clone();
  if (s.Spec.CoverFrom >= 0 && n >= s.Spec.CoverFrom) {
    // The cover's left edge, in object columns, moves in from the right. At width 100 and speed 2,
    // 30 frames on, it is 40: columns 40 to 99 take the cover's columns 0 to 59. Below zero it is
    // held at 0, hiding the whole object.
    const int edge = static_cast<int>(
        std::lround(s.Spec.ObjectWidth - s.Spec.CoverSpeed * (n - s.Spec.CoverFrom)));
    if (edge < object.cols) {
      const cv::Rect hidden(std::max(edge, 0), 0, object.cols - std::max(edge, 0), object.rows);
      s.Cover(cv::Rect(0, 0, hidden.width, hidden.height)).copyTo(object(hidden));
    }
  }
  PasteAt(frame, object, ObjectX(n), ObjectY(n));
  // Brightness and contrast flicker, then noise, different on every frame.
  const double gain = 1 + s.Spec.Flicker * std::sin(Tau * n / 9.3);
  const double lift = 60 * s.Spec.Flicker * std::sin(Tau * n / 13.7 + 1);
  // A generator seeded afresh for each frame; the offsets run from 0 to 63, so the cut always fits
  // within the grain's margin.
  cv::RNG random(0x85EBCA6Bu * s.Spec.Seed + static_cast<uint32_t>(n));
  const cv::Mat grain = s.Grain(cv::Rect(random.uniform(0, GrainMargin),
                                         random.uniform(0, GrainMargin), frame.cols, frame.rows));
  cv::Mat bright;
  // Sixteen bits keep values beyond 0 to 255 until the noise is added: 275 with grain -30 ends as
  // 245, where clamping first would give 225. The last conversion clamps and writes into `out`.
  frame.convertTo(bright, CV_16SC3, gain, lift);
  cv::Mat sum = bright + grain;
  sum.convertTo(frame, CV_8UC3);
  return out;
}

// Gives an empty string when the photo is not installed; the error_code overload keeps the check
// from throwing.
std::string InstalledPhotoPath() {
  const char* path = "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg";
  std::error_code error;
  return std::filesystem::is_regular_file(path, error) ? path : "";
}

Picture ReadPhoto(const std::string& path) {
  const cv::Mat bgr = cv::imread(path, cv::IMREAD_COLOR);
  // imread reports failure through an empty matrix.
  if (bgr.empty()) throw std::runtime_error("cannot read the photo " + path);
  Picture p;
  p.Width = bgr.cols;
  p.Height = bgr.rows;
  p.Channels = 3;
  p.Pixels.resize(static_cast<size_t>(p.Width) * p.Height * 3);
  cv::Mat rgb = MatOf(p);
  cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
  return p;
}

namespace {

// The picture through the host's conversion into 8-bit 4:2:0 planes.
std::vector<uint8_t> PlanesOfPicture(const Picture& picture) {
  host::Frame frame(picture.Width, picture.Height);
  PictureToFrame(picture, frame);
  host::YccPlanes planes;
  planes.Width = picture.Width;
  planes.Height = picture.Height;
  // Set before the chroma sizes are asked for, as those depend on the shifts.
  planes.ShiftX = planes.ShiftY = 1;
  const size_t luma = static_cast<size_t>(picture.Width) * picture.Height;
  const size_t chroma = static_cast<size_t>(planes.ChromaWidth()) * planes.ChromaHeight();
  std::vector<uint8_t> bytes(luma + 2 * chroma);
  // The planes lie back to back as Y, Cb, Cr, the order a Y4M frame needs, so Y4mFrameOf can
  // append the bytes as they are.
  planes.Y = bytes.data();
  planes.Cb = planes.Y + luma;
  planes.Cr = planes.Cb + chroma;
  host::PixelsToPlanes(frame.Image(), frame.Stride(), host::YccRange::Studio, planes);
  return bytes;
}

}  // namespace

// OpenCV's own grey weighting, without the host's conversion, so the values need not equal the Y
// plane of Y4mFrameOf.
std::vector<uint8_t> LumaOf(const Picture& picture) {
  std::vector<uint8_t> luma(static_cast<size_t>(picture.Width) * picture.Height);
  cv::Mat grey(picture.Height, picture.Width, CV_8UC1, luma.data());
  cv::cvtColor(MatOf(picture), grey, cv::COLOR_RGB2GRAY);
  return luma;
}

// Written once ahead of the frames. Frames carry no size of their own, so every picture must have
// these dimensions.
std::string Y4mHeaderFor(int32_t width, int32_t height) {
  return "YUV4MPEG2 W" + std::to_string(width) + " H" + std::to_string(height) +
         " F25:1 Ip A1:1 C420jpeg XYSCSS=420JPEG\n";
}

std::string Y4mFrameOf(const Picture& picture) {
  const std::vector<uint8_t> bytes = PlanesOfPicture(picture);
  return "FRAME\n" + std::string(bytes.begin(), bytes.end());
}

}  // namespace tools
