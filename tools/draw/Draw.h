// Drawing on RGB pictures for the demo and the sequence plot: rectangles, pictures
// pasted or halved, and text, in stb's small vector font (ASCII) or, where a Japanese
// TrueType font is installed, in that font.
#pragma once

#include <cstdint>
#include <string>

#include "tools/video/Picture.h"

namespace tools {

struct Rgb {
  uint8_t R, G, B;
};

Picture Blank(int32_t width, int32_t height, Rgb c);
void Put(Picture& p, int32_t x, int32_t y, Rgb c);
// Pixels from x0 to x1 - 1 and y0 to y1 - 1, clipped to the picture.
void FillRect(Picture& p, int32_t x0, int32_t y0, int32_t x1, int32_t y1, Rgb c);
void Paste(Picture& to, const Picture& from, int32_t x0, int32_t y0);
// Half size, each pixel the mean of a 2 x 2 block.
Picture Half(const Picture& from);

// ASCII text in stb's small vector font, each font unit `scale` pixels, top left at (x, y).
void DrawText(Picture& p, int32_t x, int32_t y, const std::string& text, int scale, Rgb c);
int32_t TextWidth(const std::string& text, int scale);

// Whether a font for Japanese text was found (IPA Gothic, as Debian's
// fonts-ipafont-gothic installs it, or MS Gothic on Windows).
bool HaveJapaneseFont();
// UTF-8 text in that font, `pixels` high, top left at (x, y); nothing without the font.
void DrawFontText(Picture& p, int32_t x, int32_t y, const std::string& utf8, int pixels, Rgb c);
int32_t FontTextWidth(const std::string& utf8, int pixels);

}  // namespace tools
