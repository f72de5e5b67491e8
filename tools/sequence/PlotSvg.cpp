// The sequence chart written as SVG; see SequencePlot.h.
#include <algorithm>
#include <cstdio>

#include "tools/sequence/PlotScene.h"
#include "tools/sequence/SequencePlot.h"

namespace tools {

using namespace plot;

namespace {

// Writes the laid-out chart as SVG text: PlotSvg opens an svg element of the chart's size, appends
// the markup of the shapes in list order, so that later ones lie on top, and closes it. Svg turns
// one shape into one element, passing numbers through Coord and words through SvgText, which keeps
// the XML well-formed whatever bytes a title or label holds.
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

// The length of the well-formed UTF-8 sequence at `at` (no overlong forms, no
// surrogates, nothing past U+10FFFF, not U+FFFE or U+FFFF, which XML excludes); 0 when
// the bytes there do not start one.
size_t Utf8Length(const std::string& text, size_t at) {
  const auto byte = [&](size_t i) {
    // Past the end this gives 0, which is not a trail byte, so a sequence cut off by the end of
    // the text is refused.
    return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0u;
  };
  const unsigned lead = byte(0);
  const auto trail = [&](size_t i) { return (byte(i) & 0xC0u) == 0x80u; };
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return trail(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (!trail(1) || !trail(2)) return 0;
    const unsigned cp = (lead & 0x0Fu) << 12 | (byte(1) & 0x3Fu) << 6 | (byte(2) & 0x3Fu);
    // Refused by value: E0 80 80 decodes to 0, an overlong form, and ED A0 80 to 0xD800, a
    // surrogate.
    return cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF) || cp >= 0xFFFE ? 0 : 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (!trail(1) || !trail(2) || !trail(3)) return 0;
    const unsigned cp =
        (lead & 0x07u) << 18 | (byte(1) & 0x3Fu) << 12 | (byte(2) & 0x3Fu) << 6 | (byte(3) & 0x3Fu);
    return cp < 0x10000 || cp > 0x10FFFF ? 0 : 4;
  }
  return 0;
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
      // SVG places text by its baseline while the shape holds the top edge, hence the move down by
      // 0.85 of the size: 11.9 for size 14.
      return "<text x=\"" + Coord(s.X0) + "\" y=\"" + Coord(s.Y0 + s.Size * 0.85) +
             "\" font-size=\"" + Num(s.Size) + "\" fill=\"" + Colour(s.Colour) +
             "\" text-anchor=\"" + anchor + "\">" + SvgText(s.Words) + "</text>\n";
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

std::string SvgText(const std::string& text) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    const char c = text[at];
    const size_t length = Utf8Length(text, at);
    if (length == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD for each byte that is not valid UTF-8
      // Going on by one byte lets valid text after a broken sequence survive: E3 81 followed by
      // "a" gives two U+FFFD and then the "a".
      ++at;
      continue;
    }
    if (length > 1) {
      out.append(text, at, length);
    } else if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c == '"') {
      out += "&quot;";
    } else if (static_cast<unsigned char>(c) >= 0x20 || c == '\t') {
      // Control characters other than the tab, line ends included, fall through and are dropped;
      // XML 1.0 forbids most of them.
      out.push_back(c);
    }
    at += length;
  }
  return out;
}

std::string PlotSvg(const PlotRequest& request) {
  std::string svg =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
      "width=\"" +
      Num(PlotLayout::Width) + "\" height=\"" + Num(PlotLayout::Height) + "\" viewBox=\"0 0 " +
      Num(PlotLayout::Width) + " " + Num(PlotLayout::Height) +
      "\" font-family=\"IPAGothic, 'IPA Gothic', 'MS Gothic', sans-serif\">\n";
  // The loop holds a member of the temporary scene, which keeps the scene alive until the loop
  // ends.
  for (const Shape& s : LayOut(request).Shapes) svg += Svg(s);
  return svg + "</svg>\n";
}

}  // namespace tools
