// The rectangle tracker; see Track.h.
#include "tools/track/Track.h"

#include <algorithm>
#include <cmath>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/track/FrameStore.h"

namespace tools {

namespace {

// Lucas-Kanade window and pyramid levels: frame to frame (up to ~60 px a frame), and
// against the key once the frame is warped onto it (what is left is small).
const cv::Size FlowWindow(15, 15);
constexpr int StepLevels = 3;
constexpr int AnchorLevels = 1;
// Pixels of context kept around the key's rectangle for the flow windows.
constexpr int CanvasPad = 32;
// A point whose flow back does not return within this many pixels is dropped.
constexpr float RoundTrip = 1.5f;
// RANSAC: pixels a point may miss the fitted transform by and still agree.
constexpr double StepSlack = 2.0;
constexpr double AnchorSlack = 1.5;
// The key's corner points followed, at most.
constexpr int MostPoints = 250;
// Fewer agreeing points than this never place a frame, and picking the content up again
// after a loss takes more.
constexpr int LeastPoints = 8;
constexpr int RecoverPoints = 12;
// The share of visible points that must agree to pick the content up again after a loss,
// and the correlation a candidate place must reach to be tried.
constexpr double RecoverShare = 0.15;
constexpr double RecoverMatch = 0.5;
// The second opinion by correlation: the key's cells (square, this many pixels per side at
// most and at least), the least contrast (standard deviation, 8-bit levels) a cell needs,
// how far each is looked for, the correlation it must reach, and how many cells, and what
// share of the visible ones, must agree on one shift.
constexpr int LargestCell = 24;
constexpr int SmallestCell = 12;
constexpr double CellContrast = 10;
constexpr int CellReach = 4;
constexpr double CellMatch = 0.75;
constexpr int LeastCells = 3;
constexpr double CellShare = 0.2;
// The most the cells' shift may correct the frame-to-frame prediction by, in pixels.
constexpr double CellCorrection = 2;
// How far the size may drift from the key's, either way.
constexpr double LeastScale = 0.25;
constexpr double MostScale = 4.0;

cv::Mat Wrap(const LumaView& v) {
  return cv::Mat(v.Height, v.Width, CV_8UC1, const_cast<uint8_t*>(v.Pixels),
                 static_cast<size_t>(v.Stride));
}

// A similarity transform p -> (A x - B y + X, B x + A y + Y): scale sqrt(A² + B²),
// turned by the angle of (A, B).
struct Similarity {
  double A = 1, B = 0, X = 0, Y = 0;

