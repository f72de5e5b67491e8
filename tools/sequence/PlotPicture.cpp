// The sequence chart drawn as a picture; see SequencePlot.h.
#include <algorithm>
#include <cmath>

#include "tools/sequence/PlotScene.h"
#include "tools/sequence/SequencePlot.h"

namespace tools {

using namespace plot;

namespace {

// Paints the laid-out chart into a picture: PlotPicture fills the background, then Draw paints the
// shapes in list order, so a later shape covers an earlier one. Px floors, so -0.5 becomes -1
// where a plain cast would give 0. TextLength measures text under the same font choice that Draw
// makes.
int32_t Px(double v) { return static_cast<int32_t>(std::floor(v)); }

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
        // Drawn as a vertical at X0; X1 is not read. With Thick 2 and Y from 10 to 20 it fills
        // rows 9 to 20, so its ends cover the thickness of the horizontals it meets.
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
        // The fallback font has ASCII only, so other text is left out when the Japanese font is
        // absent.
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

}  // namespace

int32_t plot::TextLength(const std::string& words, int size) {
  // The font test and the step at size 16 must stay the same as in Draw, or centred and
  // end-aligned text shifts.
  return HaveJapaneseFont() ? FontTextWidth(words, size) : TextWidth(words, size >= 16 ? 2 : 1);
}

Picture PlotPicture(const PlotRequest& request) {
  Picture p = Blank(PlotLayout::Width, PlotLayout::Height, Background);
  for (const Shape& s : LayOut(request).Shapes) Draw(p, s);
  return p;
}

}  // namespace tools
