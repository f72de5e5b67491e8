// The sequence chart's layout; see SequencePlot.h. The chart is laid out as a list of
// shapes (PlotScene.h), which the PNG and the SVG renderers then draw alike.
#include "tools/sequence/SequencePlot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/sequence/PlotScene.h"

namespace tools {

using namespace plot;

namespace {

constexpr int32_t TitleHeight = 44;
constexpr int32_t TrackHeight = 76;
constexpr int32_t SphericalHeight = 36;
constexpr int32_t TrackGap = 14;
constexpr int32_t Pad = 5;     // between a track's edge and its extreme values
constexpr int32_t RugGap = 6;  // between the last track and the strip of step ticks
constexpr int32_t RugHeight = 6;
constexpr int32_t MarkerGap = 10;  // the fewest pixels between markers; closer steps get ticks
constexpr int32_t TextGap = 3;     // the least room kept between two texts
constexpr int TickSize = 11;

// A text's box on the chart, as the PNG renderer draws it.
struct Box {
  double X0, Y0, X1, Y1;
  bool Meets(const Box& o) const {
    return X0 < o.X1 + TextGap && o.X0 < X1 + TextGap && Y0 < o.Y1 + TextGap && o.Y0 < Y1 + TextGap;
  }
};
Box BoxOf(double x, double y, const std::string& words, int size, Anchor a) {
  const double width = TextLength(words, size);
  const double left = a == Anchor::Start ? x : a == Anchor::Middle ? x - width / 2 : x - width;
  return {left, y, left + width, y + size};
}

// The smallest of 1, 2 and 5 times a power of ten that is at least `x` (and 1).
int64_t NiceAtLeast(double x) {
  int64_t step = 1;
  while (true) {
    for (int64_t m : {1, 2, 5}) {
      if (static_cast<double>(step * m) >= x) return step * m;
    }
    step *= 10;
  }
}

// The nice step before `step` (one of 1, 2 and 5 times a power of ten, above 1).
int64_t NiceBelow(int64_t step) {
  int64_t power = 1;
  while (step / power % 10 == 0) power *= 10;
  const int64_t m = step / power;
  return m == 1 ? power / 2 : m == 2 ? power : 2 * power;
}

// A tick spacing of 1, 2 or 5 times a power of ten giving at most about 12 ticks.
int64_t TickStep(int64_t frames) { return NiceAtLeast(static_cast<double>(frames) / 12.0); }

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

int32_t TrackValue(const SequenceRecord& s, int track) {
  if (track == TrackCount) return s.Spherical != 0 ? 1 : 0;
  int32_t values[TrackCount];
  TrackValuesOf(s, values);
  return values[track];
}

bool Outside(int32_t value, int track, const TrackRanges& r) {
  return track < TrackCount && (value < r.Min[track] || value > r.Max[track]);
}

// A step is never followed when a later one starts at or before it.
std::vector<bool> NeverFollowed(const std::vector<SequenceRecord>& steps) {
  std::vector<bool> hidden(steps.size(), false);
  int64_t laterMin = INT64_MAX;
  for (size_t i = steps.size(); i-- > 0;) {
    hidden[i] = laterMin <= steps[i].Frame;
    laterMin = std::min<int64_t>(laterMin, steps[i].Frame);
  }
  return hidden;
}

// The followed settings over the shown frames: runs of frames with the step followed
// in each (null: the live values).
struct Run {
  int64_t Begin, End;  // frames Begin to End - 1
  const SequenceRecord* Step;
};
std::vector<Run> RunsOf(const std::vector<Key>& keys, int64_t from, int64_t to) {
  std::vector<Run> runs;
  const SequenceRecord* current = nullptr;
  size_t k = 0;
  for (; k < keys.size() && keys[k].Frame <= from; ++k) current = &keys[k].Settings;
  int64_t begin = from;
  for (; k < keys.size() && keys[k].Frame <= to; ++k) {
    runs.push_back({begin, keys[k].Frame, current});
    begin = keys[k].Frame;
    current = &keys[k].Settings;
  }
  runs.push_back({begin, to + 1, current});
  return runs;
}

// Everything the tracks are drawn from, worked out once.
struct Plan {
  const PlotRequest& Q;
  PlotLayout At;
  std::vector<Key> Keys;
  std::vector<Run> Runs;
  std::vector<bool> Hidden;
  std::vector<size_t> Shown;  // steps within the shown frames
  bool Markers = false;       // steps far enough apart for a marker each
};

// Markers while every two shown steps in different pixel columns stand MarkerGap pixels
// apart, and there are not more steps than such columns (many in one column are dense).
bool RoomForMarkers(const Plan& plan) {
  if (plan.Shown.size() >
      static_cast<size_t>((PlotLayout::Right - PlotLayout::Left) / MarkerGap + 1)) {
    return false;
  }
  std::vector<int32_t> columns;
  for (size_t i : plan.Shown) {
    columns.push_back(static_cast<int32_t>(std::floor(plan.At.X(plan.Q.Steps[i].Frame))));
  }
  std::sort(columns.begin(), columns.end());
  columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
  for (size_t i = 1; i < columns.size(); ++i) {
    if (columns[i] - columns[i - 1] < MarkerGap) return false;
  }
  return true;
}

// A track's white ground, grey where the live values apply.
void LayOutGround(Scene& scene, const Plan& plan, int track) {
  const int32_t top = PlotLayout::TrackTop(track);
  const int32_t bottom = PlotLayout::TrackBottom(track);
  scene.Rect(PlotLayout::Left, top, PlotLayout::Right, bottom, TrackFill);
  for (const Run& run : plan.Runs) {
    if (run.Step == nullptr) {
      scene.Rect(plan.At.X(run.Begin), top, plan.At.X(run.End), bottom, LiveFill);
    }
  }
}

// Rectangles one pixel column wide, merged with their neighbours when they match.
class ColumnRects {
 public:
  explicit ColumnRects(Scene& scene) : scene_(scene) {}
  ~ColumnRects() { Flush(); }
  ColumnRects(const ColumnRects&) = delete;
  ColumnRects& operator=(const ColumnRects&) = delete;
  void Add(int32_t x, int32_t y0, int32_t y1, Rgb c) {
    if (open_ && x == x1_ && y0 == y0_ && y1 == y1_ && c.R == c_.R && c.G == c_.G && c.B == c_.B) {
      ++x1_;
      return;
    }
    Flush();
    open_ = true;
    x0_ = x;
    x1_ = x + 1;
    y0_ = y0;
    y1_ = y1;
    c_ = c;
  }
  void Flush() {
    if (open_) scene_.Rect(x0_, y0_, x1_, y1_, c_);
    open_ = false;
  }