  cv::Point2d operator()(cv::Point2d p) const {
    return {A * p.x - B * p.y + X, B * p.x + A * p.y + Y};
  }
  // This after `inner`.
  Similarity After(const Similarity& s) const {
    const cv::Point2d t = (*this)(cv::Point2d(s.X, s.Y));
    return {A * s.A - B * s.B, A * s.B + B * s.A, t.x, t.y};
  }
  double Scale() const { return std::sqrt(A * A + B * B); }
  cv::Matx23d Matrix() const { return {A, -B, X, B, A, Y}; }
  static Similarity Of(const cv::Mat& m) {
    return {m.at<double>(0, 0), m.at<double>(1, 0), m.at<double>(0, 2), m.at<double>(1, 2)};
  }
  static Similarity Shift(double x, double y) { return {1, 0, x, y}; }
};

bool Inside(cv::Point2d p, const cv::Size& frame, double margin) {
  return p.x >= margin && p.y >= margin && p.x < frame.width - margin &&
         p.y < frame.height - margin;
}

// Points whose flow from `from` to `to` and back returns to where it started.
struct Flowed {
  std::vector<int> Index;  // into the points asked for
  std::vector<cv::Point2f> To;
};
Flowed FlowBothWays(cv::InputArray fromPyramid, cv::InputArray toPyramid,
                    const std::vector<cv::Point2f>& points, int levels, bool checkBack) {
  Flowed out;
  if (points.empty()) return out;
  const cv::TermCriteria stop(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 10, 0.03);
  std::vector<cv::Point2f> there, back;
  std::vector<uchar> ok, okBack;
  std::vector<float> error;
  cv::calcOpticalFlowPyrLK(fromPyramid, toPyramid, points, there, ok, error, FlowWindow, levels,
                           stop);
  if (!checkBack) {
    for (size_t i = 0; i < points.size(); ++i) {
      if (!ok[i]) continue;
      out.Index.push_back(static_cast<int>(i));
      out.To.push_back(there[i]);
    }
    return out;
  }
  back = points;
  cv::calcOpticalFlowPyrLK(toPyramid, fromPyramid, there, back, okBack, error, FlowWindow, levels,
                           stop, cv::OPTFLOW_USE_INITIAL_FLOW);
  for (size_t i = 0; i < points.size(); ++i) {
    if (!ok[i] || !okBack[i]) continue;
    const cv::Point2f miss = back[i] - points[i];
    if (miss.x * miss.x + miss.y * miss.y > RoundTrip * RoundTrip) continue;
    out.Index.push_back(static_cast<int>(i));
    out.To.push_back(there[i]);
  }
  return out;
}

// The similarity carrying `from` onto `to` that most points agree with, and how many do.
struct Fit {
  Similarity Transform;
  int Agreeing = 0;
};
Fit FitSimilarity(const std::vector<cv::Point2f>& from, const std::vector<cv::Point2f>& to,
                  double slack) {
  Fit fit;
  if (from.size() < static_cast<size_t>(LeastPoints)) return fit;
  std::vector<uchar> agree;
  const cv::Mat m = cv::estimateAffinePartial2D(from, to, agree, cv::RANSAC, slack, 2000, 0.99, 10);
  if (m.empty()) return fit;
  fit.Transform = Similarity::Of(m);
  fit.Agreeing = static_cast<int>(std::count(agree.begin(), agree.end(), uchar{1}));
  return fit;
}

}  // namespace

struct Tracker::State {
  cv::Size Frame;
  double MinConfidence = DefaultMinConfidence;
  cv::Point2d KeyCentre;
  cv::Size2d KeySize;
  // The key frame around the rectangle (its part inside the frame and CanvasPad more),
  // as a flow pyramid, and the key's corner points in key-frame coordinates.
  cv::Rect Canvas;
  std::vector<cv::Mat> KeyPyramid;
  std::vector<cv::Point2f> KeyPoints;
  // The key's content inside the frame, for picking it up again.
  cv::Mat Template;
  cv::Rect TemplateRect;
  // The key's canvas (as the pyramid's first level), and its cells with detail enough to
  // correlate, in canvas coordinates.
  cv::Mat KeyCanvas;
  std::vector<cv::Rect> Cells;
  // Key-frame coordinates to this frame's; valid while not lost.
  Similarity Place;
  bool Lost = false;
  // The last frame placed, as a flow pyramid.
  std::vector<cv::Mat> LastPyramid;

  // Where the key's points would be on a frame under `s`.
  std::vector<cv::Point2f> Mapped(const Similarity& s) const {
    std::vector<cv::Point2f> out;
    out.reserve(KeyPoints.size());
    for (const cv::Point2f& p : KeyPoints) {
      const cv::Point2d q = s(cv::Point2d(p.x, p.y));
      out.emplace_back(static_cast<float>(q.x), static_cast<float>(q.y));
    }
    return out;
  }

  // The motion from the last frame placed to `pyramid`, by the flow of the key's points
  // where they were; the last place when too few points follow (`followed` false).
  Similarity Predict(const std::vector<cv::Mat>& pyramid, bool& followed) const {
    followed = false;
    const std::vector<cv::Point2f> all = Mapped(Place);
    std::vector<cv::Point2f> from;
    for (const cv::Point2f& p : all) {
      if (Inside(p, Frame, 1)) from.push_back(p);
    }
    const Flowed f = FlowBothWays(LastPyramid, pyramid, from, StepLevels, false);
    std::vector<cv::Point2f> start;
    for (const int i : f.Index) start.push_back(from[static_cast<size_t>(i)]);
    const Fit fit = FitSimilarity(start, f.To, StepSlack);
    if (fit.Agreeing < LeastPoints) return Place;
    followed = true;
    return fit.Transform.After(Place);
  }

