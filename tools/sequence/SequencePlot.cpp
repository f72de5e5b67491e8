// The sequence chart; see SequencePlot.h. The chart is first laid out as a list of
// shapes, which the PNG and the SVG renderers then draw alike.
#include "tools/sequence/SequencePlot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tools {

namespace {

constexpr int32_t TitleHeight = 44;
constexpr int32_t TrackHeight = 76;
constexpr int32_t SphericalHeight = 36;
constexpr int32_t TrackGap = 14;
constexpr int32_t Pad = 5;            // between a track's edge and its extreme values
constexpr size_t MaxValueTexts = 24;  // steps shown with their values written beside
constexpr size_t MaxMarkers = 150;    // steps shown with a marker on the line

const Rgb Background{250, 250, 247};
const Rgb TrackFill{255, 255, 255};
const Rgb Frame{170, 170, 176};
const Rgb Grid{228, 228, 232};
const Rgb Ink{30, 30, 36};
const Rgb Faint{110, 110, 120};
const Rgb LiveFill{236, 236, 238};
const Rgb OutOfRange{214, 30, 30};
const Rgb Hidden{160, 160, 160};

enum class Anchor { Start, Middle, End };

struct Shape {
  enum Kind { Rect, Line, Text, Marker } What = Rect;
  double X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;  // Line: from (X0, Y0) to (X1, Y1), axis-aligned
  Rgb Colour{};
  double Thick = 1;
  std::string Words;  // Text: UTF-8, top left at (X0, Y0) for Anchor::Start
  int Size = 14;
  Anchor Align = Anchor::Start;
  bool Hollow = false;  // Marker
};

struct Scene {
  std::vector<Shape> Shapes;
  Shape& Add(Shape::Kind kind, double x0, double y0, double x1, double y1, Rgb c) {
    Shape s;
    s.What = kind;
    s.X0 = x0;
    s.Y0 = y0;
    s.X1 = x1;
    s.Y1 = y1;
    s.Colour = c;
    Shapes.push_back(s);
    return Shapes.back();
  }
  void Rect(double x0, double y0, double x1, double y1, Rgb c) {
    Add(Shape::Rect, x0, y0, x1, y1, c);
  }
  void Line(double x0, double y0, double x1, double y1, Rgb c, double thick) {
    Add(Shape::Line, x0, y0, x1, y1, c).Thick = thick;
  }
  void Text(double x, double y, const std::string& words, int size, Rgb c, Anchor a) {
    Shape& s = Add(Shape::Text, x, y, x, y, c);
    s.Words = words;
    s.Size = size;
    s.Align = a;
  }
  void Marker(double x, double y, Rgb c, bool hollow) {
    Add(Shape::Marker, x, y, x, y, c).Hollow = hollow;
  }
};

std::string Num(int64_t v) { return std::to_string(v); }

// A tick spacing of 1, 2 or 5 times a power of ten giving at most about 12 ticks.
int64_t TickStep(int64_t frames) {
  int64_t step = 1;
  while (true) {
    for (int64_t m : {1, 2, 5}) {
      if (frames / (step * m) <= 12) return step * m;
    }
    step *= 10;
  }
}

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

int32_t TrackValue(const SequenceRecord& s, int track) {
  if (track == TrackCount) return s.Spherical != 0 ? 1 : 0;
  int32_t values[TrackCount];
  TrackValuesOf(s, values);
  return values[track];
}

bool Outside(const SequenceRecord& s, int track, const TrackRanges& r) {
  if (track == TrackCount) return false;
  const int32_t v = TrackValue(s, track);
  return v < r.Min[track] || v > r.Max[track];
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

// A track's white ground, grey where the live values apply.
void LayOutGround(Scene& scene, const PlotLayout& at, int track, const std::vector<Run>& runs) {
  const int32_t top = PlotLayout::TrackTop(track);
  const int32_t bottom = PlotLayout::TrackBottom(track);
  scene.Rect(PlotLayout::Left, top, PlotLayout::Right, bottom, TrackFill);
  for (const Run& run : runs) {
    if (run.Step == nullptr) scene.Rect(at.X(run.Begin), top, at.X(run.End), bottom, LiveFill);
  }
}

// A track's labels, its stepped line and the markers of the steps.
void LayOutTrack(Scene& scene, const PlotRequest& q, const PlotLayout& at, int track,
                 const std::vector<Run>& runs, const std::vector<bool>& hidden) {
  const int32_t top = PlotLayout::TrackTop(track);
  const int32_t bottom = PlotLayout::TrackBottom(track);
  const bool spherical = track == TrackCount;
  const int32_t min = spherical ? 0 : q.Ranges.Min[track];
  const int32_t max = spherical ? 1 : q.Ranges.Max[track];
  const Rgb colour = TrackColour(track);
  // Labels: the control's label, its option, and the range at the track's edges.
  scene.Text(12, top + 2, q.Labels[track], 17, Ink, Anchor::Start);
  scene.Text(12, top + 24, q.Options[track], 13, Faint, Anchor::Start);
  if (!spherical) {
    scene.Text(PlotLayout::Left - 8, top, Num(max), 12, Faint, Anchor::End);
    scene.Text(PlotLayout::Left - 8, bottom - 13, Num(min), 12, Faint, Anchor::End);
  } else {
    scene.Text(PlotLayout::Left - 8, top + 1, "on", 12, Faint, Anchor::End);
    scene.Text(PlotLayout::Left - 8, bottom - 13, "off", 12, Faint, Anchor::End);
  }
  // The stepped line: level over each run, a riser where the value changes.
  const SequenceRecord* previous = nullptr;
  for (const Run& run : runs) {
    if (run.Step == nullptr) {
      previous = nullptr;
      continue;
    }
    const int32_t v = TrackValue(*run.Step, track);
    const double y = PlotLayout::Y(track, v, min, max);
    const Rgb c = Outside(*run.Step, track, q.Ranges) ? OutOfRange : colour;
    if (spherical) {
      if (v != 0) scene.Rect(at.X(run.Begin), y, at.X(run.End), bottom - Pad, colour);
    } else {
      if (previous != nullptr) {
        const double from = PlotLayout::Y(track, TrackValue(*previous, track), min, max);
        scene.Line(at.X(run.Begin), std::min(from, y), at.X(run.Begin), std::max(from, y), c, 2);
      }
      scene.Line(at.X(run.Begin), y, at.X(run.End), y, c, 2);
    }
    previous = run.Step;
  }
  size_t shown = 0;
  for (const SequenceRecord& s : q.Steps) shown += s.Frame >= q.From && s.Frame <= q.To ? 1 : 0;
  for (size_t i = 0; i < q.Steps.size(); ++i) {
    const SequenceRecord& s = q.Steps[i];
    if (s.Frame < q.From || s.Frame > q.To) continue;
    const double y = PlotLayout::Y(track, TrackValue(s, track), min, max);
    if (shown <= MaxValueTexts && !spherical && !hidden[i]) {
      const double textY = y - 16 < top ? y + 4 : y - 16;
      scene.Text(at.X(s.Frame) + 5, textY, Num(TrackValue(s, track)), 11, Faint, Anchor::Start);
    }
    const Rgb mark = hidden[i] ? Hidden : Outside(s, track, q.Ranges) ? OutOfRange : Ink;
    if (shown > MaxMarkers) {
      // Too dense to mark on the line: a short tick at the track's foot instead.
      scene.Line(at.X(s.Frame), bottom - 4, at.X(s.Frame), bottom, mark, 1);
    } else {
      scene.Marker(at.X(s.Frame), y, mark, hidden[i]);
    }
  }
  scene.Line(PlotLayout::Left, top, PlotLayout::Right, top, Frame, 1);
  scene.Line(PlotLayout::Left, bottom, PlotLayout::Right, bottom, Frame, 1);
}

Scene LayOut(const PlotRequest& q) {
  PlotLayout at;
  at.From = q.From;
  at.To = q.To;
  Scene scene;
  scene.Rect(0, 0, PlotLayout::Width, PlotLayout::Height, Background);
  const std::string title = q.Title + ": " + Num(static_cast<int64_t>(q.Steps.size())) +
                            (q.Steps.size() == 1 ? " step" : " steps") + ", frames " + Num(q.From) +
                            " to " + Num(q.To);
  scene.Text(12, 12, title, 18, Ink, Anchor::Start);
  const std::vector<Key> keys = KeysOf(q.Steps);
  const std::vector<Run> runs = RunsOf(keys, q.From, q.To);
  const std::vector<bool> hidden = NeverFollowed(q.Steps);
  const int64_t step = TickStep(q.To - q.From + 1);
  const int32_t axis = PlotLayout::TrackBottom(PlotLayout::Tracks - 1) + 6;
  for (int track = 0; track < PlotLayout::Tracks; ++track) LayOutGround(scene, at, track, runs);
  for (int64_t f = FloorDiv(q.From + step - 1, step) * step; f <= q.To; f += step) {
    const double x = at.X(f);
    for (int track = 0; track < PlotLayout::Tracks; ++track) {
      scene.Line(x, PlotLayout::TrackTop(track), x, PlotLayout::TrackBottom(track), Grid, 1);
    }
    scene.Line(x, axis, x, axis + 6, Faint, 1);
    scene.Text(x, axis + 9, Num(f), 13, Ink, Anchor::Middle);
  }
  scene.Text(PlotLayout::Right, axis + 30, "frame", 13, Faint, Anchor::End);
  for (int track = 0; track < PlotLayout::Tracks; ++track) {
    LayOutTrack(scene, q, at, track, runs, hidden);
  }
  if (!runs.empty() && runs.front().Step == nullptr && runs.front().End > runs.front().Begin) {
    scene.Text(at.X(runs.front().Begin) + 4, PlotLayout::TrackTop(0) + 3, "live values", 12, Faint,
               Anchor::Start);
  }
  return scene;
}

// Picture rendering.

int32_t Px(double v) { return static_cast<int32_t>(std::floor(v)); }

int32_t TextLength(const std::string& words, int size) {
  return HaveJapaneseFont() ? FontTextWidth(words, size) : TextWidth(words, size >= 16 ? 2 : 1);
}

bool IsAscii(const std::string& s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

void Draw(Picture& p, const Shape& s) {
  switch (s.What) {
    case Shape::Rect:
      FillRect(p, Px(s.X0), Px(s.Y0), std::max(Px(s.X1), Px(s.X0) + 1), Px(s.Y1), s.Colour);
      break;
    case Shape::Line: {
      const int32_t half = static_cast<int32_t>(s.Thick) / 2;
      const int32_t w = static_cast<int32_t>(s.Thick);
      if (s.Y0 == s.Y1) {
        FillRect(p, Px(s.X0), Px(s.Y0) - half, std::max(Px(s.X1), Px(s.X0) + 1),
                 Px(s.Y0) - half + w, s.Colour);
      } else {
        FillRect(p, Px(s.X0) - half, Px(s.Y0) - half, Px(s.X0) - half + w, Px(s.Y1) - half + w,
                 s.Colour);
      }
      break;
    }
    case Shape::Text: {
      if (s.Words.empty()) break;
      const int32_t width = TextLength(s.Words, s.Size);
      int32_t x = Px(s.X0);
      if (s.Align == Anchor::Middle) x -= width / 2;
      if (s.Align == Anchor::End) x -= width;
      if (HaveJapaneseFont()) {
        DrawFontText(p, x, Px(s.Y0), s.Words, s.Size, s.Colour);
      } else if (IsAscii(s.Words)) {
        DrawText(p, x, Px(s.Y0) + 1, s.Words, s.Size >= 16 ? 2 : 1, s.Colour);
      }
      break;
    }
    case Shape::Marker: {
      const int32_t x = Px(s.X0);
      const int32_t y = Px(s.Y0);
      FillRect(p, x - 3, y - 3, x + 4, y + 4, s.Colour);
      if (s.Hollow) FillRect(p, x - 1, y - 1, x + 2, y + 2, TrackFill);
      break;
    }
  }
}

// SVG rendering.

std::string Colour(Rgb c) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", c.R, c.G, c.B);
  return text;
}

std::string Coord(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", v);
  std::string s = text;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        if (static_cast<unsigned char>(c) >= 0x20 || c == '\t') out.push_back(c);
    }
  }
  return out;
}

