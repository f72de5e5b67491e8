// The sequence chart as a list of shapes: what the layout (SequencePlot.cpp) makes and
// the PNG (PlotPicture.cpp) and SVG (PlotSvg.cpp) renderers draw alike.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/draw/Draw.h"
#include "tools/sequence/SequencePlot.h"

namespace tools::plot {

const Rgb Background{250, 250, 247};
const Rgb TrackFill{255, 255, 255};
const Rgb Frame{170, 170, 176};
const Rgb Grid{228, 228, 232};
const Rgb Ink{30, 30, 36};
const Rgb Faint{110, 110, 120};
const Rgb LiveFill{236, 236, 238};
const Rgb OutOfRange{214, 30, 30};
const Rgb Hidden{160, 160, 160};
const Rgb RugTick{120, 120, 130};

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
  int Track = -1;       // Text: the track it labels
  bool Tick = false;    // Text: a value axis label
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
  Shape& Text(double x, double y, const std::string& words, int size, Rgb c, Anchor a) {
    Shape& s = Add(Shape::Text, x, y, x, y, c);
    s.Words = words;
    s.Size = size;
    s.Align = a;
    return s;
  }
  void Marker(double x, double y, Rgb c, bool hollow) {
    Add(Shape::Marker, x, y, x, y, c).Hollow = hollow;
  }
};

// The chart laid out.
Scene LayOut(const PlotRequest& q);

// A text's width in pixels as the PNG renderer draws it.
int32_t TextLength(const std::string& words, int size);

inline std::string Num(int64_t v) { return std::to_string(v); }

}  // namespace tools::plot
