// Drawing on RGB pictures; see Draw.h.
#include "tools/draw/Draw.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "tools/Utf8.h"
#include "tools/draw/StbFont.h"
#include "tools/draw/StbTrueType.h"

namespace tools {

// Draws on 8-bit pictures stored row after row without padding: rectangles, pasted and halved
// pictures, and text in two styles. FillRect, Paste, Half and the block text all write through
// Put, which drops pixels outside the picture. DrawFontText blends smooth glyphs into what is
// already there, so it clips and writes by itself. Its font is looked for once, on first use, and
// kept until the program ends; without one, nothing is drawn and widths are 0. Three channels are
// written per pixel, so a picture needs at least that many.
Picture Blank(int32_t width, int32_t height, Rgb c) {
  Picture p;
  p.Width = width;
  p.Height = height;
  p.Channels = 3;
  p.Pixels.resize(static_cast<size_t>(width) * height * 3);
  FillRect(p, 0, 0, width, height, c);
  return p;
}

void Put(Picture& p, int32_t x, int32_t y, Rgb c) {
  if (x < 0 || y < 0 || x >= p.Width || y >= p.Height) return;
  // The row is widened to size_t before multiplying, so large pictures do not overflow. On a
  // 100-pixel-wide picture with 3 channels, (5, 2) starts at (200 + 5) * 3 = 615.
  uint8_t* px = &p.Pixels[(static_cast<size_t>(y) * p.Width + x) * p.Channels];
  px[0] = c.R;
  px[1] = c.G;
  px[2] = c.B;
}

// The right and bottom edges are exclusive: x from 2 to 5 fills columns 2, 3 and 4, and swapped
// corners fill nothing. Clamping the loops saves walking over the part that lies outside.
void FillRect(Picture& p, int32_t x0, int32_t y0, int32_t x1, int32_t y1, Rgb c) {
  for (int32_t y = std::max(y0, 0); y < std::min(y1, p.Height); ++y) {
    for (int32_t x = std::max(x0, 0); x < std::min(x1, p.Width); ++x) Put(p, x, y, c);
  }
}

// Copies the first three channels without blending. The position may be negative or run past the
// edge; only the overlap is drawn.
void Paste(Picture& to, const Picture& from, int32_t x0, int32_t y0) {
  for (int32_t y = 0; y < from.Height; ++y) {
    for (int32_t x = 0; x < from.Width; ++x) {
      const uint8_t* s = &from.Pixels[(static_cast<size_t>(y) * from.Width + x) * from.Channels];
      Put(to, x0 + x, y0 + y, Rgb{s[0], s[1], s[2]});
    }
  }
}

// Averages each 2x2 block into one pixel. An odd last column or row is dropped, so 5x3 becomes
// 2x1.
Picture Half(const Picture& from) {
  Picture to = Blank(from.Width / 2, from.Height / 2, Rgb{0, 0, 0});
  for (int32_t y = 0; y < to.Height; ++y) {
    for (int32_t x = 0; x < to.Width; ++x) {
      int sum[3] = {0, 0, 0};
      for (int32_t k = 0; k < 4; ++k) {
        // k / 2 picks the row and k % 2 the column within the block: for x = 3, y = 1 and k = 2
        // this reads row 3, column 6.
        const size_t at =
            (static_cast<size_t>(2 * y + k / 2) * from.Width + 2 * x + k % 2) * from.Channels;
        for (int c = 0; c < 3; ++c) sum[c] += from.Pixels[at + c];
      }
      // Adding 2 rounds to the nearest value: 10, 10, 11 and 11 sum to 42 and give 11, where plain
      // division would give 10.
      Put(to, x, y,
          Rgb{static_cast<uint8_t>((sum[0] + 2) / 4), static_cast<uint8_t>((sum[1] + 2) / 4),
              static_cast<uint8_t>((sum[2] + 2) / 4)});
    }
  }
  return to;
}

void DrawText(Picture& p, int32_t x, int32_t y, const std::string& text, int scale, Rgb c) {
  // The library takes a writable, NUL-terminated string, hence the copy.
  std::vector<char> chars(text.begin(), text.end());
  chars.push_back('\0');
  // Shared by every call, so two threads must not draw text at once. At 64 bytes a quad it holds
  // 1024 quads; the library stops there and the rest of the text is not drawn.
  static char vertices[64 * 1024];
  unsigned char colour[4] = {255, 255, 255, 255};
  const int quads =
      stb_easy_font_print(0, 0, chars.data(), colour, vertices, static_cast<int>(sizeof vertices));
  for (int q = 0; q < quads; ++q) {
    const float* v = reinterpret_cast<const float*>(vertices + q * 64);
    // Four corners of 16 bytes each: x, y, z and a colour; the quads are upright.
    const float left = v[0];
    const float top = v[1];
    // A corner takes four floats, so v[8] and v[9] belong to the third corner, diagonally opposite
    // the first.
    const float right = v[8];
    const float bottom = v[9];
    // Scaling comes before the cut to whole pixels: a quad from 3 to 4 at scale 2 covers columns 6
    // and 7 from x.
    FillRect(p, x + static_cast<int32_t>(left * scale), y + static_cast<int32_t>(top * scale),
             x + static_cast<int32_t>(right * scale), y + static_cast<int32_t>(bottom * scale), c);
  }
}

int32_t TextWidth(const std::string& text, int scale) {
  std::vector<char> chars(text.begin(), text.end());
  chars.push_back('\0');
  return stb_easy_font_width(chars.data()) * scale;
}

namespace {

// Info points into Data, so the bytes must not move or be freed while the font is in use. That is
// why the file is read completely before stbtt_InitFont.
struct LoadedFont {
  std::vector<unsigned char> Data;
  stbtt_fontinfo Info{};
};

std::unique_ptr<LoadedFont> LoadFont(const char* path) {
  FILE* file = OpenFile(path, "rb");
  if (file == nullptr) return nullptr;
  auto font = std::make_unique<LoadedFont>();
  unsigned char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    font->Data.insert(font->Data.end(), buffer, buffer + n);
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed || font->Data.empty()) return nullptr;
  // Index 0 takes the first font of a .ttc collection; a plain .ttf gives offset 0, and data that
  // is no font gives a negative one.
  const int offset = stbtt_GetFontOffsetForIndex(font->Data.data(), 0);
  if (offset < 0 || stbtt_InitFont(&font->Info, font->Data.data(), offset) == 0) return nullptr;
  return font;
}

// The first of the known Japanese fonts that loads; the same file on every build
// where it can be reached, so that pictures come out alike.
const LoadedFont* JapaneseFont() {
  // Set up once, even with several threads calling. A search that found nothing is remembered too,
  // so a font installed later is not seen until the next start.
  static const std::unique_ptr<LoadedFont> font = [] {
    const char* const paths[] = {"/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf",
                                 "/usr/share/fonts/truetype/fonts-japanese-gothic.ttf",
                                 "C:\\Windows\\Fonts\\msgothic.ttc"};
    for (const char* path : paths) {
      if (std::unique_ptr<LoadedFont> loaded = LoadFont(path)) return loaded;
    }
    return std::unique_ptr<LoadedFont>();
  }();
  return font.get();
}

// The code points of UTF-8 text; a malformed byte stands for U+FFFD.
std::vector<int> CodePoints(const std::string& utf8) {
  std::vector<int> out;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char b = static_cast<unsigned char>(utf8[i]);
    // The lead byte's top bits give the length: 0xE3 >> 4 is 14, so 3 bytes. A stray continuation
    // byte such as 0x80 matches none and gets 0.
    const int length = b < 0x80         ? 1
                       : (b >> 5) == 6  ? 2
                       : (b >> 4) == 14 ? 3
                       : (b >> 3) == 30 ? 4
                                        : 0;
    if (length == 0 || i + static_cast<size_t>(length) > utf8.size()) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    // The mask strips the length bits from the lead byte. For E3 81 82 it leaves 3, then 0xC1 and
    // finally 0x3042 as six bits are added at a time.
    int cp = length == 1 ? b : b & (0x7F >> length);
    for (int k = 1; k < length; ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    out.push_back(cp);
    i += static_cast<size_t>(length);
  }
  return out;
}

// Alpha 0 gives `from` and 255 gives `to` exactly; 127 rounds the division. From 100 to 200 at
// alpha 64 is (19100 + 12800 + 127) / 255 = 125.
uint8_t Mix(uint8_t from, uint8_t to, int alpha) {
  return static_cast<uint8_t>((from * (255 - alpha) + to * alpha + 127) / 255);
}

}  // namespace

