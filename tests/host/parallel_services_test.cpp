// The conversion services on a pool give what converting at each call gives: every
// byte a request returns and every byte of the frame afterwards, for requests in any
// order (the services alone), and for whole frames the module renders.
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "host/Buttons.h"
#include "host/ColourConvert.h"
#include "host/FrameServices.h"
#include "host/PictureConvert.h"
#include "host/RgbaFrame.h"
#include "tests/support/Fixture.h"
#include "tests/support/TestPlatform.h"

namespace {

constexpr int PoolSizes[] = {2, 7};

// A frame of PixelYC noise over the whole range the type holds, padding included.
host::Frame Noise(int32_t width, int32_t height, int32_t stride, unsigned seed) {
  host::Frame frame(width, height, stride);
  std::mt19937 random(seed);
  frame.Fill([&](int32_t, int32_t) {
    return PixelYC{static_cast<int16_t>(random() % 6000 - 900),
                   static_cast<int16_t>(random() % 5000 - 2500),
                   static_cast<int16_t>(random() % 5000 - 2500)};
  });
  return frame;
}

// `n` pixels of random colour, a write's source.
std::vector<PixelBGR> RandomBgr(size_t n, std::mt19937& random) {
  std::vector<PixelBGR> pixels(n);
  for (PixelBGR& p : pixels) {
    p = {static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
         static_cast<uint8_t>(random())};
  }
  return pixels;
}

// One request: a read (YcToRgb) or a write (RgbToYc) of `Count` pixels from frame
// pixel (Column, Row); Row -1 names a buffer outside the frame.
struct Op {
  bool Write;
  int32_t Row;
  int32_t Column;
  int32_t Count;
  int32_t Other = -1;  // a frame row as the other side of the conversion, or -1
};
Op R(int32_t row, int32_t column, int32_t count) { return {false, row, column, count}; }
Op W(int32_t row, int32_t column, int32_t count) { return {true, row, column, count}; }

struct Script {
  const char* Name;
  int32_t Width, Height, Stride;
  std::vector<Op> Ops;
};

// Reads of rows first .. end - 1 and then their writes, as a frame's band round trip.
std::vector<Op> RoundTrip(int32_t first, int32_t end, int32_t count, bool down = false) {
  std::vector<Op> ops;
  for (int32_t i = first; i < end; ++i) ops.push_back(R(down ? end - 1 - i + first : i, 0, count));
  for (int32_t i = first; i < end; ++i) ops.push_back(W(down ? end - 1 - i + first : i, 0, count));
  return ops;
}

std::vector<Script> Scripts() {
  std::vector<Script> scripts = {
      {"a band round trip", 40, 24, 45, RoundTrip(3, 21, 40)},
      {"rows twice",
       40,
       24,
       45,
       {R(5, 0, 40), R(5, 0, 40), R(6, 0, 40), R(5, 0, 40), W(5, 0, 40), W(6, 0, 40), R(5, 0, 40),
        W(5, 0, 40), R(5, 0, 40)}},
      {"out of order",
       40,
       24,
       45,
       {R(10, 0, 40), R(3, 0, 40), R(17, 0, 40), R(4, 0, 40), R(0, 0, 40), R(23, 0, 40),
        W(17, 0, 40), W(0, 0, 40), W(23, 0, 40), W(3, 0, 40)}},
      {"a write before a read",
       40,
       24,
       45,
       {W(7, 0, 40), R(7, 0, 40), R(8, 0, 40), W(8, 0, 40), R(8, 0, 40), R(7, 0, 40), W(9, 0, 40)}},
      {"writes into one row",
       40,
       24,
       45,
       {R(4, 0, 40), W(4, 0, 40), W(4, 10, 10), R(4, 0, 40), W(4, 35, 5), W(4, 0, 12)}},
      {"writes apart in one row",
       40,
       24,
       45,
       {W(2, 30, 5), W(2, 5, 5), R(2, 0, 40), W(2, 38, 2), R(2, 0, 40), W(2, 0, 1)}},
      {"parts of rows",
       40,
       24,
       45,
       {R(2, 5, 10), R(2, 0, 40), R(3, 30, 10), R(3, 0, 35), W(3, 1, 3), R(3, 0, 40), R(2, 39, 1)}},
      {"runs across rows and padding",
       40,
       24,
       45,
       {R(5, 30, 30), R(6, 0, 40), W(9, 38, 20), R(9, 0, 40), R(10, 0, 40), W(6, 0, 40),
        R(5, 30, 30)}},
      {"outside the frame",
       40,
       24,
       45,
       {R(-1, 0, 40), R(1, 0, 40), W(-1, 0, 40), W(1, 0, 40), R(-1, 0, 40), R(1, 0, 40)}},
      {"no pixels", 40, 24, 45, {R(2, 0, 0), W(2, 0, -5), R(2, 0, 40), W(2, 0, 0), R(2, 0, -1)}},
      {"more rows than a band, down and up", 6, 600, 6, RoundTrip(0, 600, 6)},
      {"rows from the bottom up", 6, 600, 7, RoundTrip(20, 580, 5, true)},
      {"a frame wider than a band row", 3000, 3, 3000, RoundTrip(0, 3, 2730)},
  };
  auto& tall = scripts[10].Ops;  // more rows than a band: up again, every seventh
  for (int32_t row = 599; row >= 0; row -= 7) tall.push_back(R(row, 0, 6));
  // A row written again after enough others that the two writes fall to different
  // threads when they land.
  const int32_t before = static_cast<int32_t>(host::LeastChunkPixels / 2000);
  Script again{"a row written again after many others", 2000, before + 10, 2000, {}};
  for (int32_t row = 1; row <= before; ++row) again.Ops.push_back(W(row, 0, 2000));
  for (const Op op : {W(0, 0, 2000), W(0, 100, 50), W(before + 5, 0, 2000), R(0, 0, 2000)}) {
    again.Ops.push_back(op);
  }
  scripts.push_back(again);
  return scripts;
}

// What a script's requests gave: each read's pixels with a guard on each side, and the
// frame's storage once every write has landed.
struct Outcome {
  std::vector<std::vector<PixelBGR>> Reads;
  std::vector<PixelYC> Frame;
  std::vector<PixelYC> Outside;
};

constexpr PixelBGR Guard{0xA5, 0x5A, 0xC3};

// Runs the script through `services` (null: the plain conversions, one call each) on
// frame `in`; `lazy`, when given, holds the frame's rows and the frame starts empty, each
// row copied in when the services say they are about to use it.
Outcome RunScript(const Script& s, host::FrameServices* services, host::FrameWork* work,
                  const host::Frame& in, bool lazy) {
  host::Frame frame = in;
  if (lazy) frame.Fill([](int32_t, int32_t) { return PixelYC{-7, 7, -7}; });
  std::vector<PixelYC> outside(64, PixelYC{100, -200, 300});
  std::vector<uint8_t> filled(static_cast<size_t>(s.Height), 0);
  std::function<void(int32_t, int32_t)> fill = [&](int32_t row, int32_t) {
    if (filled[static_cast<size_t>(row)] != 0) return;
    std::memcpy(&frame.At(0, row), &in.At(0, row), sizeof(PixelYC) * static_cast<size_t>(s.Width));
    filled[static_cast<size_t>(row)] = 1;
  };
  FrameProcInfo info{};
  info.Image = frame.Image();
  info.Width = s.Width;
  info.Height = s.Height;
  info.Stride = s.Stride;
  if (services != nullptr) {
    if (lazy) (work != nullptr ? work->BeforeRowUse : services->BeforeRowUse()) = fill;
    if (work != nullptr) services->ConvertAhead(*work, info);
    services->Begin(info, work);
  } else if (lazy) {
    for (int32_t row = 0; row < s.Height; ++row) fill(row, s.Width);
  }
  Outcome out;
  std::mt19937 random(5);
  for (const Op& op : s.Ops) {
    PixelYC* at = op.Row < 0 ? outside.data() : &frame.At(op.Column, op.Row);
    const size_t n = op.Count > 0 ? static_cast<size_t>(op.Count) : 0;
    if (op.Write) {
      const std::vector<PixelBGR> source = RandomBgr(n, random);
      if (services != nullptr) {
        services->RgbToYc(at, source.data(), op.Count);
      } else {
        host::RgbToYcPixels(at, source.data(), op.Count);
      }
    } else {
      std::vector<PixelBGR> read(n + 2, Guard);
      if (services != nullptr) {
        services->YcToRgb(read.data() + 1, at, op.Count);
      } else {
        host::YcToRgbPixels(read.data() + 1, at, op.Count);
      }
      out.Reads.push_back(read);
    }
  }
  if (services != nullptr) {
    services->End(work == nullptr);
    if (work != nullptr) services->Land(*work);
    services->BeforeRowUse() = nullptr;
    if (work != nullptr) work->BeforeRowUse = nullptr;
  }
  // The rows never used keep the input, as a host that fills lazily keeps them.
  for (int32_t row = 0; lazy && row < s.Height; ++row) fill(row, s.Width);
  out.Frame = frame.Storage();
  out.Outside = outside;
  return out;
}

bool SameBytes(const std::vector<PixelBGR>& a, const std::vector<PixelBGR>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(PixelBGR)) == 0);
}
bool SameBytes(const std::vector<PixelYC>& a, const std::vector<PixelYC>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(PixelYC)) == 0);
}