  // Warps the frame onto the key around `guess` and finds the key's points in it: the
  // corrected place and the share of the visible points that agree with it.
  struct Anchored {
    Similarity Place;
    double Confidence = 0;
    int Agreeing = 0;
  };
  Anchored Anchor(const cv::Mat& frame, const Similarity& guess) const {
    Anchored a;
    a.Place = guess;
    const double scale = guess.Scale();
    if (!(scale >= LeastScale && scale <= MostScale)) return a;
    std::vector<cv::Point2f> visible;
    for (const cv::Point2f& p : KeyPoints) {
      if (Inside(guess(cv::Point2d(p.x, p.y)), Frame, 2)) {
        visible.push_back(p -
                          cv::Point2f(static_cast<float>(Canvas.x), static_cast<float>(Canvas.y)));
      }
    }
    if (visible.size() < static_cast<size_t>(LeastPoints)) return a;
    cv::Mat warped;
    const Similarity toFrame = guess.After(Similarity::Shift(Canvas.x, Canvas.y));
    cv::warpAffine(frame, warped, toFrame.Matrix(), Canvas.size(),
                   cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT, cv::Scalar(0));
    std::vector<cv::Mat> pyramid;
    cv::buildOpticalFlowPyramid(warped, pyramid, FlowWindow, AnchorLevels);
    const Flowed f = FlowBothWays(KeyPyramid, pyramid, visible, AnchorLevels, true);
    std::vector<cv::Point2f> from;
    for (const int i : f.Index) from.push_back(visible[static_cast<size_t>(i)]);
    const Fit fit = FitSimilarity(from, f.To, AnchorSlack);
    a.Agreeing = fit.Agreeing;
    a.Confidence = static_cast<double>(fit.Agreeing) / static_cast<double>(visible.size());
    // Canvas coordinates of the key onto canvas coordinates of the warped frame.
    const Similarity residual = Similarity::Shift(Canvas.x, Canvas.y)
                                    .After(fit.Transform)
                                    .After(Similarity::Shift(-Canvas.x, -Canvas.y));
    const double change = residual.Scale();
    if (fit.Agreeing < LeastPoints || !(change > 0.8 && change < 1.25)) {
      a.Confidence = 0;
      return a;
    }
    a.Place = guess.After(residual);
    return a;
  }