std::string Svg(const Shape& s) {
  switch (s.What) {
    case Shape::Rect:
      return "<rect x=\"" + Coord(s.X0) + "\" y=\"" + Coord(s.Y0) + "\" width=\"" +
             Coord(std::max(s.X1 - s.X0, 1.0)) + "\" height=\"" + Coord(s.Y1 - s.Y0) +
             "\" fill=\"" + Colour(s.Colour) + "\"/>\n";
    case Shape::Line:
      return "<line x1=\"" + Coord(s.X0) + "\" y1=\"" + Coord(s.Y0) + "\" x2=\"" + Coord(s.X1) +
             "\" y2=\"" + Coord(s.Y1) + "\" stroke=\"" + Colour(s.Colour) + "\" stroke-width=\"" +
             Coord(s.Thick) + "\"/>\n";
    case Shape::Text: {
      const char* anchor = s.Align == Anchor::Start    ? "start"
                           : s.Align == Anchor::Middle ? "middle"
                                                       : "end";
      return "<text x=\"" + Coord(s.X0) + "\" y=\"" + Coord(s.Y0 + s.Size * 0.85) +
             "\" font-size=\"" + Num(s.Size) + "\" fill=\"" + Colour(s.Colour) +
             "\" text-anchor=\"" + anchor + "\">" + Escaped(s.Words) + "</text>\n";
    }
    case Shape::Marker:
      return "<rect x=\"" + Coord(s.X0 - 3) + "\" y=\"" + Coord(s.Y0 - 3) +
             "\" width=\"6\" height=\"6\" fill=\"" +
             (s.Hollow ? Colour(TrackFill) : Colour(s.Colour)) + "\" stroke=\"" + Colour(s.Colour) +
             "\" stroke-width=\"1.5\"/>\n";
  }
  return {};
}

}  // namespace