void ExpectSame(const Outcome& expected, const Outcome& got) {
  ASSERT_EQ(got.Reads.size(), expected.Reads.size());
  for (size_t i = 0; i < expected.Reads.size(); ++i) {
    EXPECT_TRUE(SameBytes(expected.Reads[i], got.Reads[i])) << "read " << i;
  }
  EXPECT_TRUE(SameBytes(expected.Frame, got.Frame)) << "the frame";
  EXPECT_TRUE(SameBytes(expected.Outside, got.Outside)) << "the buffer outside the frame";
}

// Every script through pools of several sizes, alone, after a frame like it (so that
// the rows of the last frame are converted first), converted ahead with its writes
// landed afterwards, and with the frame filled only where the services say: the bytes
// of the plain conversions each time.
TEST(ParallelServices, AnyOrderOfRequestsGivesThePlainBytes) {
  for (const Script& s : Scripts()) {
    const host::Frame in = Noise(s.Width, s.Height, s.Stride, 9);
    const Outcome expected = RunScript(s, nullptr, nullptr, in, false);
    for (const bool lazy : {false, true}) {
      SCOPED_TRACE(testing::Message() << s.Name << (lazy ? ", filled when used" : ""));
      host::FrameServices plain;
      ExpectSame(expected, RunScript(s, &plain, nullptr, in, lazy));
      for (const int threads : PoolSizes) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        host::WorkPool pool(threads);
        host::FrameServices services;
        services.UsePool(&pool);
        for (int round = 0; round < 2; ++round) {
          SCOPED_TRACE(round == 0 ? "first frame" : "a frame like the last");
          ExpectSame(expected, RunScript(s, &services, nullptr, in, lazy));
        }
        host::FrameWork work;
        for (int round = 0; round < 2; ++round) {
          SCOPED_TRACE(round == 0 ? "ahead" : "ahead, a frame like the last");
          ExpectSame(expected, RunScript(s, &services, &work, in, lazy));
        }
      }
    }
  }
}

