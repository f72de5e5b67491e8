// The host side's fast colour conversions give the bytes of the double-precision
// formulas (tests/support/ReferenceConvert.h) for every input they can receive, checked
// exhaustively wherever the inputs can be counted, and a few values worked out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "host/ColourConvert.h"
#include "host/VideoConvert.h"
#include "tests/support/Random.h"
#include "tests/support/ReferenceConvert.h"

namespace {

using host::YccPlanes;
using host::YccRange;

constexpr YccRange Ranges[] = {YccRange::Studio, YccRange::Full};

// The optimised builds check every input of each set below; the unoptimised sanitizer
// build, which runs the same code some thirty times slower, every 17th of the outermost
// loops (all values of the inner ones), so it still meets every code path.
#if defined(NDEBUG)
constexpr int Thinning = 1;
#else
constexpr int Thinning = 17;  // 0, 17, ..., 255: both ends of each byte
#endif

const char* NameOf(YccRange range) { return range == YccRange::Studio ? "studio" : "full"; }

std::string Describe(const PixelYC& p) {
  char text[48];
  std::snprintf(text, sizeof text, "(%d, %d, %d)", p.Y, p.Cb, p.Cr);
  return text;
}
std::string Describe(const PixelBGR& p) {
  char text[48];
  std::snprintf(text, sizeof text, "BGR(%d, %d, %d)", p.B, p.G, p.R);
  return text;
}

bool Same(const PixelYC& a, const PixelYC& b) { return a.Y == b.Y && a.Cb == b.Cb && a.Cr == b.Cr; }
bool Same(const PixelBGR& a, const PixelBGR& b) { return a.B == b.B && a.G == b.G && a.R == b.R; }

// Runs the fast YcToRgb over `in`, and the one-pixel form on each pixel, and counts the
// pixels where either differs from the formula, remembering the first.
struct YcToRgbCheck {
  // The one-pixel form does not depend on the vector width: checked in the first pass.
  explicit YcToRgbCheck(const char* form) : Single(std::strcmp(form, "SSE2") == 0) {}
  bool Single;
  int64_t Checked = 0;
  int64_t Wrong = 0;
  std::string First;
  std::vector<PixelBGR> Out;
  void Run(const std::vector<PixelYC>& in) {
    Out.resize(in.size());
    host::YcToRgbPixels(Out.data(), in.data(), static_cast<int32_t>(in.size()));
    for (size_t i = 0; i < in.size(); ++i) {
      const PixelBGR expected = reference::YcToRgbPixel(in[i]);
      const PixelBGR single = Single ? host::YcToRgbPixel(in[i]) : expected;
      if (!Same(Out[i], expected) || !Same(single, expected)) {
        if (Wrong++ == 0) {
          First = Describe(in[i]) + " gives " + Describe(Out[i]) + " and " + Describe(single) +
                  ", not " + Describe(expected);
        }
      }
    }
    Checked += static_cast<int64_t>(in.size());
  }
};

// Runs `check` with the SSE2 form and, where the processor has AVX2, again with the
// wide one (the x86-64 build picks it by itself; see ColourConvert.h).
template <typename Check>
void ForEachVectorWidth(Check check) {
  host::AllowWideVectors(false);
  check("SSE2");
  host::AllowWideVectors(true);
  if (host::WideVectorsInUse()) check("AVX2");
}

// How the range-check view darkens: the rectangle's luma halved (integer division, so
// towards zero), the lobes' halved once more.
int16_t Halved(int16_t luma) { return static_cast<int16_t>(luma / 2); }

// --- PixelBGR -> PixelYC ---

TEST(ColourConvertExact, RgbToYcForEveryColour) {
  ForEachVectorWidth([](const char* form) {
    std::vector<PixelBGR> row(65536);
    std::vector<PixelYC> out(row.size());
    int64_t wrong = 0;
    std::string first;
    for (int r = 0; r < 256; r += Thinning) {
      for (int i = 0; i < 65536; ++i) {
        row[i] = PixelBGR{static_cast<uint8_t>(i & 255), static_cast<uint8_t>(i >> 8),
                          static_cast<uint8_t>(r)};
      }
      host::RgbToYcPixels(out.data(), row.data(), static_cast<int32_t>(row.size()));
      for (int i = 0; i < 65536; ++i) {
        const PixelYC expected = reference::RgbToYcPixel(row[i]);
        const PixelYC single = host::RgbToYcPixel(row[i]);
        if (!Same(out[i], expected) || !Same(single, expected)) {
          if (wrong++ == 0) {
            first = Describe(row[i]) + " gives " + Describe(out[i]) + " and " + Describe(single) +
                    ", not " + Describe(expected);
          }
        }
      }
    }
    EXPECT_EQ(wrong, 0) << form << ": " << first;
  });
  // Runs of every length up to 37 end in each way the groups can leave pixels over, and
  // nothing is written past the count.
  ForEachVectorWidth([](const char* form) {
    std::mt19937 random(8);
    for (int32_t count = 0; count <= 37; ++count) {
      std::vector<PixelBGR> in(static_cast<size_t>(count));
      for (PixelBGR& p : in) {
        p = PixelBGR{static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
                     static_cast<uint8_t>(random())};
      }
      std::vector<PixelYC> out(static_cast<size_t>(count) + 2, PixelYC{-7, -7, -7});
      host::RgbToYcPixels(out.data(), in.data(), count);
      for (int32_t i = 0; i < count; ++i) {
        EXPECT_TRUE(Same(out[i], reference::RgbToYcPixel(in[i]))) << form << " " << count;
      }
      EXPECT_TRUE(Same(out[count], PixelYC{-7, -7, -7})) << form << " " << count;
    }
  });
}

// --- PixelYC -> PixelBGR ---

// The lumas a frame can hold after 8-bit video came in: each code's, and those the
// range-check view makes of them.
std::vector<int16_t> LumasOfVideo(YccRange range) {
  std::set<int16_t> lumas;
  for (int v = 0; v < 256; ++v) {
    const int16_t luma = reference::LumaFromByte(static_cast<uint8_t>(v), range);
    lumas.insert({luma, Halved(luma), Halved(Halved(luma))});
  }
  return {lumas.begin(), lumas.end()};
}

TEST(ColourConvertExact, YcToRgbForEveryTripleOfVideo) {
  ForEachVectorWidth([&](const char* form) {
    for (const YccRange range : Ranges) {
      YcToRgbCheck check(form);
      std::vector<PixelYC> row(65536);
      const std::vector<int16_t> lumas = LumasOfVideo(range);
      for (size_t l = 0; l < lumas.size(); l += Thinning) {
        const int16_t luma = lumas[l];
        for (int i = 0; i < 65536; ++i) {
          row[i] = PixelYC{luma, reference::ChromaFromByte(static_cast<uint8_t>(i >> 8), range),
                           reference::ChromaFromByte(static_cast<uint8_t>(i & 255), range)};
        }
        check.Run(row);
      }
      EXPECT_EQ(check.Wrong, 0) << form << " " << NameOf(range) << ": " << check.First;
      EXPECT_GE(check.Checked, int64_t{256} / Thinning * 65536) << NameOf(range);
    }
  });
}

// Pictures come in through RgbToYc: every colour's triple, plain, halved and quartered.
TEST(ColourConvertExact, YcToRgbForEveryTripleOfPictures) {
  ForEachVectorWidth([&](const char* form) {
    YcToRgbCheck check(form);
    std::vector<PixelYC> row(65536);
    for (int r = 0; r < 256; r += Thinning) {
      for (int i = 0; i < 65536; ++i) {
        row[i] = reference::RgbToYcPixel(PixelBGR{
            static_cast<uint8_t>(i & 255), static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(r)});
      }
      for (int shade = 0; shade < 3; ++shade) {
        check.Run(row);
        for (PixelYC& p : row) p.Y = Halved(p.Y);
      }
    }
    EXPECT_EQ(check.Wrong, 0) << form << ": " << check.First;
  });
}

// A loaded frame can hold anything: random triples over the whole int16 range, in runs
// of every length up to 37 so the pixels left over after whole groups are met too.
TEST(ColourConvertExact, YcToRgbForRandomTriples) {
  ForEachVectorWidth([&](const char* form) {
    std::mt19937 random(20261220);
    YcToRgbCheck check(form);
    std::vector<PixelYC> run;
    while (check.Checked < (int64_t{1} << 24) / Thinning) {
      run.resize(static_cast<size_t>(support::Uniform(random, 1, 37)));
      for (PixelYC& p : run) {
        const uint32_t bits = random();
        p = PixelYC{static_cast<int16_t>(bits & 0xFFFF), static_cast<int16_t>(bits >> 16),
                    static_cast<int16_t>(random() & 0xFFFF)};
      }
      check.Run(run);
    }
    EXPECT_EQ(check.Wrong, 0) << form << ": " << check.First;
    // Nothing is written past the count, however the run ends.
    for (int32_t count = 0; count <= 37; ++count) {
      const std::vector<PixelYC> in(static_cast<size_t>(count), PixelYC{2048, 0, 0});
      std::vector<PixelBGR> out(static_cast<size_t>(count) + 2, PixelBGR{1, 2, 3});
      host::YcToRgbPixels(out.data(), in.data(), count);
      for (int32_t i = 0; i < count; ++i) {
        EXPECT_TRUE(Same(out[i], PixelBGR{128, 128, 128})) << form << " " << count;
      }
      EXPECT_TRUE(Same(out[count], PixelBGR{1, 2, 3})) << form << " " << count;
    }
  });
}

// Any int16 triple, argued in full. Each component is 255 P / (4096 D) + 0.5, floored,
// with P an integer: P = 1000 Y + 1402 Cr (D = 1000) for red, 1000 Y + 1772 Cb for blue,
// 10^6 Y - 344136 Cb - 714136 Cr (D = 10^6) for green. Where that fraction is not a half,
// it lies at least 1 / (2 * 4096 D) >= 1.2e-10 from one, while the doubles (values below
// 2^13, a handful of roundings of 2^-53) stray by less than 1e-11 from it: the formula,
// and the fast code, give the exact fraction rounded. So they can differ only where the
// fraction is a half and the doubles' roundings decide: there 51 P = (2k + 1) 4096 D / 10
// with 51 prime to 4096 D / 10, so P = m 4096 D / 10 for an odd m. These are all such
// triples of each component (the others drawn at random), and the fast code is held to
// the formula on every one of them.
struct Ties {
  std::vector<PixelYC> Red, Green, Blue;
};

Ties EveryTie() {
  Ties ties;
  std::mt19937 random(3);
  auto any = [&] { return static_cast<int16_t>(support::Uniform(random, -32768, 32767)); };
  // Red and blue: 1000 Y + 1402 c = 409600 m, |m| <= 192 keeps Y in range.
  for (int32_t c = -32768; c <= 32767; ++c) {
    for (int32_t m = -193; m <= 193; m += 2) {
      for (const int32_t factor : {1402, 1772}) {
        const int64_t rest = int64_t{409600} * m - int64_t{factor} * c;
        if (rest % 1000 != 0 || rest / 1000 < -32768 || rest / 1000 > 32767) continue;
        const auto y = static_cast<int16_t>(rest / 1000);
        if (factor == 1402) ties.Red.push_back(PixelYC{y, any(), static_cast<int16_t>(c)});
        if (factor == 1772) ties.Blue.push_back(PixelYC{y, static_cast<int16_t>(c), any()});
      }
    }
  }
  // Green: 10^6 Y = 409600000 m + 344136 Cb + 714136 Cr. All three terms are multiples
  // of 8, so Cb solves 43017 Cb = -(51200000 m + 89267 Cr) modulo 125000.
  int64_t inverse = 1;
  while (43017 * inverse % 125000 != 1) ++inverse;
  for (int32_t cr = -32768; cr <= 32767; ++cr) {
    for (int32_t m = -167; m <= 167; m += 2) {
      const int64_t rhs = -(int64_t{51200000} * m + int64_t{89267} * cr);
      const int64_t base = ((rhs % 125000 + 125000) % 125000) * inverse % 125000;
      for (const int64_t cb : {base, base - 125000}) {
        if (cb < -32768 || cb > 32767) continue;
        const int64_t total = int64_t{409600000} * m + 344136 * cb + int64_t{714136} * cr;
        if (total % 1000000 != 0) continue;
        const int64_t y = total / 1000000;
        if (y < -32768 || y > 32767) continue;
        ties.Green.push_back(
            PixelYC{static_cast<int16_t>(y), static_cast<int16_t>(cb), static_cast<int16_t>(cr)});
      }
    }
  }
  return ties;
}

TEST(ColourConvertExact, YcToRgbAtEveryHalfWayTriple) {
  const Ties ties = EveryTie();
  ForEachVectorWidth([&](const char* form) {
    const struct {
      const char* Name;
      const std::vector<PixelYC>& Triples;
    } components[] = {{"red", ties.Red}, {"green", ties.Green}, {"blue", ties.Blue}};
    for (const auto& c : components) {
      EXPECT_GT(c.Triples.size(), 1000u) << c.Name;
      YcToRgbCheck check(form);
      check.Run(c.Triples);
      EXPECT_EQ(check.Wrong, 0) << form << " " << c.Name << ": " << check.First;
    }
  });
}

// --- 8-bit planes <-> PixelYC ---

// Planes in one buffer, with the layout's plane sizes.
struct Planes {
  Planes(int32_t width, int32_t height, int shiftX, int shiftY) {
    view.Width = width;
    view.Height = height;
    view.ShiftX = shiftX;
    view.ShiftY = shiftY;
    luma = static_cast<size_t>(width) * static_cast<size_t>(height);
    chroma = static_cast<size_t>(view.ChromaWidth()) * static_cast<size_t>(view.ChromaHeight());
    bytes.assign(luma + 2 * chroma, 0);
    Point();
  }
  Planes(const Planes& other) : view(other.view), luma(other.luma), chroma(other.chroma) {
    bytes = other.bytes;
    Point();
  }
  void Point() {
    view.Y = bytes.data();
    view.Cb = bytes.data() + luma;
    view.Cr = bytes.data() + luma + chroma;
  }
  YccPlanes view;
  size_t luma = 0;
  size_t chroma = 0;
  std::vector<uint8_t> bytes;
};

// First differing byte of two plane buffers, for the message.
std::string FirstDifference(const Planes& a, const Planes& b) {
  for (size_t i = 0; i < a.bytes.size(); ++i) {
    if (a.bytes[i] != b.bytes[i]) {
      const char* plane = i < a.luma ? "Y" : i < a.luma + a.chroma ? "Cb" : "Cr";
      return std::string(plane) + " byte " + std::to_string(i) + ": " + std::to_string(a.bytes[i]) +
             ", not " + std::to_string(b.bytes[i]);
    }
  }
  return "none";
}

// The fast and the reference way back from one image; true when they agree.
::testing::AssertionResult BackAlike(const std::vector<PixelYC>& image, int32_t stride,
                                     YccRange range, const Planes& layout) {
  Planes fast(layout);
  Planes slow(layout);
  host::PixelsToPlanes(image.data(), stride, range, fast.view);
  reference::PixelsToPlanes(image.data(), stride, range, slow.view);
  if (fast.bytes == slow.bytes) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << NameOf(range) << " " << FirstDifference(fast, slow);
}

// Every Y'CbCr triple: for each luma code a row of all 65536 chroma pairs, in and out.
TEST(VideoConvertExact, EveryTripleInAndBack) {
  for (const YccRange range : Ranges) {
    Planes in(65536, 1, 0, 0);
    for (int i = 0; i < 65536; ++i) {
      in.view.Cb[i] = static_cast<uint8_t>(i >> 8);
      in.view.Cr[i] = static_cast<uint8_t>(i & 255);
    }
    std::vector<PixelYC> fast(65536);
    std::vector<PixelYC> slow(65536);
    int wrongIn = 0;
    int wrongBack = 0;
    for (int luma = 0; luma < 256; luma += Thinning) {
      std::memset(in.view.Y, luma, 65536);
      host::PlanesToPixels(in.view, range, fast.data(), 65536);
      reference::PlanesToPixels(in.view, range, slow.data(), 65536);
      wrongIn += std::memcmp(fast.data(), slow.data(), fast.size() * sizeof(PixelYC)) != 0;
      Planes back(in);
      host::PixelsToPlanes(fast.data(), 65536, range, back.view);
      wrongBack += back.bytes != in.bytes || !BackAlike(fast, 65536, range, in);
    }
    EXPECT_EQ(wrongIn, 0) << NameOf(range) << ": luma codes whose row differs on the way in";
    EXPECT_EQ(wrongBack, 0) << NameOf(range) << ": luma codes whose row did not come back";
  }
}

// Every int16 value of each component, one pixel per chroma sample.
TEST(VideoConvertExact, EveryComponentValueBack) {
  std::vector<PixelYC> image(65536);
  for (int i = 0; i < 65536; ++i) {
    const auto v = static_cast<int16_t>(i - 32768);
    image[i] = PixelYC{v, v, static_cast<int16_t>(-1 - v)};
  }
  for (const YccRange range : Ranges) {
    EXPECT_TRUE(BackAlike(image, 65536, range, Planes(65536, 1, 0, 0)));
  }
}

// The chroma of a block of n pixels depends, in both the fast code and the formula, on
// nothing but the block's sum (an int32 of at most four int16) and n: the formula takes
// the mean sum / n in double. So every block shape meeting every sum its n pixels can
// add up to covers every input the averaging can see. Each shape has a code path of its
// own (whole blocks, the column cut at an odd width, the row cut at an odd height, the
// corner), so each gets a picture made of nothing but such blocks: one block for each
// sum. The sums are spread over the pixels evenly, and again with the pixels pushed to
// +-32767 so that partial sums leave the int16 range.
struct Shape {
  const char* Name;
  int ShiftX, ShiftY;
  int BlockWidth, BlockHeight;  // pixels of every block
};

// Pixel `index` of `n` of a block whose values add up to `sum`.
int16_t PartOf(int32_t sum, int n, int index, bool extreme) {
  if (!extreme) {
    const int32_t low = sum >= 0 ? sum / n : -((-sum + n - 1) / n);
    return static_cast<int16_t>(low + (index < sum - low * n ? 1 : 0));
  }
  int32_t rest = sum;
  int32_t value = 0;
  for (int i = 0; i <= index; ++i) {
    const int after = n - i - 1;
    const int32_t wanted = i % 2 == 0 ? 32767 : -32768;
    value = std::clamp(wanted, rest - 32767 * after, rest + 32768 * after);
    rest -= value;
  }
  return static_cast<int16_t>(value);
}

TEST(VideoConvertExact, EveryChromaSumOfEveryBlockShape) {
  const Shape shapes[] = {
      {"420 whole", 1, 1, 2, 2},
      {"420 right column", 1, 1, 1, 2},
      {"420 bottom row", 1, 1, 2, 1},
      {"420 corner", 1, 1, 1, 1},
      {"422 whole", 1, 0, 2, 1},
      {"422 right column", 1, 0, 1, 1},
      {"444", 0, 0, 1, 1},
  };
  for (const Shape& s : shapes) {
    const int n = s.BlockWidth * s.BlockHeight;
    const int32_t lowest = -32768 * n;
    const int32_t sums = (32767 - -32768) * n + 1;
    for (const bool extremeCb : {false, true}) {
      // Blocks side by side in a row when a whole block is two pixels wide, otherwise in
      // a column of single-pixel-wide blocks (which is what cuts them at the edge). The
      // corner blocks are one pixel each, so they are converted one picture at a time.
      const bool corner = s.ShiftY == 1 && s.BlockHeight == 1 && s.BlockWidth == 1;
      const int32_t blocks = corner ? 1 : sums;
      const bool across = s.BlockWidth == 2 || s.ShiftX == 0;
      const int32_t width = across ? blocks * s.BlockWidth : 1;
      const int32_t height = across ? s.BlockHeight : blocks * s.BlockHeight;
      const Planes layout(width, height, s.ShiftX, s.ShiftY);
      std::vector<PixelYC> image(static_cast<size_t>(width) * height);
      int wrong = 0;
      std::string first;
      for (int32_t start = 0; start < sums; start += blocks) {
        for (int32_t b = 0; b < blocks; ++b) {
          const int32_t sum = lowest + start + b;
          for (int k = 0; k < n; ++k) {
            const int dx = k % s.BlockWidth;
            const int dy = k / s.BlockWidth;
            const int32_t x = across ? b * s.BlockWidth + dx : dx;
            const int32_t y = across ? dy : b * s.BlockHeight + dy;
            const int16_t cb = PartOf(sum, n, k, extremeCb);
            const int16_t cr = PartOf(sum, n, k, !extremeCb);
            image[static_cast<size_t>(y) * width + x] = PixelYC{cb, cb, cr};
          }
        }
        const ::testing::AssertionResult alike = BackAlike(image, width, YccRange::Studio, layout);
        const ::testing::AssertionResult alikeFull =
            BackAlike(image, width, YccRange::Full, layout);
        if (!alike || !alikeFull) {
          if (wrong++ == 0) first = std::string(alike.message()) + alikeFull.message();
        }
      }
      EXPECT_EQ(wrong, 0) << s.Name << (extremeCb ? ", Cb pushed to the ends: " : ": ") << first;
    }
  }
}

// A picture in bands of rows, as a threaded host cuts it, gives the bytes of one call:
// bands start at multiples of 1 << ShiftY and, but for the last, are as tall.
TEST(VideoConvertExact, BandsOfRowsGiveTheWholePicture) {
  struct Case {
    const char* Name;
    int ShiftX, ShiftY;
    int32_t Band;  // rows per band
  };
  std::mt19937 random(11);
  for (const Case c :
       {Case{"420", 1, 1, 4}, Case{"420", 1, 1, 2}, Case{"422", 1, 0, 3}, Case{"444", 0, 0, 5}}) {
    Planes in(37, 23, c.ShiftX, c.ShiftY);
    for (uint8_t& b : in.bytes) b = static_cast<uint8_t>(random());
    const int32_t stride = 41;
    std::vector<PixelYC> whole(static_cast<size_t>(stride) * 23, PixelYC{-7, -7, -7});
    std::vector<PixelYC> banded = whole;
    host::PlanesToPixels(in.view, YccRange::Studio, whole.data(), stride);
    // Something for the way back to average: every pixel moved a little.
    for (PixelYC& p : whole) p = PixelYC{static_cast<int16_t>(p.Y + 3), p.Cb, p.Cr};
    Planes outWhole(in);
    host::PixelsToPlanes(whole.data(), stride, YccRange::Studio, outWhole.view);

    Planes outBanded(in);
    const int32_t chromaWidth = in.view.ChromaWidth();
    for (int32_t first = 0; first < 23; first += c.Band) {
      auto band = [&](YccPlanes p) {
        p.Height = std::min(c.Band, 23 - first);
        p.Y += static_cast<ptrdiff_t>(first) * p.Width;
        p.Cb += static_cast<ptrdiff_t>(first >> c.ShiftY) * chromaWidth;
        p.Cr += static_cast<ptrdiff_t>(first >> c.ShiftY) * chromaWidth;
        return p;
      };
      PixelYC* rows = banded.data() + static_cast<ptrdiff_t>(first) * stride;
      host::PlanesToPixels(band(in.view), YccRange::Studio, rows, stride);
      for (int32_t i = 0; i < std::min(c.Band, 23 - first) * stride; ++i) {
        rows[i] = PixelYC{static_cast<int16_t>(rows[i].Y + 3), rows[i].Cb, rows[i].Cr};
      }
      YccPlanes out = band(outBanded.view);
      host::PixelsToPlanes(rows, stride, YccRange::Studio, out);
    }
    EXPECT_EQ(std::memcmp(whole.data(), banded.data(), whole.size() * sizeof(PixelYC)), 0)
        << c.Name << " bands of " << c.Band;
    EXPECT_EQ(outWhole.bytes, outBanded.bytes) << c.Name << " bands of " << c.Band;
  }
}

// Wider chroma blocks than video uses (a caller may ask): edge blocks of 3 or 6 pixels,
// whose means the formula rounds.
TEST(VideoConvertExact, WiderBlocksFollowTheFormula) {
  std::mt19937 random(5);
  for (const int shiftX : {0, 1, 2}) {
    for (const int shiftY : {0, 1, 2}) {
      const Planes layout(23, 11, shiftX, shiftY);
      Planes in(layout);
      for (uint8_t& b : in.bytes) b = static_cast<uint8_t>(random());
      std::vector<PixelYC> fast(23 * 11);
      std::vector<PixelYC> slow(23 * 11);
      host::PlanesToPixels(in.view, YccRange::Full, fast.data(), 23);
      reference::PlanesToPixels(in.view, YccRange::Full, slow.data(), 23);
      EXPECT_EQ(std::memcmp(fast.data(), slow.data(), fast.size() * sizeof(PixelYC)), 0)
          << shiftX << shiftY;
      for (PixelYC& p : fast) {
        p = PixelYC{static_cast<int16_t>(support::Uniform(random, -32768, 32767)),
                    static_cast<int16_t>(support::Uniform(random, -32768, 32767)),
                    static_cast<int16_t>(support::Uniform(random, -3000, 3000))};
      }
      EXPECT_TRUE(BackAlike(fast, 23, YccRange::Full, layout)) << shiftX << shiftY;
      EXPECT_TRUE(BackAlike(fast, 23, YccRange::Studio, layout)) << shiftX << shiftY;
    }
  }
}

// --- Values worked out by hand ---

TEST(VideoConvertExact, ValuesByHand) {
  // In: (code - 16) * 4096 / 219 + 0.5, floored. Code 0 is -299.25 + 0.5 = -298.75: -299
  // (rounding towards zero would give -298). Code 235 is 4096 exactly.
  EXPECT_EQ(host::LumaFromByte(0, YccRange::Studio), -299);
  EXPECT_EQ(host::LumaFromByte(16, YccRange::Studio), 0);
  EXPECT_EQ(host::LumaFromByte(17, YccRange::Studio), 19);  // 18.70 + 0.5
  EXPECT_EQ(host::LumaFromByte(235, YccRange::Studio), 4096);
  EXPECT_EQ(host::LumaFromByte(255, YccRange::Studio), 4470);  // 4470.06 + 0.5
  // Chroma 127 is -4096 / 224 = -18.29 (studio) and -4096 / 255 = -16.06 (full): -18, -16.
  EXPECT_EQ(host::ChromaFromByte(127, YccRange::Studio), -18);
  EXPECT_EQ(host::ChromaFromByte(127, YccRange::Full), -16);
  EXPECT_EQ(host::ChromaFromByte(129, YccRange::Studio), 18);
  EXPECT_EQ(host::ChromaFromByte(0, YccRange::Full), -2056);  // -2056.03 + 0.5
  EXPECT_EQ(host::ChromaFromByte(16, YccRange::Studio), -2048);

  // Out, at codes exactly half-way, which go up: luma 2048 is 109.5 + 16 (studio) and
  // 127.5 (full); chroma 64 is 3.5 + 128 (studio), -64 is 124.5.
  struct Out {
    int16_t Y, Cb, Cr;
    YccRange Range;
    uint8_t CodeY, CodeCb, CodeCr;
  };
  for (const Out& o : {Out{2048, 64, -64, YccRange::Studio, 126, 132, 125},
                       Out{2048, 0, 2048, YccRange::Full, 128, 128, 255},
                       Out{0, -2048, 16, YccRange::Studio, 16, 16, 129},
                       Out{-30, -2049, 2049, YccRange::Studio, 14, 16, 240}}) {
    uint8_t y = 0;
    uint8_t cb = 0;
    uint8_t cr = 0;
    YccPlanes p{1, 1, 0, 0, &y, &cb, &cr};
    const PixelYC pixel{o.Y, o.Cb, o.Cr};
    host::PixelsToPlanes(&pixel, 1, o.Range, p);
    EXPECT_EQ(y, o.CodeY) << o.Y;
    EXPECT_EQ(cb, o.CodeCb) << o.Cb;
    EXPECT_EQ(cr, o.CodeCr) << o.Cr;
  }
  // A 4:2:0 block whose chroma sum is 256, mean 64: half-way again, 132.
  uint8_t y4[4] = {};
  uint8_t cb = 0;
  uint8_t cr = 0;
  YccPlanes p{2, 2, 1, 1, y4, &cb, &cr};
  const PixelYC block[4] = {{0, 0, 0}, {0, 100, 0}, {0, 100, 0}, {0, 56, 0}};
  host::PixelsToPlanes(block, 2, YccRange::Studio, p);
  EXPECT_EQ(cb, 132);
  EXPECT_EQ(cr, 128);

  // RgbToYc: white, black, red (Y 4096 * .299 = 1224.7; Cr 4096 * .701 / 1.402 = 2048
  // exactly; Cb -4096 * .299 / 1.772 = -691.1) and grey 128 (Y 4096 * 128 / 255 = 2056.03).
  struct Rgb {
    PixelBGR In;
    PixelYC Out;
  };
  for (const Rgb& c : {Rgb{{255, 255, 255}, {4096, 0, 0}}, Rgb{{0, 0, 0}, {0, 0, 0}},
                       Rgb{{0, 0, 255}, {1225, -691, 2048}}, Rgb{{128, 128, 128}, {2056, 0, 0}}}) {
    EXPECT_TRUE(Same(host::RgbToYcPixel(c.In), c.Out))
        << Describe(c.In) << " gives " << Describe(host::RgbToYcPixel(c.In));
  }
  // YcToRgb: luma 2048 is 127.5 in every component, which goes up.
  PixelBGR bgr[5];
  const PixelYC yc[5] = {{2048, 0, 0}, {4096, 0, 0}, {0, 0, 0}, {-100, 0, 0}, {5000, 0, 0}};
  host::YcToRgbPixels(bgr, yc, 5);
  EXPECT_TRUE(Same(bgr[0], PixelBGR{128, 128, 128}));
  EXPECT_TRUE(Same(bgr[1], PixelBGR{255, 255, 255}));
  EXPECT_TRUE(Same(bgr[2], PixelBGR{0, 0, 0}));
  EXPECT_TRUE(Same(bgr[3], PixelBGR{0, 0, 0}));
  EXPECT_TRUE(Same(bgr[4], PixelBGR{255, 255, 255}));
}

}  // namespace

