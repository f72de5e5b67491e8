// Rendering YUV4MPEG2 video keeps the input's own bytes wherever the module hands back the
// colour it read: on frames full of values outside the studio range and saturated
// chroma, which the module's 8-bit RGB round trip would clip, only the warped pixels change.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tools/Render.h"
#include "tools/Session.h"

namespace {

struct Layout {
  const char* Tag;  // the header's C parameter
  int ShiftX, ShiftY;
};
constexpr Layout Layouts[] = {{"420jpeg", 1, 1}, {"422", 1, 0}, {"444", 0, 0}};

constexpr int32_t Width = 400;
constexpr int32_t Height = 120;
constexpr int Frames = 2;

// The rectangle: columns 100..299, rows 20..99.
constexpr int32_t Left = 100, Top = 20, RectWidth = 200, RectHeight = 80;

// A sample weighted to the ends, where the round trip clips: 0..15, 236..255, or any.
uint8_t Extreme(std::mt19937& random) {
  const uint32_t r = random();
  switch (r % 3) {
    case 0:
      return static_cast<uint8_t>((r >> 8) % 16);
    case 1:
      return static_cast<uint8_t>(236 + (r >> 8) % 20);
    default:
      return static_cast<uint8_t>(r >> 8);
  }
}

std::string Clip(const Layout& layout, uint32_t seed) {
  std::mt19937 random(seed);
  std::string clip = "YUV4MPEG2 W" + std::to_string(Width) + " H" + std::to_string(Height) +
                     " F25:1 Ip A1:1 C" + layout.Tag + "\n";
  const size_t chroma = static_cast<size_t>((Width + (1 << layout.ShiftX) - 1) >> layout.ShiftX) *
                        static_cast<size_t>((Height + (1 << layout.ShiftY) - 1) >> layout.ShiftY);
  for (int f = 0; f < Frames; ++f) {
    clip += "FRAME\n";
    for (size_t i = 0; i < static_cast<size_t>(Width) * Height + 2 * chroma; ++i) {
      clip.push_back(static_cast<char>(Extreme(random)));
    }
  }
  return clip;
}

std::string Render(const std::string& clip, bool spherical, int threads, const std::string& path) {
  tools::Session session(tools::LoadRegistration());
  const int32_t track[TrackCount] = {Left, Top, RectWidth, RectHeight, 0, 0};
  for (int i = 0; i < TrackCount; ++i) session.SetTrack(i, track[i]);
  session.SetCheck(CheckRangeCheck, false);
  session.SetCheck(CheckSpherical, spherical);
  tools::Input input;
  input.Path = "clip.y4m";
  input.Stream = fmemopen(const_cast<char*>(clip.data()), clip.size(), "r");
  EXPECT_NE(input.Stream, nullptr);
  if (input.Stream == nullptr) return std::string();
  tools::RenderInput(session, input, path, false, threads);
  std::fclose(input.Stream);
  FILE* file = std::fopen(path.c_str(), "rb");
  std::string out;
  char buffer[65536];
  size_t got = 0;
  while (file != nullptr && (got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    out.append(buffer, got);
  }
  if (file != nullptr) std::fclose(file);
  std::remove(path.c_str());
  return out;
}

// Where the bytes of the two streams differ: luma outside the rectangle, chroma of a
// block wholly outside it, and anything at all.
struct Differences {
  int64_t LumaOutside = 0;
  int64_t ChromaOutside = 0;
  int64_t Any = 0;
};

Differences Compare(const std::string& a, const std::string& b, const Layout& layout) {
  Differences d;
  EXPECT_EQ(a.size(), b.size());
  if (a.size() != b.size()) return d;
  const int32_t cw = (Width + (1 << layout.ShiftX) - 1) >> layout.ShiftX;
  const int32_t ch = (Height + (1 << layout.ShiftY) - 1) >> layout.ShiftY;
  const size_t luma = static_cast<size_t>(Width) * Height;
  const size_t frameBytes = 6 + luma + 2 * static_cast<size_t>(cw) * ch;
  auto inside = [](int32_t x, int32_t y) {
    return x >= Left && x < Left + RectWidth && y >= Top && y < Top + RectHeight;
  };
  size_t at = a.find('\n') + 1;
  for (int f = 0; f < Frames; ++f, at += frameBytes) {
    const size_t y0 = at + 6;
    for (int32_t y = 0; y < Height; ++y) {
      for (int32_t x = 0; x < Width; ++x) {
        const size_t i = y0 + static_cast<size_t>(y) * Width + x;
        if (a[i] == b[i]) continue;
        ++d.Any;
        if (!inside(x, y)) ++d.LumaOutside;
      }
    }
    for (int plane = 0; plane < 2; ++plane) {
      const size_t c0 = y0 + luma + static_cast<size_t>(plane) * cw * ch;
      for (int32_t y = 0; y < ch; ++y) {
        for (int32_t x = 0; x < cw; ++x) {
          const size_t i = c0 + static_cast<size_t>(y) * cw + x;
          if (a[i] == b[i]) continue;
          ++d.Any;
          const int32_t px = x << layout.ShiftX, py = y << layout.ShiftY;
          const int32_t sx = 1 << layout.ShiftX, sy = 1 << layout.ShiftY;
          bool touches = false;
          for (int32_t v = py; v < py + sy; ++v) {
            for (int32_t u = px; u < px + sx; ++u) touches = touches || inside(u, v);
          }
          if (!touches) ++d.ChromaOutside;
        }
      }
    }
  }
  return d;
}

TEST(KeptBytes, OnlyTheWarpedPixelsChangeOnOutOfRangeVideo) {
  const std::string path = testing::TempDir() + "tolvane-kept-" + std::to_string(getpid()) + ".y4m";
  for (const Layout& layout : Layouts) {
    const std::string clip = Clip(layout, 1234);
    for (const int threads : {1, 4}) {
      SCOPED_TRACE(testing::Message() << layout.Tag << ", " << threads << " threads");
      const Differences warped = Compare(clip, Render(clip, true, threads, path), layout);
      EXPECT_EQ(warped.LumaOutside, 0);
      EXPECT_EQ(warped.ChromaOutside, 0);
      EXPECT_GT(warped.Any, 1000);  // the lobes did warp
      // With 球面 off the module writes back every colour it read: nothing changes.
      EXPECT_EQ(Compare(clip, Render(clip, false, threads, path), layout).Any, 0);
    }
  }
}

}  // namespace