// With KeepUnchanged, a pixel written back in the colour it reads as keeps the frame's own
// PixelYC (a value the 8-bit round trip would change); one written in any other colour,
// even one channel off by one, is converted: whether its row was read first (whole, from
// its first column) or not, written whole or in part, served call by call or on a pool;
// read again, the row gives the colours written.
TEST(ParallelServices, KeptPixelsAreThoseWrittenInTheColourTheyRead) {
  constexpr int32_t Width = 40, Height = 6, Stride = 45;
  const host::Frame in = Noise(Width, Height, Stride, 4);
  const struct {
    const char* Name;
    bool ReadFirst;
    int32_t Column, Count;
  } cases[] = {{"a row read, then written", true, 0, 40},
               {"a row written unread", false, 0, 40},
               {"part of a row read whole, then written", true, 5, 30},
               {"part of a row written unread", false, 7, 20}};
  for (const auto& c : cases) {
    for (const int threads : {1, 2, 7}) {
      SCOPED_TRACE(testing::Message() << c.Name << ", " << threads << " threads");
      host::Frame frame = in;
      host::Frame expected = in;
      host::WorkPool pool(threads);
      host::FrameServices services;
      services.KeepUnchanged(true);
      if (threads > 1) services.UsePool(&pool);
      FrameProcInfo info{};
      info.Image = frame.Image();
      info.Width = Width;
      info.Height = Height;
      info.Stride = Stride;
      services.Begin(info);
      for (int32_t row = 0; row < Height; ++row) {
        std::vector<PixelBGR> colours(Width);
        host::YcToRgbPixels(colours.data(), &in.At(0, row), Width);
        if (c.ReadFirst) {
          std::vector<PixelBGR> read(Width);
          services.YcToRgb(read.data(), &frame.At(0, row), Width);
        }
        std::vector<PixelBGR> write(colours.begin() + c.Column,
                                    colours.begin() + c.Column + c.Count);
        for (int32_t i = 0; i < c.Count; ++i) {
          PixelBGR& p = write[static_cast<size_t>(i)];
          const int off = (i + row) % 4;  // 0: as read; 1 to 3: R, G or B one off
          if (off == 1) p.R ^= 1;
          if (off == 2) p.G ^= 1;
          if (off == 3) p.B ^= 1;
          if (off != 0) expected.At(c.Column + i, row) = host::RgbToYcPixel(p);
        }
        services.RgbToYc(&frame.At(c.Column, row), write.data(), c.Count);
        // Read again, the row gives what was written.
        std::vector<PixelBGR> again(Width);
        std::vector<PixelBGR> written(Width);
        services.YcToRgb(again.data(), &frame.At(0, row), Width);
        host::YcToRgbPixels(written.data(), &expected.At(0, row), Width);
        EXPECT_TRUE(SameBytes(written, again)) << "row " << row << " read again";
      }
      services.End();
      EXPECT_TRUE(SameBytes(expected.Storage(), frame.Storage()));
    }
  }
}