// Converting back only some columns writes exactly the samples a whole conversion writes
// for those columns (luma of the columns, chroma of the blocks they cover) and leaves every
// other sample as it was; blocks wider than two pixels take the whole rows.
TEST(VideoConvertExact, ColumnsGiveTheWholeConversionsSamplesThereAndNothingElse) {
  struct Case {
    const char* Name;
    int ShiftX, ShiftY;
    int32_t Width;
    int32_t First, End;
  };
  const Case cases[] = {
      {"420 all", 1, 1, 37, 0, 37},
      {"420 left edge", 1, 1, 37, 0, 2},
      {"420 middle", 1, 1, 37, 4, 20},
      {"420 odd right edge", 1, 1, 37, 10, 37},
      {"420 even right edge", 1, 1, 36, 30, 36},
      {"420 nothing", 1, 1, 37, 6, 6},
      {"422 middle", 1, 0, 37, 8, 16},
      {"422 odd right edge", 1, 0, 37, 36, 37},
      {"444 one column", 0, 0, 37, 13, 14},
      {"444 odd span", 0, 0, 37, 3, 26},
      {"410 whole rows", 2, 1, 37, 4, 8},
  };
  std::mt19937 random(29);
  for (const Case& c : cases) {
    constexpr int32_t Height = 23;
    const int32_t stride = c.Width + 5;
    std::vector<PixelYC> image(static_cast<size_t>(stride) * Height);
    std::uniform_int_distribution<int> luma(-600, 4700), chroma(-2300, 2300);
    for (PixelYC& p : image) {
      p = PixelYC{static_cast<int16_t>(luma(random)), static_cast<int16_t>(chroma(random)),
                  static_cast<int16_t>(chroma(random))};
    }
    for (const YccRange range : {YccRange::Studio, YccRange::Full}) {
      Planes before(c.Width, Height, c.ShiftX, c.ShiftY);
      for (uint8_t& b : before.bytes) b = static_cast<uint8_t>(random());
      Planes whole(before);
      host::PixelsToPlanes(image.data(), stride, range, whole.view);
      // What the columns' call should leave: `before`, with the whole call's samples of the
      // columns and of the blocks they cover (every sample, for wide blocks).
      Planes want(before);
      const bool rows = c.ShiftX > 1 || c.ShiftY > 1;
      for (int32_t y = 0; y < Height; ++y) {
        for (int32_t x = 0; x < c.Width; ++x) {
          const size_t at = static_cast<size_t>(y) * c.Width + x;
          if (rows || (x >= c.First && x < c.End)) want.bytes[at] = whole.bytes[at];
        }
      }
      const int32_t chromaWidth = before.view.ChromaWidth();
      for (int32_t cy = 0; cy < before.view.ChromaHeight(); ++cy) {
        for (int32_t cx = 0; cx < chromaWidth; ++cx) {
          const int32_t x0 = cx << c.ShiftX;
          const int32_t x1 = std::min(c.Width, x0 + (1 << c.ShiftX));
          if (!rows && (x1 <= c.First || x0 >= c.End)) continue;
          const size_t at = before.luma + static_cast<size_t>(cy) * chromaWidth + cx;
          want.bytes[at] = whole.bytes[at];
          want.bytes[at + before.chroma] = whole.bytes[at + before.chroma];
        }
      }
      Planes got(before);
      host::PixelsToPlanesColumns(image.data(), stride, range, got.view, c.First, c.End);
      EXPECT_EQ(got.bytes, want.bytes) << c.Name << (range == YccRange::Full ? ", full" : "");
    }
  }
}