  // A second opinion where too few of the key's points agree, as when people pass behind
  // or in front of part of it: the frame warped onto the key at `guess`, each of the key's
  // cells with detail is looked for within CellReach pixels of where `guess` puts it. When
  // enough cells correlate well and agree on one shift, that shift corrects `guess` into
  // `place`, and the share of the visible cells that agree is returned (0 otherwise); the
  // caller still holds that share to the least confidence asked for.
  double Correlate(const cv::Mat& frame, const Similarity& guess, Similarity& place) const {
    const double scale = guess.Scale();
    if (!(scale >= LeastScale && scale <= MostScale)) return 0;
    cv::Mat warped;
    const Similarity toFrame = guess.After(Similarity::Shift(Canvas.x, Canvas.y));
    cv::warpAffine(frame, warped, toFrame.Matrix(), Canvas.size(),
                   cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT, cv::Scalar(0));
    struct Found {
      double X, Y;
    };
    std::vector<Found> found;
    int visible = 0;
    for (const cv::Rect& cell : Cells) {
      const cv::Point2d corners[] = {{1.0 * cell.x, 1.0 * cell.y},
                                     {1.0 * (cell.x + cell.width), 1.0 * cell.y},
                                     {1.0 * cell.x, 1.0 * (cell.y + cell.height)},
                                     {1.0 * (cell.x + cell.width), 1.0 * (cell.y + cell.height)}};
      if (!std::all_of(std::begin(corners), std::end(corners),
                       [&](cv::Point2d c) { return Inside(toFrame(c), Frame, 0); })) {
        continue;
      }
      ++visible;
      const cv::Rect around = cv::Rect(cell.x - CellReach, cell.y - CellReach,
                                       cell.width + 2 * CellReach, cell.height + 2 * CellReach) &
                              cv::Rect(0, 0, Canvas.width, Canvas.height);
      if (around.width < cell.width + 2 || around.height < cell.height + 2) continue;
      cv::Mat scores;
      cv::matchTemplate(warped(around), KeyCanvas(cell), scores, cv::TM_CCOEFF_NORMED);
      double best = 0;
      cv::Point at;
      cv::minMaxLoc(scores, nullptr, &best, nullptr, &at);
      if (!(best >= CellMatch)) continue;
      // The peak to a fraction of a pixel by a parabola through it and its neighbours.
      auto fraction = [](float before, float peak, float after) {
        const double curve = 1.0 * before - 2.0 * peak + after;
        return curve < 0 ? 0.5 * (before - after) / curve : 0.0;
      };
      double fx = 0, fy = 0;
      if (at.x > 0 && at.x + 1 < scores.cols) {
        fx = fraction(scores.at<float>(at.y, at.x - 1), scores.at<float>(at.y, at.x),
                      scores.at<float>(at.y, at.x + 1));
      }
      if (at.y > 0 && at.y + 1 < scores.rows) {
        fy = fraction(scores.at<float>(at.y - 1, at.x), scores.at<float>(at.y, at.x),
                      scores.at<float>(at.y + 1, at.x));
      }
      found.push_back({around.x + at.x + fx - cell.x, around.y + at.y + fy - cell.y});
    }
    if (visible == 0 || found.size() < static_cast<size_t>(LeastCells)) return 0;
    // The shift most cells agree with: of the shifts found, the one with the most others
    // within a pixel, the first of equals.
    size_t bestAt = 0;
    int most = 0;
    for (size_t i = 0; i < found.size(); ++i) {
      int agreeing = 0;
      for (const Found& g : found) {
        const double dx = g.X - found[i].X, dy = g.Y - found[i].Y;
        if (dx * dx + dy * dy <= 1) ++agreeing;
      }
      if (agreeing > most) {
        most = agreeing;
        bestAt = i;
      }
    }
    const double share = static_cast<double>(most) / visible;
    if (most < LeastCells || share < CellShare) return 0;
    double sx = 0, sy = 0;
    for (const Found& g : found) {
      const double dx = g.X - found[bestAt].X, dy = g.Y - found[bestAt].Y;
      if (dx * dx + dy * dy > 1) continue;
      sx += g.X;
      sy += g.Y;
    }
    const double dx = sx / most, dy = sy / most;
    if (dx * dx + dy * dy > CellCorrection * CellCorrection) return 0;
    place = guess.After(Similarity::Shift(dx, dy));
    return share;
  }

  // Searches the whole frame for the key's content at the last size: the place it
  // correlates best with, if that is good enough to try.
  bool Search(const cv::Mat& frame, Similarity& guess) const {
    const double scale = Place.Scale();
    const int shorter = std::min(TemplateRect.width, TemplateRect.height);
    // Work on a picture reduced by a whole factor, the template kept at 12 pixels or more.
    int factor =
        std::max(1, std::min((Frame.width + 479) / 480, static_cast<int>(shorter * scale) / 12));
    cv::Mat small = frame;
    if (factor > 1) {
      cv::resize(frame, small, cv::Size(Frame.width / factor, Frame.height / factor), 0, 0,
                 cv::INTER_AREA);
    }
    const cv::Size size(static_cast<int>(std::lround(TemplateRect.width * scale / factor)),
                        static_cast<int>(std::lround(TemplateRect.height * scale / factor)));
    if (size.width < 4 || size.height < 4 || size.width > small.cols || size.height > small.rows) {
      return false;
    }
    cv::Mat templ;
    cv::resize(Template, templ, size, 0, 0, cv::INTER_AREA);
    cv::Mat scores;
    cv::matchTemplate(small, templ, scores, cv::TM_CCOEFF_NORMED);
    double best = 0;
    cv::Point at;
    cv::minMaxLoc(scores, nullptr, &best, nullptr, &at);
    if (!(best >= RecoverMatch)) return false;
    // Put the template's centre there, at the last size and turn.
    const cv::Point2d centre((at.x + size.width / 2.0) * factor,
                             (at.y + size.height / 2.0) * factor);
    const cv::Point2d keyCentre(TemplateRect.x + TemplateRect.width / 2.0,
                                TemplateRect.y + TemplateRect.height / 2.0);
    guess = Place;
    const cv::Point2d now = guess(keyCentre);
    guess.X += centre.x - now.x;
    guess.Y += centre.y - now.y;
    return true;
  }