int32_t PlotLayout::TrackTop(int track) { return TitleHeight + track * (TrackHeight + TrackGap); }

int32_t PlotLayout::TrackBottom(int track) {
  return TrackTop(track) + (track == TrackCount ? SphericalHeight : TrackHeight);
}

double PlotLayout::X(int64_t frame) const {
  const double frames = static_cast<double>(To - From + 1);
  return Left + static_cast<double>(frame - From) * (Right - Left) / frames;
}

double PlotLayout::Y(int track, int64_t value, int32_t min, int32_t max) {
  const double top = TrackTop(track) + Pad;
  const double bottom = TrackBottom(track) - Pad;
  const int64_t v = std::clamp<int64_t>(value, min, max);
  const double t =
      max > min ? static_cast<double>(v - min) / static_cast<double>(int64_t{max} - min) : 0.5;
  return std::round(bottom - t * (bottom - top));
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

Picture PlotPicture(const PlotRequest& request) {
  Picture p = Blank(PlotLayout::Width, PlotLayout::Height, Background);
  for (const Shape& s : LayOut(request).Shapes) Draw(p, s);
  return p;
}

std::string PlotSvg(const PlotRequest& request) {
  std::string svg =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
      "width=\"" +
      Num(PlotLayout::Width) + "\" height=\"" + Num(PlotLayout::Height) + "\" viewBox=\"0 0 " +
      Num(PlotLayout::Width) + " " + Num(PlotLayout::Height) +
      "\" font-family=\"IPAGothic, 'IPA Gothic', 'MS Gothic', sans-serif\">\n";
  for (const Shape& s : LayOut(request).Shapes) svg += Svg(s);
  return svg + "</svg>\n";
}

}  // namespace tools