// A frame that reads the rows the last one read converts each of them once, ahead.
TEST(ParallelServices, AFrameLikeTheLastConvertsItsRowsOnce) {
  const Script s{"", 64, 300, 64, RoundTrip(40, 290, 64)};
  const host::Frame in = Noise(s.Width, s.Height, s.Stride, 2);
  host::WorkPool pool(3);
  host::FrameServices services;
  services.UsePool(&pool);
  host::FrameWork work;
  RunScript(s, &services, &work, in, false);
  RunScript(s, &services, &work, in, false);
  EXPECT_EQ(work.RowsConverted(), 250);
}

// The columns the services say were written into hold every pixel of the frame that
// changed, whichever way the requests were served and whether unchanged colours keep their
// pixels: what lets a host convert back only those columns.
TEST(ParallelServices, WrittenColumnsHoldEveryChangedPixel) {
  for (const Script& s : Scripts()) {
    const host::Frame in = Noise(s.Width, s.Height, s.Stride, 4);
    for (const bool keep : {false, true}) {
      for (const int threads : {1, 2, 7}) {
        for (const bool ahead : {false, true}) {
          SCOPED_TRACE(testing::Message() << s.Name << ", " << threads << " threads"
                                          << (keep ? ", keeping" : "") << (ahead ? ", ahead" : ""));
          host::WorkPool pool(threads);
          host::FrameServices services;
          services.UsePool(&pool);
          services.KeepUnchanged(keep);
          host::FrameWork work;
          const Outcome got = RunScript(s, &services, ahead ? &work : nullptr, in, false);
          const host::FrameWork& served = services.Work();
          for (int32_t y = 0; y < s.Height; ++y) {
            int32_t first = 0;
            int32_t end = 0;
            const bool written = served.Written(y, first, end);
            for (int32_t x = 0; x < s.Width; ++x) {
              const size_t at = host::Frame::GuardPixels + static_cast<size_t>(y) * s.Stride + x;
              const PixelYC a = got.Frame[at];
              const PixelYC b = in.Storage()[at];
              if (a.Y == b.Y && a.Cb == b.Cb && a.Cr == b.Cr) continue;
              EXPECT_TRUE(written && x >= first && x < end)
                  << "pixel (" << x << ", " << y << ") changed outside the columns written, "
                  << (written ? std::to_string(first) + " to " + std::to_string(end) : "none");
            }
          }
        }
      }
    }
  }
}