  TrackPoint Report(const Similarity& s, double confidence) const {
    const cv::Point2d c = s(KeyCentre);
    const double scale = s.Scale();
    return {true, c.x, c.y, KeySize.width * scale, KeySize.height * scale, confidence};
  }
};

Tracker::Tracker(const LumaView& key, const TrackBox& box, double minConfidence)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.Frame = cv::Size(key.Width, key.Height);
  s.MinConfidence = minConfidence;
  s.KeyCentre = cv::Point2d(box.X + box.Width / 2.0, box.Y + box.Height / 2.0);
  s.KeySize = cv::Size2d(box.Width, box.Height);
  const cv::Rect whole(0, 0, key.Width, key.Height);
  const int64_t left = std::max<int64_t>(box.X, 0), top = std::max<int64_t>(box.Y, 0);
  const int64_t right = std::min<int64_t>(int64_t{box.X} + box.Width, key.Width);
  const int64_t bottom = std::min<int64_t>(int64_t{box.Y} + box.Height, key.Height);
  if (right - left < MinimumInside || bottom - top < MinimumInside) {
    throw std::invalid_argument("less than " + std::to_string(MinimumInside) + " x " +
                                std::to_string(MinimumInside) +
                                " pixels of the rectangle lie inside the frame");
  }
  const cv::Rect inside(static_cast<int>(left), static_cast<int>(top),
                        static_cast<int>(right - left), static_cast<int>(bottom - top));
  const cv::Mat frame = Wrap(key);
  s.TemplateRect = inside;
  s.Template = frame(inside).clone();
  s.Canvas = cv::Rect(inside.x - CanvasPad, inside.y - CanvasPad, inside.width + 2 * CanvasPad,
                      inside.height + 2 * CanvasPad) &
             whole;
  s.KeyCanvas = frame(s.Canvas).clone();
  cv::buildOpticalFlowPyramid(s.KeyCanvas, s.KeyPyramid, FlowWindow, AnchorLevels);
  // Cells tiling the rectangle's part inside the frame, those with detail kept.
  const int side = std::clamp(std::min(inside.width, inside.height) / 4, SmallestCell, LargestCell);
  for (int y = inside.y; y + side <= inside.y + inside.height; y += side) {
    for (int x = inside.x; x + side <= inside.x + inside.width; x += side) {
      const cv::Rect cell(x - s.Canvas.x, y - s.Canvas.y, side, side);
      cv::Scalar mean, deviation;
      cv::meanStdDev(s.KeyCanvas(cell), mean, deviation);
      if (deviation[0] >= CellContrast) s.Cells.push_back(cell);
    }
  }
  // Corners a few pixels in from the rectangle's edges, so that what surrounds the
  // content weighs little in their windows.
  const int inset = std::min(3, std::min(inside.width, inside.height) / 8);
  cv::Mat mask = cv::Mat::zeros(frame.size(), CV_8UC1);
  mask(cv::Rect(inside.x + inset, inside.y + inset, inside.width - 2 * inset,
                inside.height - 2 * inset))
      .setTo(255);
  const int spacing = std::max(2, std::min(inside.width, inside.height) / 24);
  cv::goodFeaturesToTrack(frame, s.KeyPoints, MostPoints, 0.001, spacing, mask, 3);
  if (s.KeyPoints.size() < static_cast<size_t>(2 * LeastPoints)) {
    throw std::invalid_argument("the rectangle holds too little detail to follow");
  }
  s.Place = Similarity();
  cv::buildOpticalFlowPyramid(frame, s.LastPyramid, FlowWindow, StepLevels);
}