 private:
  Scene& scene_;
  bool open_ = false;
  int32_t x0_ = 0, x1_ = 0, y0_ = 0, y1_ = 0;
  Rgb c_{};
};

// The stepped line of a trackbar track, one pixel column at a time: each column spans
// the values followed in its frames, joined to the column before, so that a column of
// many steps shows their whole spread and a sparse sequence its levels and risers.
void LayOutLine(Scene& scene, const Plan& plan, int track, const PlotScale& scale) {
  ColumnRects rects(scene);
  size_t first = 0;
  bool joined = false;  // the last value before the column is a followed one
  int32_t last = 0;
  for (int32_t x = PlotLayout::Left; x < PlotLayout::Right; ++x) {
    const double f0 = plan.At.FrameAt(x);
    const double f1 = plan.At.FrameAt(x + 1);
    while (first < plan.Runs.size() && static_cast<double>(plan.Runs[first].End) <= f0) ++first;
    int64_t low = INT64_MAX;
    int64_t high = INT64_MIN;
    bool outside = false;
    for (size_t r = first; r < plan.Runs.size() && static_cast<double>(plan.Runs[r].Begin) < f1;
         ++r) {
      if (plan.Runs[r].Step == nullptr) {
        joined = false;
        continue;
      }
      const int32_t v = TrackValue(*plan.Runs[r].Step, track);
      if (joined) {
        low = std::min<int64_t>(low, last);
        high = std::max<int64_t>(high, last);
      }
      low = std::min<int64_t>(low, v);
      high = std::max<int64_t>(high, v);
      outside = outside || Outside(v, track, plan.Q.Ranges);
      last = v;
      joined = true;
    }
    if (low > high) continue;
    const int32_t yTop = static_cast<int32_t>(PlotLayout::Y(track, high, scale.Low, scale.High));
    const int32_t yBottom = static_cast<int32_t>(PlotLayout::Y(track, low, scale.Low, scale.High));
    rects.Add(x, yTop - 1, yBottom + 1, outside ? OutOfRange : TrackColour(track));
  }
}

// "Spherical" as the share of each pixel column's frames that have it on, so that steps
// too close to tell apart draw as the part of the time the bulge is on.
void LayOutSpherical(Scene& scene, const Plan& plan) {
  const int32_t top = PlotLayout::TrackTop(TrackCount) + Pad;
  const int32_t bottom = PlotLayout::TrackBottom(TrackCount) - Pad;
  ColumnRects rects(scene);
  size_t first = 0;
  for (int32_t x = PlotLayout::Left; x < PlotLayout::Right; ++x) {
    const double f0 = plan.At.FrameAt(x);
    const double f1 = plan.At.FrameAt(x + 1);
    while (first < plan.Runs.size() && static_cast<double>(plan.Runs[first].End) <= f0) ++first;
    double on = 0;
    for (size_t r = first; r < plan.Runs.size() && static_cast<double>(plan.Runs[r].Begin) < f1;
         ++r) {
      const Run& run = plan.Runs[r];
      if (run.Step == nullptr || run.Step->Spherical == 0) continue;
      on +=
          std::min(static_cast<double>(run.End), f1) - std::max(static_cast<double>(run.Begin), f0);
    }
    const int32_t height = static_cast<int32_t>(std::lround(on / (f1 - f0) * (bottom - top)));
    if (height > 0) rects.Add(x, bottom - height, bottom, TrackColour(TrackCount));
  }
}

// The labelled ticks of a track's value axis, with a faint line across the track.
void LayOutAxis(Scene& scene, int track, const PlotScale& scale) {
  if (track == TrackCount) {
    const int32_t top = PlotLayout::TrackTop(track);
    const int32_t bottom = PlotLayout::TrackBottom(track);
    scene.Text(PlotLayout::Left - 8, top + Pad - 6, "on", TickSize, Faint, Anchor::End).Track =
        track;
    scene.Text(PlotLayout::Left - 8, bottom - Pad - 6, "off", TickSize, Faint, Anchor::End).Track =
        track;
    return;
  }
  for (int64_t v = CeilDiv(scale.Low, scale.Step) * scale.Step; v <= scale.High; v += scale.Step) {
    const double y = PlotLayout::Y(track, v, scale.Low, scale.High);
    scene.Line(PlotLayout::Left, y, PlotLayout::Right, y, Grid, 1);
    scene.Line(PlotLayout::Left - 5, y, PlotLayout::Left, y, Faint, 1);
    Shape& text =
        scene.Text(PlotLayout::Left - 8, y - TickSize / 2.0, Num(v), TickSize, Faint, Anchor::End);
    text.Track = track;
    text.Tick = true;
  }
}

// The value beside each shown step that changes the track's value, dropped where it
// would meet one already placed or leave the track.
void LayOutValues(Scene& scene, const Plan& plan, int track, const PlotScale& scale,
                  std::vector<Box>& taken) {
  const int32_t top = PlotLayout::TrackTop(track);
  const int32_t bottom = PlotLayout::TrackBottom(track);
  for (size_t i : plan.Shown) {
    const SequenceRecord& s = plan.Q.Steps[i];
    if (plan.Hidden[i]) continue;
    const SequenceRecord* before = FollowedAt(plan.Q.Steps, int64_t{s.Frame} - 1);
    const int32_t v = TrackValue(s, track);
    if (before != nullptr && TrackValue(*before, track) == v) continue;
    const double y = PlotLayout::Y(track, v, scale.Low, scale.High);
    const double x = plan.At.X(s.Frame) + 5;
    for (const double textY : {y - 15, y + 4}) {
      const Box box = BoxOf(x, textY, Num(v), TickSize, Anchor::Start);
      if (box.Y0 < top || box.Y1 > bottom || box.X1 > PlotLayout::Right) continue;
      if (std::any_of(taken.begin(), taken.end(), [&](const Box& b) { return b.Meets(box); })) {
        continue;
      }
      taken.push_back(box);
      scene.Text(x, textY, Num(v), TickSize, Faint, Anchor::Start).Track = track;
      break;
    }
  }
}

// A track's labels, axis, line and, while there is room, its step markers under the line.
void LayOutTrack(Scene& scene, const Plan& plan, int track) {
  const PlotRequest& q = plan.Q;
  const int32_t top = PlotLayout::TrackTop(track);
  const int32_t bottom = PlotLayout::TrackBottom(track);
  const bool spherical = track == TrackCount;
  const PlotScale scale = spherical ? PlotScale{0, 1, 1} : ScaleOf(q, track);
  scene.Text(12, top + 2, q.Labels[track], 17, Ink, Anchor::Start).Track = track;
  scene.Text(12, top + 24, q.Options[track], 13, Faint, Anchor::Start).Track = track;
  LayOutAxis(scene, track, scale);
  auto markers = [&] {
    if (!plan.Markers) return;
    for (size_t i : plan.Shown) {
      const SequenceRecord& s = q.Steps[i];
      const int32_t v = TrackValue(s, track);
      const Rgb mark = plan.Hidden[i] ? Hidden : Outside(v, track, q.Ranges) ? OutOfRange : Ink;
      scene.Marker(plan.At.X(s.Frame), PlotLayout::Y(track, v, scale.Low, scale.High), mark,
                   plan.Hidden[i]);
    }
  };
  if (spherical) {
    LayOutSpherical(scene, plan);
    markers();
  } else {
    markers();
    LayOutLine(scene, plan, track, scale);
    if (plan.Markers) {
      std::vector<Box> taken;
      const Run& front = plan.Runs.front();
      if (track == 0 && front.Step == nullptr && front.End > front.Begin) {
        taken.push_back(
            BoxOf(plan.At.X(front.Begin) + 4, top + 3, "live values", 12, Anchor::Start));
      }
      LayOutValues(scene, plan, track, scale, taken);
    }
  }
  scene.Line(PlotLayout::Left, top, PlotLayout::Right, top, Frame, 1);
  scene.Line(PlotLayout::Left, bottom, PlotLayout::Right, bottom, Frame, 1);
}

// The strip of step ticks: one pixel column for every column with a step, red where a
// step holds a value outside a range, grey where all its steps are never followed.
void LayOutRug(Scene& scene, const Plan& plan) {
  std::vector<int> state(static_cast<size_t>(PlotLayout::Right - PlotLayout::Left), 0);
  for (size_t i : plan.Shown) {
    const SequenceRecord& s = plan.Q.Steps[i];
    const int32_t x = static_cast<int32_t>(std::floor(plan.At.X(s.Frame)));
    if (x < PlotLayout::Left || x >= PlotLayout::Right) continue;
    bool outside = false;
    for (int t = 0; t < TrackCount; ++t)
      outside = outside || Outside(TrackValue(s, t), t, plan.Q.Ranges);
    int& at = state[static_cast<size_t>(x - PlotLayout::Left)];
    at = std::max(at, outside ? 3 : plan.Hidden[i] ? 1 : 2);
  }
  const Rgb colours[] = {Background, Hidden, RugTick, OutOfRange};
  ColumnRects rects(scene);
  for (size_t c = 0; c < state.size(); ++c) {
    if (state[c] == 0) continue;
    rects.Add(PlotLayout::Left + static_cast<int32_t>(c), PlotLayout::RugTop(),
              PlotLayout::RugBottom(), colours[state[c]]);
  }
  rects.Flush();
  scene.Text(PlotLayout::Left - 8, PlotLayout::RugTop() - 3, "steps", TickSize, Faint, Anchor::End);
}

// The frame axis: ticks at multiples of a nice step, wide enough apart for their labels.
void LayOutFrames(Scene& scene, const Plan& plan) {
  const int64_t from = plan.Q.From;
  const int64_t to = plan.Q.To;
  const double perFrame =
      (PlotLayout::Right - PlotLayout::Left) / static_cast<double>(to - from + 1);
  const int32_t widest =
      std::max(TextLength(Num(from), 13), std::max(TextLength(Num(to), 13), TextLength("-0", 13)));
  int64_t step = TickStep(to - from + 1);
  while (static_cast<double>(step) * perFrame < widest + 4 * TextGap) {
    step = NiceAtLeast(static_cast<double>(step) + 1);
  }
  const int32_t axis = PlotLayout::RugBottom() + 6;
  for (int64_t f = CeilDiv(from, step) * step; f <= to; f += step) {
    const double x = plan.At.X(f);
    for (int track = 0; track < PlotLayout::Tracks; ++track) {
      scene.Line(x, PlotLayout::TrackTop(track), x, PlotLayout::TrackBottom(track), Grid, 1);
    }
    scene.Line(x, axis, x, axis + 6, Faint, 1);
    if (const Box box = BoxOf(x, axis + 9, Num(f), 13, Anchor::Middle);
        box.X0 >= 0 && box.X1 <= PlotLayout::Width) {
      scene.Text(x, axis + 9, Num(f), 13, Ink, Anchor::Middle);
    }
    if (f > to - step) break;  // the next would pass int64 near its end
  }
  scene.Text(PlotLayout::Right, axis + 30, "frame", 13, Faint, Anchor::End);
}

}  // namespace

Scene plot::LayOut(const PlotRequest& q) {
  Plan plan{q, {}, KeysOf(q.Steps), {}, NeverFollowed(q.Steps), {}, false};
  plan.At.From = q.From;
  plan.At.To = q.To;
  plan.Runs = RunsOf(plan.Keys, q.From, q.To);
  for (size_t i = 0; i < q.Steps.size(); ++i) {
    if (q.Steps[i].Frame >= q.From && q.Steps[i].Frame <= q.To) plan.Shown.push_back(i);
  }
  plan.Markers = RoomForMarkers(plan);
  Scene scene;
  scene.Rect(0, 0, PlotLayout::Width, PlotLayout::Height, Background);
  const std::string title = q.Title + ": " + Num(static_cast<int64_t>(q.Steps.size())) +
                            (q.Steps.size() == 1 ? " step" : " steps") + ", frames " + Num(q.From) +
                            " to " + Num(q.To) + (q.FullRange ? ", trackbar ranges" : "");
  scene.Text(12, 12, title, 18, Ink, Anchor::Start);
  for (int track = 0; track < PlotLayout::Tracks; ++track) LayOutGround(scene, plan, track);
  LayOutFrames(scene, plan);
  for (int track = 0; track < PlotLayout::Tracks; ++track) LayOutTrack(scene, plan, track);
  LayOutRug(scene, plan);
  const Run& front = plan.Runs.front();
  if (front.Step == nullptr && front.End > front.Begin) {
    scene
        .Text(plan.At.X(front.Begin) + 4, PlotLayout::TrackTop(0) + 3, "live values", 12, Faint,
              Anchor::Start)
        .Track = 0;
  }
  return scene;
}

int32_t PlotLayout::TrackTop(int track) { return TitleHeight + track * (TrackHeight + TrackGap); }

int32_t PlotLayout::TrackBottom(int track) {
  return TrackTop(track) + (track == TrackCount ? SphericalHeight : TrackHeight);
}

double PlotLayout::X(int64_t frame) const {
  const double frames = static_cast<double>(To - From + 1);
  return Left + static_cast<double>(frame - From) * (Right - Left) / frames;
}

double PlotLayout::FrameAt(double x) const {
  const double frames = static_cast<double>(To - From + 1);
  return static_cast<double>(From) + (x - Left) * frames / (Right - Left);
}

int32_t PlotLayout::RugTop() { return TrackBottom(Tracks - 1) + RugGap; }

int32_t PlotLayout::RugBottom() { return RugTop() + RugHeight; }

double PlotLayout::Y(int track, int64_t value, int64_t low, int64_t high) {
  const double top = TrackTop(track) + Pad;
  const double bottom = TrackBottom(track) - Pad;
  const int64_t v = std::clamp<int64_t>(value, low, std::max(low, high));
  const double t =
      high > low ? static_cast<double>(v - low) / static_cast<double>(high - low) : 0.5;
  return std::round(bottom - t * (bottom - top));
}

// Around the shown values: at most four intervals of a nice step, their ends on
// multiples of it; a single value gets room of a tenth of itself (at least 1) each way.
// The trackbar's range: its ends, with ticks at the multiples of the largest nice step
// that gives three of them or more.
PlotScale ScaleOf(const PlotRequest& q, int track) {
  const int64_t min = q.Ranges.Min[track];
  const int64_t max = q.Ranges.Max[track];
  int64_t low = INT64_MAX;
  int64_t high = INT64_MIN;
  const std::vector<Key> keys = KeysOf(q.Steps);
  const std::vector<Run> runs = RunsOf(keys, q.From, q.To);
  for (const Run& run : runs) {
    if (run.Step == nullptr) continue;
    low = std::min<int64_t>(low, TrackValue(*run.Step, track));
    high = std::max<int64_t>(high, TrackValue(*run.Step, track));
  }
  if (q.FullRange || low > high) {
    int64_t step = NiceAtLeast(static_cast<double>(max - min) / 4.0);
    while (step > 1 && FloorDiv(max, step) - CeilDiv(min, step) + 1 < 3) {
      step = NiceBelow(step);
    }
    return {min, max, step};
  }
  if (low == high) {
    const int64_t room = std::max<int64_t>(1, (low < 0 ? -low : low) / 10);
    low -= room;
    high += room;
  }
  for (int64_t step = NiceAtLeast(static_cast<double>(high - low) / 4.0);;
       step = NiceAtLeast(static_cast<double>(step) + 1)) {
    const int64_t from = FloorDiv(low, step) * step;
    const int64_t to = CeilDiv(high, step) * step;
    if ((to - from) / step <= 4) return {from, to, step};
  }
}

std::vector<PlotText> PlotTexts(const PlotRequest& request) {
  std::vector<PlotText> texts;
  for (const Shape& s : LayOut(request).Shapes) {
    if (s.What != Shape::Text || s.Words.empty()) continue;
    const Box box = BoxOf(s.X0, s.Y0, s.Words, s.Size, s.Align);
    texts.push_back({s.Words, s.Track, s.Tick, static_cast<int32_t>(std::floor(box.X0)),
                     static_cast<int32_t>(std::floor(box.Y0)),
                     static_cast<int32_t>(std::ceil(box.X1)),
                     static_cast<int32_t>(std::ceil(box.Y1))});
  }
  return texts;
}

Rgb TrackColour(int track) {
  static const Rgb colours[PlotLayout::Tracks] = {{31, 119, 180},  {255, 127, 14}, {44, 160, 44},
                                                  {148, 103, 189}, {23, 190, 207}, {188, 120, 40},
                                                  {120, 170, 230}};
  return colours[std::clamp(track, 0, PlotLayout::Tracks - 1)];
}

std::pair<int64_t, int64_t> DefaultPlotFrames(const std::vector<SequenceRecord>& steps) {
  if (steps.empty()) return {0, 99};
  int64_t first = 0;
  int64_t last = 0;
  for (const SequenceRecord& s : steps) {
    first = std::min<int64_t>(first, s.Frame);
    last = std::max<int64_t>(last, s.Frame);
  }
  const int64_t margin = std::max<int64_t>(10, (last - first) / 10);
  return {first, std::min<int64_t>(last + margin, INT32_MAX)};
}

}  // namespace tools