// Which columns count as written: the runs written into, and no more, while the frame is
// served run by run; rows nobody wrote into count as unwritten.
TEST(ParallelServices, WrittenColumnsAreTheRunsWrittenInto) {
  struct Case {
    const char* Name;
    std::vector<Op> Ops;
    int32_t Row, First, End;  // End 0: not written
  };
  const Case cases[] = {
      {"one run", {R(3, 0, 40), W(3, 10, 5)}, 3, 10, 15},
      {"two runs apart", {W(3, 30, 5), W(3, 2, 4)}, 3, 2, 35},
      {"a row read only", {R(3, 0, 40), W(4, 0, 40)}, 3, 0, 0},
      {"the row below a write", {W(3, 0, 40)}, 4, 0, 0},
      {"a run across rows: both wholly", {W(5, 30, 20)}, 6, 0, 40},
  };
  for (const Case& c : cases) {
    for (const int threads : {1, 3}) {
      SCOPED_TRACE(testing::Message() << c.Name << ", " << threads << " threads");
      const Script s{c.Name, 40, 24, 45, c.Ops};
      const host::Frame in = Noise(s.Width, s.Height, s.Stride, 8);
      host::WorkPool pool(threads);
      host::FrameServices services;
      services.UsePool(&pool);
      RunScript(s, &services, nullptr, in, false);
      int32_t first = 0;
      int32_t end = 0;
      const bool written = services.Work().Written(c.Row, first, end);
      EXPECT_EQ(written, c.End > 0);
      if (written) {
        EXPECT_EQ(first, c.First);
        EXPECT_EQ(end, c.End);
      }
    }
  }
}

// Every colour comes back unchanged through RgbToYc and then YcToRgb, from RGBA or BGR
// and back to either, and both ways in give the same PixelYC: what lets an RGBA frame
// be warped without converting a pixel.
TEST(RgbaFrame, EveryColourComesBackThroughBothConversions) {
  constexpr int32_t Colours = 1 << 24;
  std::vector<uint8_t> rgba(static_cast<size_t>(Colours) * 4);
  std::vector<PixelBGR> bgr(Colours);
  for (int32_t c = 0; c < Colours; ++c) {
    const auto r = static_cast<uint8_t>(c), g = static_cast<uint8_t>(c >> 8),
               b = static_cast<uint8_t>(c >> 16);
    uint8_t* p = &rgba[static_cast<size_t>(c) * 4];
    p[0] = r, p[1] = g, p[2] = b, p[3] = static_cast<uint8_t>(c * 7);
    bgr[static_cast<size_t>(c)] = {b, g, r};
  }
  std::vector<PixelYC> fromRgba(Colours), fromBgr(Colours);
  host::RgbToYcRun(rgba.data(), 4, fromRgba.data(), Colours);
  host::RgbToYcPixels(fromBgr.data(), bgr.data(), Colours);
  EXPECT_TRUE(SameBytes(fromRgba, fromBgr));
  std::vector<PixelBGR> back(Colours);
  host::YcToRgbPixels(back.data(), fromRgba.data(), Colours);
  EXPECT_TRUE(SameBytes(back, bgr));
  std::vector<uint8_t> backRgba = rgba;
  for (size_t i = 0; i < backRgba.size(); i += 4)
    backRgba[i] = backRgba[i + 1] = backRgba[i + 2] = 0;
  host::YcToRgbRun(fromBgr.data(), backRgba.data(), 4, Colours);
  EXPECT_TRUE(backRgba == rgba);
}

// An RGBA picture with an alpha of its own per pixel.
std::vector<uint8_t> RgbaNoise(int32_t width, int32_t height, unsigned seed) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  std::mt19937 random(seed);
  for (uint8_t& b : pixels) b = static_cast<uint8_t>(random());
  return pixels;
}

struct RgbaOutcome {
  std::vector<std::vector<PixelBGR>> Reads;
  std::vector<uint8_t> Out;
};

enum class RgbaWay { Plain, Served, ConvertedFirst, InPlace, CopiedAhead };