Tracker::~Tracker() = default;

TrackPoint Tracker::Next(const LumaView& view) {
  State& s = *state_;
  const cv::Mat frame = Wrap(view);
  std::vector<cv::Mat> pyramid;
  cv::buildOpticalFlowPyramid(frame, pyramid, FlowWindow, StepLevels);
  State::Anchored a;
  bool followed = false;
  const Similarity predicted = s.Predict(pyramid, followed);
  if (!s.Lost) {
    a = s.Anchor(frame, predicted);
    if (a.Agreeing < LeastPoints || a.Confidence < s.MinConfidence) {
      // Too few of the key's points agree; where the frame-to-frame motion was followed
      // and enough of the key's cells correlate there on one shift, that place stands.
      Similarity place;
      const double share = followed ? s.Correlate(frame, predicted, place) : 0;
      if (share > 0 && share >= s.MinConfidence) {
        a.Place = place;
        a.Confidence = std::max(a.Confidence, share);
      } else {
        s.Lost = true;
      }
    }
  } else {
    // Where the content moved since it was last placed, then where the key's content
    // correlates best.
    a = s.Anchor(frame, predicted);
    Similarity guess;
    if (a.Confidence < RecoverShare && s.Search(frame, guess)) a = s.Anchor(frame, guess);
    if (a.Agreeing >= RecoverPoints && a.Confidence >= std::max(RecoverShare, s.MinConfidence)) {
      s.Lost = false;
    }
  }
  if (s.Lost) {
    TrackPoint p = s.Report(s.Place, a.Confidence);
    p.Placed = false;
    return p;
  }
  s.Place = a.Place;
  s.LastPyramid = std::move(pyramid);
  return s.Report(s.Place, a.Confidence);
}

namespace {

[[noreturn]] void Fail(const std::string& why) { throw std::runtime_error(why); }

// Rounds a value into the trackbar's range, noting when it had to be clamped.
int32_t Fit(double value, int32_t minimum, int32_t maximum, int32_t frame, ClampNote& note) {
  const double rounded = std::round(value);
  if (rounded >= minimum && rounded <= maximum) return static_cast<int32_t>(rounded);
  if (note.Count++ == 0) {
    note.Frame = frame;
    note.Value = static_cast<int32_t>(std::clamp(rounded, -2147483648.0, 2147483647.0));
  }
  return rounded < minimum ? minimum : maximum;
}

TrackBox BoxOf(const SequenceRecord& key) {
  return {key.StartX, key.StartY, key.Width, key.Height};
}

TrackPoint PointOf(const SequenceRecord& key) {
  return {true,
          key.StartX + key.Width / 2.0,
          key.StartY + key.Height / 2.0,
          1.0 * key.Width,
          1.0 * key.Height,
          1.0};
}

// The two tracks met between keys at frames `a` and `b`: near agreement is blended by
// nearness to each key; a wide disagreement keeps the surer one.
TrackPoint Blend(const TrackPoint& f, const TrackPoint& b, int32_t n, int32_t from, int32_t to) {
  if (!f.Placed) return b;
  if (!b.Placed) return f;
  const double dx = f.CentreX - b.CentreX, dy = f.CentreY - b.CentreY;
  const double reach = 0.25 * std::max({f.Width, f.Height, b.Width, b.Height});
  if (dx * dx + dy * dy > reach * reach) return f.Confidence >= b.Confidence ? f : b;
  const double w = static_cast<double>(n - from) / static_cast<double>(to - from);
  auto mix = [w](double x, double y) { return x + w * (y - x); };
  return {true,
          mix(f.CentreX, b.CentreX),
          mix(f.CentreY, b.CentreY),
          mix(f.Width, b.Width),
          mix(f.Height, b.Height),
          std::min(f.Confidence, b.Confidence)};
}

}  // namespace

