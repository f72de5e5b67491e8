// The rectangle tracker; see Track.h.
#include "tools/track/Track.h"

#include <algorithm>
#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/tracking.hpp>
#include <opencv2/video/tracking.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/Messages.h"

namespace tools {

namespace {

// Full-size pixels searched each way around the predicted position.
constexpr int SearchRadius = 32;
// Full-size pixels searched each way around the coarse position.
constexpr int FineRadius = 3;
// The least standard deviation of the key's luma that correlation can follow.
constexpr double MinimumSpread = 2.0;

cv::Mat Wrap(const LumaView& v) {
  return cv::Mat(v.Height, v.Width, CV_8UC1, const_cast<uint8_t*>(v.Pixels),
                 static_cast<size_t>(v.Stride));
}

// The part of [from, from + size) that lies inside [0, limit).
cv::Rect Inside(const cv::Rect& r, const cv::Size& frame) {
  return r & cv::Rect(0, 0, frame.width, frame.height);
}

// The offset of the true peak from the middle of three samples, by a parabola through
// them; 0 when they do not bend downwards.
double ParabolaPeak(float left, float middle, float right) {
  const double bend = static_cast<double>(left) - 2.0 * middle + right;
  if (bend >= 0) return 0;
  return std::clamp(0.5 * (static_cast<double>(left) - right) / bend, -0.5, 0.5);
}

// Where the template correlates best inside `area` of `image`, with its score.
struct Peak {
  cv::Point At;  // top-left of the template, in image coordinates
  double Score = -1;
  double Dx = 0;  // sub-pixel refinement
  double Dy = 0;
};
Peak BestMatch(const cv::Mat& image, const cv::Rect& area, const cv::Mat& templ) {
  cv::Mat scores;
  cv::matchTemplate(image(area), templ, scores, cv::TM_CCOEFF_NORMED);
  Peak p;
  cv::Point at;
  cv::minMaxLoc(scores, nullptr, &p.Score, nullptr, &at);
  p.At = at + area.tl();
  if (at.x > 0 && at.x + 1 < scores.cols) {
    p.Dx = ParabolaPeak(scores.at<float>(at.y, at.x - 1), scores.at<float>(at.y, at.x),
                        scores.at<float>(at.y, at.x + 1));
  }
  if (at.y > 0 && at.y + 1 < scores.rows) {
    p.Dy = ParabolaPeak(scores.at<float>(at.y - 1, at.x), scores.at<float>(at.y, at.x),
                        scores.at<float>(at.y + 1, at.x));
  }
  return p;
}

}  // namespace

const char* TrackMethodName(TrackMethod method) {
  switch (method) {
    case TrackMethod::Match:
      return "match";
    case TrackMethod::Flow:
      return "flow";
    case TrackMethod::Csrt:
      return "csrt";
    case TrackMethod::Kcf:
      return "kcf";
  }
  return "?";
}

struct Tracker::State {
  TrackMethod Method;
  cv::Size Frame;
  cv::Size Box;
  cv::Mat Template;      // the key's content
  cv::Mat HalfTemplate;  // the same at half size
  cv::Point2d Position;  // the last frame's
  cv::Point2d Velocity;  // from the frame before the last to the last
  // Flow: the key frame's pyramid and the corners inside the rectangle.
  std::vector<cv::Mat> KeyPyramid;
  std::vector<cv::Point2f> KeyPoints;
  cv::Point2d KeyPosition;
  cv::Ptr<cv::Tracker> Filter;  // Csrt, Kcf

  // Clamps a position so that the rectangle stays inside the frame.
  cv::Point2d Clamp(cv::Point2d p) const {
    return {std::clamp(p.x, 0.0, static_cast<double>(Frame.width - Box.width)),
            std::clamp(p.y, 0.0, static_cast<double>(Frame.height - Box.height))};
  }