// The script's requests on an RGBA frame: plainly (the frame converted to PixelYC, the
// plain conversions, and the pixels whose PixelYC changed converted back over the
// input, alpha kept), or through host::RgbaFrame in one of its ways.
RgbaOutcome RunRgba(const Script& s, RgbaWay way, const std::vector<uint8_t>& in,
                    host::WorkPool& pool) {
  const int32_t w = s.Width, h = s.Height;
  const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
  std::vector<PixelYC> plainFrame(pixels), before(pixels);
  host::RgbToYcRun(in.data(), 4, before.data(), static_cast<int32_t>(pixels));
  plainFrame = before;
  host::RgbaFrame rgba;
  std::vector<uint8_t> out = way == RgbaWay::InPlace ? in : std::vector<uint8_t>(in.size(), 0xEE);
  rgba.Start(way == RgbaWay::InPlace ? out.data() : in.data(), w, h);
  if (way == RgbaWay::CopiedAhead) rgba.StartCopy(pool, out.data());
  if (way == RgbaWay::ConvertedFirst) rgba.ConvertAll(&pool);
  PixelYC* image = way == RgbaWay::Plain ? plainFrame.data() : rgba.Image();
  std::vector<PixelYC> outside(64, PixelYC{100, -200, 300});
  RgbaOutcome result;
  std::mt19937 random(5);
  for (const Op& op : s.Ops) {
    PixelYC* at = op.Row < 0 ? outside.data() : image + static_cast<size_t>(op.Row) * w + op.Column;
    void* other = op.Other < 0 ? nullptr : image + static_cast<size_t>(op.Other) * w;
    const size_t n = op.Count > 0 ? static_cast<size_t>(op.Count) : 0;
    if (op.Write) {
      const std::vector<PixelBGR> source = RandomBgr(n, random);
      const PixelBGR* from = other != nullptr ? static_cast<const PixelBGR*>(other) : source.data();
      if (way == RgbaWay::Plain) {
        host::RgbToYcPixels(at, from, op.Count);
      } else {
        rgba.RgbToYc(at, from, op.Count);
      }
    } else {
      std::vector<PixelBGR> read(n + 2, Guard);
      PixelBGR* to = other != nullptr ? static_cast<PixelBGR*>(other) : read.data() + 1;
      if (way == RgbaWay::Plain) {
        host::YcToRgbPixels(to, at, op.Count);
      } else {
        rgba.YcToRgb(to, at, op.Count);
      }
      if (other == nullptr) result.Reads.push_back(read);
    }
  }
  if (way == RgbaWay::Plain) {
    out = in;
    for (size_t i = 0; i < pixels; ++i) {
      const PixelYC& a = plainFrame[i];
      const PixelYC& b = before[i];
      if (a.Y != b.Y || a.Cb != b.Cb || a.Cr != b.Cr) host::YcToRgbRun(&a, &out[i * 4], 4, 1);
    }
  } else {
    rgba.Compose(pool, out.data());
  }
  result.Out = out;
  return result;
}

// The scripts on RGBA frames, with the frame as the other side of a conversion too:
// served without converting, converted first, in place and copied ahead, the bytes are
// the plain way's.
TEST(RgbaFrame, AnyOrderOfRequestsGivesThePlainBytes) {
  std::vector<Script> scripts = Scripts();
  scripts.push_back({"the frame on both sides",
                     40,
                     24,
                     40,
                     {R(3, 0, 40),
                      W(3, 0, 40),
                      {false, 5, 0, 20, 9},
                      R(9, 0, 40),
                      {true, 11, 0, 20, 12},
                      R(11, 0, 40)}});
  const RgbaWay ways[] = {RgbaWay::Served, RgbaWay::ConvertedFirst, RgbaWay::InPlace,
                          RgbaWay::CopiedAhead};
  for (const Script& s : scripts) {
    const std::vector<uint8_t> in = RgbaNoise(s.Width, s.Height, 4);
    for (const int threads : PoolSizes) {
      host::WorkPool pool(threads);
      const RgbaOutcome expected = RunRgba(s, RgbaWay::Plain, in, pool);
      for (const RgbaWay way : ways) {
        SCOPED_TRACE(testing::Message() << s.Name << ", way " << static_cast<int>(way) << ", "
                                        << threads << " threads");
        const RgbaOutcome got = RunRgba(s, way, in, pool);
        ASSERT_EQ(got.Reads.size(), expected.Reads.size());
        for (size_t i = 0; i < got.Reads.size(); ++i) {
          EXPECT_TRUE(SameBytes(expected.Reads[i], got.Reads[i])) << "read " << i;
        }
        EXPECT_TRUE(got.Out == expected.Out);
      }
    }
  }
}

// The module's frames through the services on a pool: the bytes the module reads
// through YcToRgb, call by call, and the frame it leaves are those of the plain services.
class ParallelRender : public support::ModuleTest {
 protected:
  static int32_t TV_CDECL Recording(PixelBGR* to, const PixelYC* from, int32_t count) {
    const int32_t result = Inner(to, from, count);
    Read->insert(Read->end(), to, to + (count > 0 ? count : 0));
    return result;
  }
  static inline YcToRgbFn Inner = nullptr;
  static inline std::vector<PixelBGR>* Read = nullptr;