TrackResult TrackFrames(const FrameSource& next, const TrackRequest& request,
                        const TrackRanges& ranges, const TrackProgress& progress) {
  const std::vector<SequenceRecord>& keys = request.Keys;
  if (keys.empty()) Fail("no key to track from");
  TrackResult result;
  // The frames from the first to the last key are tracked both ways and kept; after the
  // last key they are tracked as they come.
  const int32_t first = request.First;
  const int32_t lastKey = std::min(keys.back().Frame, request.Last);
  std::unique_ptr<FrameStore> kept;
  LumaView view;
  int32_t n = 0;
  for (; n <= lastKey && next(view); ++n) {
    if (n == 0) kept = std::make_unique<FrameStore>(view.Width, view.Height, request.MemoryBudget);
    if (n >= first) kept->Add(view);
  }
  result.Frames = n;
  if (n <= keys.front().Frame) {
    Fail("the video ends at frame " + std::to_string(n - 1) + ", before the key at frame " +
         std::to_string(keys.front().Frame));
  }
  result.Spooled = kept->Spooled();
  auto keptView = [&](int32_t frame) { return kept->Get(frame - first); };
  const size_t keptCount = static_cast<size_t>(kept->Count());
  std::vector<TrackPoint> forwards(keptCount), backwards(keptCount);
  int64_t done = 0;
  auto told = [&](const TrackPoint& p) {
    ++done;
    if (progress) progress(done, p.Confidence);
  };
  auto start = [&](const SequenceRecord& key) {
    try {
      return std::make_unique<Tracker>(keptView(key.Frame), BoxOf(key), request.MinConfidence);
    } catch (const std::invalid_argument& e) {
      Fail("the rectangle of the key at frame " + std::to_string(key.Frame) +
           " cannot be followed: " + e.what());
    }
  };
  const int32_t keptLast = n - 1;
  for (size_t k = 0; k < keys.size() && keys[k].Frame <= keptLast; ++k) {
    const int32_t at = keys[k].Frame;
    const int32_t low = k == 0 ? first : keys[k - 1].Frame + 1;
    if (at > low || k == 0) {
      std::unique_ptr<Tracker> back = start(keys[k]);
      for (int32_t m = at - 1; m >= low; --m) {
        told(backwards[static_cast<size_t>(m - first)] = back->Next(keptView(m)));
      }
    }
    std::unique_ptr<Tracker> ahead = start(keys[k]);
    const bool lastOne = k + 1 == keys.size() || keys[k + 1].Frame > keptLast;
    const int32_t high = lastOne ? keptLast : keys[k + 1].Frame - 1;
    for (int32_t m = at + 1; m <= high; ++m) {
      told(forwards[static_cast<size_t>(m - first)] = ahead->Next(keptView(m)));
    }
    if (lastOne && keptLast == lastKey) {
      for (int32_t m = keptLast + 1; m <= request.Last && next(view); ++m) {
        result.Frames = m + 1;
        forwards.push_back(ahead->Next(view));
        told(forwards.back());
      }
    }
  }
  // One place per frame: the keys, the two tracks met, then the short gaps bridged.
  const int32_t end = first + static_cast<int32_t>(forwards.size()) - 1;
  result.First = first;
  result.Last = end;
  std::vector<TrackPoint> placed(forwards.size());
  std::vector<const SequenceRecord*> keyAt(forwards.size(), nullptr);
  size_t k = 0;
  for (int32_t m = first; m <= end; ++m) {
    const size_t i = static_cast<size_t>(m - first);
    while (k < keys.size() && keys[k].Frame < m) ++k;
    if (k < keys.size() && keys[k].Frame == m) {
      keyAt[i] = &keys[k];
      placed[i] = PointOf(keys[k]);
      continue;
    }
    if (k == 0) {
      placed[i] = backwards[i];
    } else if (k == keys.size()) {
      placed[i] = forwards[i];
    } else {
      placed[i] = Blend(forwards[i], backwards[i], m, keys[k - 1].Frame, keys[k].Frame);
    }
    if (placed[i].Placed)
      result.LowestConfidence = std::min(result.LowestConfidence, placed[i].Confidence);
  }
  std::vector<bool> bridged(placed.size(), false);
  for (size_t i = 0; i < placed.size();) {
    if (placed[i].Placed) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < placed.size() && !placed[j].Placed) ++j;
    const FrameRun run{first + static_cast<int32_t>(i), first + static_cast<int32_t>(j) - 1};
    if (i > 0 && j < placed.size() && run.To - run.From + 1 <= request.MaxBridge) {
      const TrackPoint& a = placed[i - 1];
      const TrackPoint& b = placed[j];
      for (size_t m = i; m < j; ++m) {
        const double w = static_cast<double>(m - (i - 1)) / static_cast<double>(j - (i - 1));
        auto mix = [w](double x, double y) { return x + w * (y - x); };
        placed[m] = {true,
                     mix(a.CentreX, b.CentreX),
                     mix(a.CentreY, b.CentreY),
                     mix(a.Width, b.Width),
                     mix(a.Height, b.Height),
                     0};
        bridged[m] = true;
      }
      result.Bridged.push_back(run);
    } else {
      result.Unplaced.push_back(run);
    }
    i = j;
  }
  // A step on every `Every`th frame from the key before (before the first key, from it
  // backwards), at every key, where the frame is placed.
  const SequenceRecord* governing = &keys.front();
  for (int32_t m = first; m <= end; ++m) {
    const size_t i = static_cast<size_t>(m - first);
    if (keyAt[i] != nullptr) {
      governing = keyAt[i];
      result.Steps.push_back(*governing);
      continue;
    }
    const int64_t since = int64_t{m} - governing->Frame;
    if ((since >= 0 ? since : -since) % request.Every != 0 || !placed[i].Placed) continue;
    const TrackPoint& p = placed[i];
    SequenceRecord s = *governing;
    s.Frame = m;
    const double w = request.FixedSize ? governing->Width : p.Width;
    const double h = request.FixedSize ? governing->Height : p.Height;
    if (!request.FixedSize) {
      s.Width = Fit(w, ranges.Min[2], ranges.Max[2], m, result.Clamped[2]);
      s.Height = Fit(h, ranges.Min[3], ranges.Max[3], m, result.Clamped[3]);
    }
    s.StartX = Fit(p.CentreX - w / 2, ranges.Min[0], ranges.Max[0], m, result.Clamped[0]);
    s.StartY = Fit(p.CentreY - h / 2, ranges.Min[1], ranges.Max[1], m, result.Clamped[1]);
    result.Steps.push_back(s);
  }
  // Keys past the video's end are still the user's: kept as they are.
  for (const SequenceRecord& key : keys) {
    if (key.Frame > end) result.Steps.push_back(key);
  }
  return result;
}