  // Correlation with the key's content at the rounded position.
  double MatchAt(const cv::Mat& frame, cv::Point2d p) const {
    const cv::Point at(static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y)));
    return BestMatch(frame, cv::Rect(at, Box), Template).Score;
  }

  // Coarse at half size over the search window, then at full size around that peak.
  TrackPoint NextByMatch(const cv::Mat& frame, cv::Point2d predicted) {
    const cv::Point centre(static_cast<int>(std::lround(predicted.x)),
                           static_cast<int>(std::lround(predicted.y)));
    // Even origin, so that half-size pixels fall on full-size pairs.
    cv::Rect window(cv::Point((centre.x - SearchRadius) & ~1, (centre.y - SearchRadius) & ~1),
                    Box + cv::Size(2 * SearchRadius + 2, 2 * SearchRadius + 2));
    window = Inside(window, Frame);
    window.x += window.x & 1;
    window.y += window.y & 1;
    window.width &= ~1;
    window.height &= ~1;
    cv::Point coarse = centre;
    if (window.width >= 2 * HalfTemplate.cols && window.height >= 2 * HalfTemplate.rows) {
      cv::Mat half;
      cv::resize(frame(window), half, cv::Size(window.width / 2, window.height / 2), 0, 0,
                 cv::INTER_AREA);
      const Peak p = BestMatch(half, cv::Rect(0, 0, half.cols, half.rows), HalfTemplate);
      coarse = window.tl() + 2 * p.At;
    }
    const cv::Rect fine = Inside(cv::Rect(coarse - cv::Point(FineRadius, FineRadius),
                                          Box + cv::Size(2 * FineRadius, 2 * FineRadius)),
                                 Frame);
    const Peak p = BestMatch(frame, fine, Template);
    return {p.At.x + p.Dx, p.At.y + p.Dy, p.Score};
  }

  // The median displacement of the key's corners, flowed from the key frame directly.
  TrackPoint NextByFlow(const cv::Mat& frame, cv::Point2d predicted) {
    const cv::Point2f shift(static_cast<float>(predicted.x - KeyPosition.x),
                            static_cast<float>(predicted.y - KeyPosition.y));
    std::vector<cv::Point2f> moved;
    for (const cv::Point2f& p : KeyPoints) moved.push_back(p + shift);
    std::vector<uchar> found;
    std::vector<float> error;
    cv::calcOpticalFlowPyrLK(
        KeyPyramid, frame, KeyPoints, moved, found, error, cv::Size(21, 21), 3,
        cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, 0.01),
        cv::OPTFLOW_USE_INITIAL_FLOW);
    std::vector<double> dx, dy;
    for (size_t i = 0; i < moved.size(); ++i) {
      if (!found[i]) continue;
      dx.push_back(moved[i].x - KeyPoints[i].x);
      dy.push_back(moved[i].y - KeyPoints[i].y);
    }
    if (dx.empty()) return {predicted.x, predicted.y, MatchAt(frame, Clamp(predicted))};
    auto median = [](std::vector<double>& v) {
      std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
      return v[v.size() / 2];
    };
    const cv::Point2d p = Clamp(KeyPosition + cv::Point2d(median(dx), median(dy)));
    return {p.x, p.y, MatchAt(frame, p)};
  }

  TrackPoint NextByFilter(const cv::Mat& frame) {
    cv::Mat colour;
    cv::cvtColor(frame, colour, cv::COLOR_GRAY2BGR);
    cv::Rect found;
    if (!Filter->update(colour, found)) return {Position.x, Position.y, -1};
    const cv::Point2d p = Clamp(cv::Point2d(found.x, found.y));
    return {p.x, p.y, MatchAt(frame, p)};
  }
};

Tracker::Tracker(const LumaView& key, const TrackBox& box, TrackMethod method)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.Method = method;
  s.Frame = cv::Size(key.Width, key.Height);
  s.Box = cv::Size(box.Width, box.Height);
  const cv::Rect r(box.X, box.Y, box.Width, box.Height);
  if (box.Width < 8 || box.Height < 8 || Inside(r, s.Frame) != r) {
    throw std::invalid_argument("the rectangle does not lie inside the frame");
  }
  const cv::Mat frame = Wrap(key);
  s.Template = frame(r).clone();
  cv::resize(s.Template, s.HalfTemplate, cv::Size(box.Width / 2, box.Height / 2), 0, 0,
             cv::INTER_AREA);
  s.Position = s.KeyPosition = cv::Point2d(box.X, box.Y);
  if (method == TrackMethod::Flow) {
    cv::buildOpticalFlowPyramid(frame, s.KeyPyramid, cv::Size(21, 21), 3);
    cv::goodFeaturesToTrack(s.Template, s.KeyPoints, 200, 0.01, 4);
    for (cv::Point2f& p : s.KeyPoints)
      p += cv::Point2f(static_cast<float>(box.X), static_cast<float>(box.Y));
  } else if (method == TrackMethod::Csrt || method == TrackMethod::Kcf) {
    s.Filter = method == TrackMethod::Csrt ? cv::Ptr<cv::Tracker>(cv::TrackerCSRT::create())
                                           : cv::Ptr<cv::Tracker>(cv::TrackerKCF::create());
    cv::Mat colour;
    cv::cvtColor(frame, colour, cv::COLOR_GRAY2BGR);
    s.Filter->init(colour, r);
  }
}

Tracker::~Tracker() = default;

TrackPoint Tracker::Next(const LumaView& view) {
  State& s = *state_;
  const cv::Mat frame = Wrap(view);
  const cv::Point2d predicted = s.Clamp(s.Position + s.Velocity);
  TrackPoint p;
  switch (s.Method) {
    case TrackMethod::Match:
      p = s.NextByMatch(frame, predicted);
      break;
    case TrackMethod::Flow:
      p = s.NextByFlow(frame, predicted);
      break;
    case TrackMethod::Csrt:
    case TrackMethod::Kcf:
      p = s.NextByFilter(frame);
      break;
  }
  const cv::Point2d now(p.X, p.Y);
  s.Velocity = now - s.Position;
  s.Position = now;
  return p;
}