  struct Frames {
    std::vector<std::vector<PixelYC>> Out;
    std::vector<PixelBGR> Read;
  };

  // Renders frames 0 .. count - 1 of noise, each as its number; `ahead` converts ahead
  // and lands the writes after the call, as the command line's pipeline does.
  Frames RenderFrames(int32_t width, int32_t height, int count, host::WorkPool* pool, bool ahead) {
    Frames frames;
    Inner = editor->Services.YcToRgb;
    Read = &frames.Read;
    editor->Services.YcToRgb = &Recording;
    editor->Conversions.UsePool(pool);
    host::FrameWork work;
    for (int n = 0; n < count; ++n) {
      host::Frame frame = Noise(width, height, width + 3, 100 + n);
      editor->CurrentFrame = n;
      if (ahead) {
        editor->Conversions.ConvertAhead(work, editor->InfoFor(frame));
        editor->Proc(frame, work);
        editor->Conversions.Land(work);
      } else {
        editor->Proc(frame);
      }
      EXPECT_TRUE(host::GuardsIntact(frame));
      frames.Out.push_back(frame.Storage());
    }
    editor->Conversions.UsePool(nullptr);
    editor->Services.YcToRgb = Inner;
    return frames;
  }

  void Load(const std::string& lines) {
    const std::string path = support::ScratchPath("steps.csv");
    support::WriteFile(path, lines);
    HWND window = support::MakeSettingsWindow("Zelvar");
    editor->LoadAnswers.push_back(path);
    ASSERT_EQ(editor->WndProc(window, host::CommandMessage, host::LoadButton, 0), 1);
    support::DestroySettingsWindow(window);
    editor->Check[CheckFollowSequence] = 1;
  }
};

TEST_F(ParallelRender, FramesAndReadsAreThePlainServices) {
  struct Case {
    const char* Name;
    int32_t Width, Height;
    int32_t Track[TrackCount];
    bool RangeCheck, Spherical;
    const char* Steps;  // a sequence to follow, or null
  };
  const Case cases[] = {
      {"the largest rectangle", 640, 480, {20, 100, 600, 250, 30, -20}, false, true, nullptr},
      {"clipped at the right and bottom",
       640,
       480,
       {500, 400, 200, 120, -90, 90},
       false,
       true,
       nullptr},
      {"spherical off", 320, 240, {10, 10, 200, 100, 0, 0}, false, false, nullptr},
      {"wider than a band row", 3000, 40, {1200, 5, 600, 30, 40, 0}, false, true, nullptr},
      {"range check", 320, 240, {30, 20, 120, 60, 0, 0}, true, true, nullptr},
      {"a sequence that moves and grows the rectangle",
       320,
       400,
       {0, 0, 200, 120, 0, 0},
       false,
       true,
       "0, 10, 10, 100, 60, 0, 0, 1\r\n2, 40, 150, 250, 200, 50, 50, 1\r\n"
       "3, 40, 140, 250, 200, 50, 50, 1\r\n5, 0, -30, 300, 400, -50, 0, 1\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    for (int i = 0; i < TrackCount; ++i) editor->Track[i] = c.Track[i];
    editor->Check[CheckRangeCheck] = c.RangeCheck ? 1 : 0;
    editor->Check[CheckSpherical] = c.Spherical ? 1 : 0;
    editor->Check[CheckFollowSequence] = 0;
    if (c.Steps != nullptr) Load(c.Steps);
    const Frames expected = RenderFrames(c.Width, c.Height, 7, nullptr, false);
    EXPECT_FALSE(
        SameBytes(expected.Out.front(), Noise(c.Width, c.Height, c.Width + 3, 100).Storage()));
    EXPECT_EQ(expected.Read.empty(), c.RangeCheck);
    for (const int threads : PoolSizes) {
      host::WorkPool pool(threads);
      for (const bool ahead : {false, true}) {
        SCOPED_TRACE(testing::Message() << threads << " threads" << (ahead ? ", ahead" : ""));
        const Frames got = RenderFrames(c.Width, c.Height, 7, &pool, ahead);
        EXPECT_TRUE(SameBytes(expected.Read, got.Read));
        ASSERT_EQ(got.Out.size(), expected.Out.size());
        for (size_t n = 0; n < got.Out.size(); ++n) {
          EXPECT_TRUE(SameBytes(expected.Out[n], got.Out[n])) << "frame " << n;
        }
      }
    }
  }
}

}  // namespace