int64_t TrackStepCount(const std::vector<SequenceRecord>& keys, int32_t first, int32_t last,
                       int64_t every) {
  if (keys.empty()) return 0;
  int64_t count = (int64_t{keys.front().Frame} - first) / every;
  for (size_t k = 0; k < keys.size(); ++k) {
    const int64_t end = k + 1 < keys.size() ? int64_t{keys[k + 1].Frame} - 1 : int64_t{last};
    count += end >= keys[k].Frame ? (end - keys[k].Frame) / every + 1 : 1;
  }
  return count;
}

int64_t SmallestTrackEvery(const std::vector<SequenceRecord>& keys, int32_t first, int32_t last,
                           int64_t limit) {
  int64_t low = 1, high = int64_t{1} << 32;
  while (low < high) {
    const int64_t mid = low + (high - low) / 2;
    if (TrackStepCount(keys, first, last, mid) <= limit) {
      high = mid;
    } else {
      low = mid + 1;
    }
  }
  return low;
}

std::string DescribeRuns(const std::vector<FrameRun>& runs) {
  std::string text;
  for (size_t i = 0; i < runs.size(); ++i) {
    if (i > 0) text += i + 1 == runs.size() ? " and " : ", ";
    text += std::to_string(runs[i].From);
    if (runs[i].To != runs[i].From) text += " to " + std::to_string(runs[i].To);
  }
  return text;
}

}  // namespace tools