namespace {

// Rounds a tracked position into the trackbar's range, noting when it had to be clamped.
int32_t Place(double position, int32_t minimum, int32_t maximum, int32_t frame, ClampNote& note) {
  const double rounded = std::round(position);
  if (rounded >= minimum && rounded <= maximum) return static_cast<int32_t>(rounded);
  if (note.Count++ == 0) {
    note.Frame = frame;
    note.Value = static_cast<int32_t>(std::clamp(rounded, -2147483648.0, 2147483647.0));
  }
  return rounded < minimum ? minimum : maximum;
}

// One key's rectangle being followed: the tracker on the part inside the frame, and
// where that part starts relative to the rectangle's start.
struct Segment {
  std::unique_ptr<Tracker> Follow;
  SequenceRecord Key{};
  int32_t Start = 0;
  double OffsetX = 0;
  double OffsetY = 0;
};

void StartSegment(Segment& s, const SequenceRecord& key, const LumaView& frame, int32_t n,
                  TrackMethod method) {
  const int64_t x0 = key.StartX, y0 = key.StartY;
  if (x0 >= frame.Width || y0 >= frame.Height) {
    Fail("the rectangle of the key at frame " + std::to_string(n) + " starts at " +
         std::to_string(x0) + ", " + std::to_string(y0) + ", outside the " +
         std::to_string(frame.Width) + " x " + std::to_string(frame.Height) +
         " frame (the module would skip it)");
  }
  const int64_t left = std::max<int64_t>(x0, 0), top = std::max<int64_t>(y0, 0);
  const int64_t right = std::min<int64_t>(x0 + key.Width, frame.Width);
  const int64_t bottom = std::min<int64_t>(y0 + key.Height, frame.Height);
  if (right - left < 16 || bottom - top < 16) {
    Fail("too little of the rectangle of the key at frame " + std::to_string(n) +
         " lies inside the frame to follow (less than 16 x 16 pixels)");
  }
  const TrackBox box{static_cast<int32_t>(left), static_cast<int32_t>(top),
                     static_cast<int32_t>(right - left), static_cast<int32_t>(bottom - top)};
  cv::Scalar mean, spread;
  cv::meanStdDev(Wrap(frame)(cv::Rect(box.X, box.Y, box.Width, box.Height)), mean, spread);
  if (spread[0] < MinimumSpread) {
    Fail("the rectangle of the key at frame " + std::to_string(n) +
         " holds a flat picture, nothing to follow");
  }
  s.Follow = std::make_unique<Tracker>(frame, box, method);
  s.Key = key;
  s.Start = n;
  s.OffsetX = static_cast<double>(left - x0);
  s.OffsetY = static_cast<double>(top - y0);
}

}  // namespace

TrackResult TrackFrames(const FrameSource& next, const TrackRequest& request,
                        const TrackRanges& ranges) {
  TrackResult result;
  Segment segment;
  size_t k = 0;
  LumaView view;
  auto step = [&](int32_t n, double x, double y) {
    SequenceRecord s = segment.Key;
    s.Frame = n;
    s.StartX = Place(x - segment.OffsetX, ranges.Min[0], ranges.Max[0], n, result.Clamped[0]);
    s.StartY = Place(y - segment.OffsetY, ranges.Min[1], ranges.Max[1], n, result.Clamped[1]);
    result.Steps.push_back(s);
  };
  for (int32_t n = 0; n <= request.Last && next(view); ++n) {
    result.Frames = n + 1;
    if (k < request.Keys.size() && request.Keys[k].Frame == n) {
      StartSegment(segment, request.Keys[k], view, n, request.Method);
      if (k++ == 0) result.First = n;
      result.KeysUsed = k;
      step(n, segment.Key.StartX + segment.OffsetX, segment.Key.StartY + segment.OffsetY);
      result.Last = n;
      continue;
    }
    if (!segment.Follow) continue;
    const TrackPoint p = segment.Follow->Next(view);
    if (!(p.Match >= request.MinMatch)) {
      result.Lost = true;
      result.LostFrame = n;
      result.LostMatch = p.Match;
      break;
    }
    result.LowestMatch = std::min(result.LowestMatch, p.Match);
    if ((n - segment.Start) % request.Every == 0) step(n, p.X, p.Y);
    result.Last = n;
  }
  if (result.First < 0 && !request.Keys.empty()) {
    Fail("the video ends at frame " + std::to_string(result.Frames - 1) +
         ", before the key at frame " + std::to_string(request.Keys.front().Frame));
  }
  return result;
}

int64_t TrackStepCount(const std::vector<SequenceRecord>& keys, int32_t last, int64_t every) {
  int64_t count = 0;
  for (size_t k = 0; k < keys.size() && keys[k].Frame <= last; ++k) {
    const int64_t end = k + 1 < keys.size() ? std::min<int64_t>(keys[k + 1].Frame - 1, last) : last;
    count += (end - keys[k].Frame) / every + 1;
  }
  return count;
}

int64_t SmallestTrackEvery(const std::vector<SequenceRecord>& keys, int32_t last, int64_t limit) {
  int64_t low = 1, high = int64_t{1} << 32;
  while (low < high) {
    const int64_t mid = low + (high - low) / 2;
    if (TrackStepCount(keys, last, mid) <= limit) {
      high = mid;
    } else {
      low = mid + 1;
    }
  }
  return low;
}

}  // namespace tools