bool HaveJapaneseFont() { return JapaneseFont() != nullptr; }

// Adds up advances in font units and rounds once at the end, as DrawFontText does for its pen, so
// the width matches where the drawn text stops.
int32_t FontTextWidth(const std::string& utf8, int pixels) {
  const LoadedFont* font = JapaneseFont();
  if (font == nullptr) return 0;
  const float scale = stbtt_ScaleForPixelHeight(&font->Info, static_cast<float>(pixels));
  int advance = 0;
  for (int cp : CodePoints(utf8)) {
    int width = 0;
    int bearing = 0;
    stbtt_GetCodepointHMetrics(&font->Info, cp, &width, &bearing);
    advance += width;
  }
  return static_cast<int32_t>(std::lround(advance * scale));
}

void DrawFontText(Picture& p, int32_t x, int32_t y, const std::string& utf8, int pixels, Rgb c) {
  const LoadedFont* font = JapaneseFont();
  if (font == nullptr) return;
  const float scale = stbtt_ScaleForPixelHeight(&font->Info, static_cast<float>(pixels));
  int ascent = 0;
  int descent = 0;
  int gap = 0;
  stbtt_GetFontVMetrics(&font->Info, &ascent, &descent, &gap);
  // y is the top of the line, while glyph boxes are measured from the baseline with negative
  // values above it. With y = 10 and a scaled ascent of 14 the baseline is 24, and a glyph with y0
  // = -12 starts at row 12.
  const int32_t baseline = y + static_cast<int32_t>(std::lround(ascent * scale));
  int advance = 0;  // in font units, so rounding does not add up along the text
  std::vector<unsigned char> glyph;
  for (int cp : CodePoints(utf8)) {
    int x0, y0, x1, y1;
    stbtt_GetCodepointBitmapBox(&font->Info, cp, scale, scale, &x0, &y0, &x1, &y1);
    const int w = x1 - x0;
    const int h = y1 - y0;
    const int32_t left = x + static_cast<int32_t>(std::lround(advance * scale)) + x0;
    // A space has an empty box: there is nothing to draw, but the pen still moves below.
    if (w > 0 && h > 0) {
      glyph.assign(static_cast<size_t>(w) * h, 0);
      stbtt_MakeCodepointBitmap(&font->Info, glyph.data(), w, h, w, scale, scale, cp);
      for (int gy = 0; gy < h; ++gy) {
        for (int gx = 0; gx < w; ++gx) {
          const int alpha = glyph[static_cast<size_t>(gy) * w + gx];
          const int32_t px = left + gx;
          const int32_t py = baseline + y0 + gy;
          // Put cannot be used here because blending needs the old pixel, so the bounds are tested
          // before the pixel is addressed.
          if (alpha == 0 || px < 0 || py < 0 || px >= p.Width || py >= p.Height) continue;
          uint8_t* at = &p.Pixels[(static_cast<size_t>(py) * p.Width + px) * p.Channels];
          at[0] = Mix(at[0], c.R, alpha);
          at[1] = Mix(at[1], c.G, alpha);
          at[2] = Mix(at[2], c.B, alpha);
        }
      }
    }
    int width = 0;
    int bearing = 0;
    stbtt_GetCodepointHMetrics(&font->Info, cp, &width, &bearing);
    // Moves on for each character, even one that was blank or fell outside the picture, so the
    // following ones keep their places.
    advance += width;
  }
}

}  // namespace tools
