// host::Yuv422Frame, the 4:2:2 frame the MLT filter serves the module, against the plain
// way: the whole frame converted to PixelYC as the command line converts 4:2:2, the
// plain services one call at a time (a pixel written back in the colour it reads as
// keeping its value), and the whole frame converted back. Every byte a request returns
// and every byte of the frame afterwards are the plain way's, for requests in any order,
// frames after frames (the rows converted ahead for a frame like the last), the rows
// filled first for a module that shades them itself, and the module's own frames.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "host/Buttons.h"
#include "host/ColourConvert.h"
#include "host/FrameWindow.h"
#include "host/VideoConvert.h"
#include "host/Yuv422Frame.h"
#include "tests/support/Fixture.h"

namespace {

using host::YccRange;

constexpr int PoolSizes[] = {1, 3};

// Packed 4:2:2 bytes of every value, with flat patches (where a warp moves a colour
// onto itself) among the noise.
std::vector<uint8_t> Picture(int32_t width, int32_t height, unsigned seed) {
  std::vector<uint8_t> bytes(static_cast<size_t>(width) * static_cast<size_t>(height) * 2);
  std::mt19937 random(seed);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width * 2; ++x) {
      const bool flat = ((x / 24) + (y / 6)) % 3 == 0;
      bytes[static_cast<size_t>(y) * static_cast<size_t>(width) * 2 + static_cast<size_t>(x)] =
          flat ? static_cast<uint8_t>(x % 4 == 1   ? 100
                                      : x % 4 == 3 ? 150
                                                   : 60 + y % 2)
               : static_cast<uint8_t>(random());
    }
  }
  return bytes;
}

// Packed 4:2:2 to PixelYC and back, as the command line converts a 4:2:2 frame.
std::vector<PixelYC> ToPixels(const std::vector<uint8_t>& packed, int32_t width, int32_t height,
                              YccRange range) {
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  std::vector<uint8_t> y(pixels), cb(pixels / 2), cr(pixels / 2);
  for (size_t i = 0; i < pixels / 2; ++i) {
    y[2 * i] = packed[4 * i];
    cb[i] = packed[4 * i + 1];
    y[2 * i + 1] = packed[4 * i + 2];
    cr[i] = packed[4 * i + 3];
  }
  host::YccPlanes p;
  p.Width = width;
  p.Height = height;
  p.ShiftX = 1;
  p.Y = y.data();
  p.Cb = cb.data();
  p.Cr = cr.data();
  std::vector<PixelYC> image(pixels);
  host::PlanesToPixels(p, range, image.data(), width);
  return image;
}

std::vector<uint8_t> ToPacked(const PixelYC* image, int32_t width, int32_t height, YccRange range) {
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  std::vector<uint8_t> y(pixels), cb(pixels / 2), cr(pixels / 2), packed(pixels * 2);
  host::YccPlanes p;
  p.Width = width;
  p.Height = height;
  p.ShiftX = 1;
  p.Y = y.data();
  p.Cb = cb.data();
  p.Cr = cr.data();
  host::PixelsToPlanes(image, width, range, p);
  for (size_t i = 0; i < pixels / 2; ++i) {
    packed[4 * i] = y[2 * i];
    packed[4 * i + 1] = cb[i];
    packed[4 * i + 2] = y[2 * i + 1];
    packed[4 * i + 3] = cr[i];
  }
  return packed;
}

// The plain RgbToYc on a frame: what the command line's services do.
void PlainWrite(PixelYC* to, const PixelBGR* from, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const PixelBGR now = host::YcToRgbPixel(to[i]);
    if (now.B != from[i].B || now.G != from[i].G || now.R != from[i].R) {
      to[i] = host::RgbToYcPixel(from[i]);
    }
  }
}

// One request: a read (YcToRgb) or a write (RgbToYc) of Count pixels from frame pixel
// (Column, Row), Shift bytes further on; Row -1 names a buffer outside the frame, Other
// a frame row as the other side. A write brings the colours the pixels read as, every
// Every-th (0: none) of another colour; a shade halves luma as the module does itself.
enum class Kind { Read, Write, Shade };
struct Op {
  Kind What;
  int32_t Row, Column, Count;
  int32_t Every = 3;
  int32_t Other = -1;
  int32_t Shift = 0;
};
Op R(int32_t row, int32_t column, int32_t count) { return {Kind::Read, row, column, count}; }
Op W(int32_t row, int32_t column, int32_t count, int32_t every = 3) {
  return {Kind::Write, row, column, count, every};
}
Op S(int32_t row, int32_t column, int32_t count) { return {Kind::Shade, row, column, count}; }

enum class Way { Served, Ahead, Rows, All };

struct Script {
  const char* Name;
  int32_t Width, Height;
  std::vector<Op> Ops;
  Way Before = Way::Ahead;  // the warp view's (Served alone on the first frame) or FillRows
  int32_t FillFirst = 0, FillEnd = 0;  // rows and columns for FillRows
  int32_t ColumnFirst = 0, ColumnEnd = 1 << 20;
};

std::vector<Op> RoundTrip(int32_t first, int32_t end, int32_t count) {
  std::vector<Op> ops;
  for (int32_t r = first; r < end; ++r) ops.push_back(R(r, 0, count));
  for (int32_t r = first; r < end; ++r) ops.push_back(W(r, 0, count, (r % 4) + 1));
  return ops;
}

std::vector<Script> Scripts() {
  Op misaligned = W(4, 3, 5, 1);
  misaligned.Shift = 2;
  Op readAcross = R(6, 30, 20);
  Op fromFrame = W(11, 0, 20, 1);
  fromFrame.Other = 12;
  Op intoFrame = R(5, 0, 20);
  intoFrame.Other = 9;
  return {
      {"a band round trip", 40, 24, RoundTrip(3, 21, 40)},
      {"a band round trip, nothing changed", 40, 24,
       [] {
         std::vector<Op> ops = RoundTrip(2, 20, 40);
         for (Op& op : ops) op.Every = 0;
         return ops;
       }()},
      {"every pixel changed", 40, 24,
       [] {
         std::vector<Op> ops = RoundTrip(0, 24, 40);
         for (Op& op : ops) op.Every = 1;
         return ops;
       }()},
      {"rows twice",
       40,
       24,
       {R(5, 0, 40), R(5, 0, 40), R(6, 0, 40), W(5, 0, 40), W(6, 0, 40, 1), R(5, 0, 40),
        W(5, 0, 40, 2), R(5, 0, 40), W(5, 0, 40, 0)}},
      {"a write before a read", 40, 24, {W(7, 0, 40, 1), R(7, 0, 40), W(7, 5, 9), R(7, 0, 40)}},
      {"writes apart in one row", 40, 24, {W(2, 30, 5), W(2, 5, 5, 1), R(2, 0, 40), W(2, 39, 1)}},
      {"parts of rows", 40, 24, {R(2, 5, 10), R(3, 31, 9), W(3, 1, 3, 1), R(3, 0, 40)}},
      {"runs across rows", 40, 24, {readAcross, W(9, 38, 20, 2), R(9, 0, 40), R(10, 0, 40)}},
      {"outside the frame", 40, 24, {R(-1, 0, 40), R(1, 0, 40), W(-1, 0, 40), W(1, 0, 40)}},
      {"no pixels", 40, 24, {R(2, 0, 0), W(2, 0, -5), R(2, 0, 40), W(2, 0, 0)}},
      {"a write between pixels", 40, 24, {R(4, 0, 40), misaligned, R(4, 0, 40)}},
      {"the frame on both sides", 40, 24, {R(11, 0, 40), R(12, 0, 40), fromFrame, intoFrame}},
      {"a frame of one pair", 2, 1, {R(0, 0, 2), W(0, 0, 2, 1), R(0, 0, 2), W(0, 1, 1, 1)}},
      {"shaded rows", 40, 24, {S(3, 0, 40), S(4, 7, 20), S(9, 39, 1)}, Way::Rows, 3, 10},
      {"shaded rows, then served",
       40,
       24,
       {S(5, 2, 30), R(5, 0, 40), W(5, 0, 40), S(5, 0, 3), R(5, 0, 40), W(6, 0, 40, 1),
        R(20, 0, 40), W(20, 3, 4, 1)},
       Way::Rows,
       5,
       7},
      {"shaded columns, then served",
       40,
       24,
       {S(4, 7, 13), S(9, 19, 1), R(4, 0, 40), S(4, 8, 3), W(4, 0, 40), R(9, 30, 10),
        W(8, 0, 40, 1), S(8, 10, 5)},
       Way::Rows,
       3,
       10,
       7,
       20},
      {"the last columns shaded",
       40,
       24,
       {S(0, 34, 6), S(23, 38, 2), R(23, 0, 40)},
       Way::Rows,
       0,
       24,
       33,
       60},
      {"every row shaded",
       40,
       24,
       {S(0, 0, 40), S(23, 0, 40), R(12, 0, 40), W(12, 0, 40)},
       Way::All},
  };
}

struct Outcome {
  std::vector<std::vector<PixelBGR>> Reads;
  std::vector<uint8_t> Frame;
  std::vector<PixelYC> Outside;
};

constexpr PixelBGR Guard{0xA5, 0x5A, 0xC3};

// The script on `packed`, plainly (yuv null) or through `yuv`. Writes take their sources
// from `sources`, which the plain run fills.
Outcome RunScript(const Script& s, const std::vector<uint8_t>& packed, YccRange range,
                  host::Yuv422Frame* yuv, host::WorkPool& pool,
                  std::vector<std::vector<PixelBGR>>& sources) {
  std::vector<uint8_t> data = packed;
  std::vector<PixelYC> plain;
  PixelYC* image = nullptr;
  if (yuv == nullptr) {
    plain = ToPixels(packed, s.Width, s.Height, range);
    image = plain.data();
  } else {
    yuv->Start(data.data(), s.Width, s.Height, range);
    if (s.Before == Way::Ahead) yuv->ConvertAhead(pool);
    if (s.Before == Way::Rows)
      yuv->FillRows(pool, s.FillFirst, s.FillEnd, s.ColumnFirst, s.ColumnEnd);
    if (s.Before == Way::All) yuv->FillAll(pool);
    image = yuv->Info().Image;
  }
  std::vector<PixelYC> outside(64, PixelYC{100, -200, 300});
  auto at = [&](int32_t row, int32_t column) {
    return row < 0 ? outside.data() + column
                   : image + static_cast<size_t>(row) * static_cast<size_t>(s.Width) + column;
  };
  Outcome out;
  std::mt19937 random(5);
  size_t write = 0;
  for (const Op& op : s.Ops) {
    auto* target = reinterpret_cast<PixelYC*>(
        reinterpret_cast<unsigned char*>(at(op.Row, op.Column)) + op.Shift);
    const size_t n = op.Count > 0 ? static_cast<size_t>(op.Count) : 0;
    if (op.What == Kind::Shade) {
      for (size_t i = 0; i < n; ++i) target[i].Y = static_cast<int16_t>(target[i].Y / 2);
    } else if (op.What == Kind::Write) {
      if (yuv == nullptr) {
        std::vector<PixelBGR> source(n);
        host::YcToRgbPixels(source.data(), target, op.Count);
        for (size_t i = 0; i < n; ++i) {
          if (op.Every > 0 && i % static_cast<size_t>(op.Every) == 0) {
            source[i] = {static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
                         static_cast<uint8_t>(random())};
          }
        }
        sources.push_back(source);
      }
      const std::vector<PixelBGR>& source = sources[write++];
      const auto* from =
          op.Other >= 0 ? reinterpret_cast<const PixelBGR*>(at(op.Other, 0)) : source.data();
      if (yuv == nullptr && op.Row < 0) {
        host::RgbToYcPixels(target, from, op.Count);  // not a frame pixel: converted
      } else if (yuv == nullptr) {
        PlainWrite(target, from, op.Count);
      } else {
        yuv->RgbToYc(target, from, op.Count);
      }
    } else {
      std::vector<PixelBGR> read(n + 2, Guard);
      auto* to = op.Other >= 0 ? reinterpret_cast<PixelBGR*>(at(op.Other, 0)) : read.data() + 1;
      if (yuv == nullptr) {
        host::YcToRgbPixels(to, target, op.Count);
      } else {
        yuv->YcToRgb(to, target, op.Count);
      }
      if (op.Other < 0) out.Reads.push_back(read);
    }
  }
  if (yuv == nullptr) {
    out.Frame = ToPacked(image, s.Width, s.Height, range);
  } else {
    yuv->Compose(pool);
    out.Frame = data;
  }
  out.Outside = outside;
  return out;
}

bool SameReads(const std::vector<PixelBGR>& a, const std::vector<PixelBGR>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(PixelBGR)) == 0;
}

// Each script in both ranges and on pools of one and three threads, three frames in a row
// on one frame object (the second and third with the rows of the one before converted
// ahead): the plain way's bytes each time.
TEST(Yuv422Frame, AnyOrderOfRequestsGivesThePlainBytes) {
  for (const Script& s : Scripts()) {
    for (const YccRange range : {YccRange::Studio, YccRange::Full}) {
      const std::vector<uint8_t> packed = Picture(s.Width, s.Height, 3);
      host::WorkPool unused(1);
      std::vector<std::vector<PixelBGR>> sources;
      const Outcome want = RunScript(s, packed, range, nullptr, unused, sources);
      for (const int threads : PoolSizes) {
        host::WorkPool pool(threads);
        host::Yuv422Frame yuv;
        yuv.SetLeastPooledPixels(0);  // every job over the pool
        for (int frame = 0; frame < 3; ++frame) {
          SCOPED_TRACE(testing::Message() << s.Name << (range == YccRange::Full ? ", full" : "")
                                          << ", " << threads << " threads, frame " << frame);
          const Outcome got = RunScript(s, packed, range, &yuv, pool, sources);
          ASSERT_EQ(got.Reads.size(), want.Reads.size());
          for (size_t i = 0; i < want.Reads.size(); ++i) {
            EXPECT_TRUE(SameReads(want.Reads[i], got.Reads[i])) << "read " << i;
          }
          size_t differ = 0;
          while (differ < want.Frame.size() && got.Frame[differ] == want.Frame[differ]) ++differ;
          EXPECT_EQ(differ, want.Frame.size()) << "first difference at byte " << differ;
          EXPECT_EQ(std::memcmp(got.Outside.data(), want.Outside.data(),
                                got.Outside.size() * sizeof(PixelYC)),
                    0);
        }
      }
    }
  }
}

// The warp view's second frame finds the rows the first read converted; a frame of
// another size converts none ahead, and neither does the range-check view's.
TEST(Yuv422Frame, AFrameLikeTheLastHasItsRowsConvertedAhead) {
  host::WorkPool pool(3);
  host::Yuv422Frame yuv;
  std::vector<uint8_t> data = Picture(64, 300, 1);
  std::vector<PixelBGR> row(64);
  auto frame = [&](int32_t width, int32_t height, int32_t first, int32_t end) {
    yuv.Start(data.data(), width, height, YccRange::Studio);
    yuv.ConvertAhead(pool);
    const int32_t ahead = yuv.RowsConvertedAhead();
    for (int32_t y = first; y < end; ++y) yuv.YcToRgb(row.data(), yuv.Info().Image + y * width, 32);
    yuv.Compose(pool);
    return ahead;
  };
  EXPECT_EQ(frame(64, 300, 40, 290), 0);
  EXPECT_EQ(frame(64, 300, 50, 60), 250);
  EXPECT_EQ(frame(64, 300, 50, 60), 10);
  EXPECT_EQ(frame(32, 300, 50, 60), 0);
  yuv.Start(data.data(), 32, 300, YccRange::Studio);
  yuv.FillAll(pool);
  yuv.ConvertAhead(pool);
  EXPECT_EQ(yuv.RowsConvertedAhead(), 0);
  EXPECT_EQ(yuv.RowsFilled(), 300);
}

// The module's own frames, served as the MLT filter serves them (the warp view through its
// narrow window, the rows the last frame read converted ahead; in the range-check view the
// rectangle's rows filled first, or every row), against the plain way through the host's
// own services on the whole frame: random settings on frames of several sizes, and a
// sequence that moves and grows the rectangle.
class Yuv422Render : public support::ModuleTest {
 protected:
  // Frames 0 .. count - 1 of `packed` through the module, plainly or as the filter does.
  std::vector<std::vector<uint8_t>> Render(const std::vector<uint8_t>& packed, int32_t width,
                                           int32_t height, int count, host::Yuv422Frame* yuv,
                                           bool everyRow, host::WorkPool& pool) {
    std::vector<std::vector<uint8_t>> frames;
    for (int n = 0; n < count; ++n) {
      editor->CurrentFrame = n;
      if (yuv == nullptr) {
        host::Frame frame(width, height);
        const std::vector<PixelYC> pixels = ToPixels(packed, width, height, YccRange::Studio);
        frame.Fill([&](int32_t x, int32_t y) {
          return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + x];
        });
        editor->Proc(frame);
        std::vector<PixelYC> out(static_cast<size_t>(width) * static_cast<size_t>(height));
        for (int32_t y = 0; y < height; ++y) {
          std::memcpy(&out[static_cast<size_t>(y) * static_cast<size_t>(width)], &frame.At(0, y),
                      sizeof(PixelYC) * static_cast<size_t>(width));
        }
        frames.push_back(ToPacked(out.data(), width, height, YccRange::Studio));
        continue;
      }
      std::vector<uint8_t> data = packed;
      yuv->Start(data.data(), width, height, YccRange::Studio);
      if (editor->Check[CheckRangeCheck] == 0) {
        yuv->ConvertAhead(pool);
      } else if (everyRow) {
        yuv->FillAll(pool);
      } else {
        const host::FrameArea area = host::ShadedArea(editor->CurrentValues(), width, height);
        yuv->FillRows(pool, area.FirstRow, area.EndRow, area.FirstColumn, area.EndColumn);
      }
      editor->UseConversions(yuv);
      editor->NarrowWarp = true;  // as the filter serves the module
      FrameProcInfo info = yuv->Info();
      info.Edit = editor->Edit();
      editor->Proc(&info);
      editor->NarrowWarp = false;
      editor->UseConversions(nullptr);
      yuv->Compose(pool);
      frames.push_back(data);
    }
    return frames;
  }
};

TEST_F(Yuv422Render, FramesAreThePlainWays) {
  struct Case {
    std::string Name;
    int32_t Width, Height;
    int32_t Track[TrackCount];
    bool RangeCheck, Spherical;
    std::vector<SequenceRecord> Steps;
  };
  std::vector<Case> cases = {
      {"the largest rectangle", 640, 480, {20, 100, 600, 250, 30, -20}, false, true, {}},
      {"clipped at the right and bottom", 640, 480, {500, 400, 200, 120, -90, 90}, false, true, {}},
      {"at the top left", 320, 240, {0, 0, 200, 120, 10, 10}, false, true, {}},
      {"spherical off", 320, 240, {10, 10, 200, 100, 0, 0}, false, false, {}},
      {"wider than a band row", 3000, 40, {1200, 5, 600, 30, 40, 0}, false, true, {}},
      {"the narrow window at the band's last columns",
       3000,
       40,
       {2100, 5, 500, 30, 0, 0},
       false,
       true,
       {}},
      {"range check", 320, 240, {30, 20, 120, 60, 0, 0}, true, true, {}},
      {"range check at the bottom edge", 320, 240, {100, 200, 200, 120, 0, 30}, true, true, {}},
      {"range check on the last row", 320, 240, {0, 239, 320, 1, 0, 0}, true, true, {}},
      {"range check past the band", 3000, 40, {2900, 5, 90, 30, 0, 0}, true, true, {}},
      {"a sequence that moves and grows the rectangle",
       320,
       400,
       {0, 0, 200, 120, 0, 0},
       false,
       true,
       {{0, 10, 10, 100, 60, 0, 0, 1},
        {2, 40, 150, 250, 200, 50, 50, 1},
        {3, 40, 140, 250, 200, 50, 50, 1},
        {5, 0, -30, 300, 400, -50, 0, 1}}},
      {"the same sequence in the range-check view",
       320,
       400,
       {0, 0, 200, 120, 0, 0},
       true,
       true,
       {{0, 10, 10, 100, 60, 0, 0, 1},
        {2, 40, 150, 250, 200, 50, 50, 1},
        {3, 40, 140, 250, 200, 50, 50, 1},
        {5, 0, -30, 300, 400, -50, 0, 1}}},
  };
  std::mt19937 random(11);
  auto in = [&](int32_t low, int32_t high) {
    return static_cast<int32_t>(low + static_cast<int32_t>(random() % (high - low + 1)));
  };
  for (int i = 0; i < 24; ++i) {
    const int32_t width = 2 * in(1, 330), height = in(1, 300);
    cases.push_back(
        {"random " + std::to_string(i),
         width,
         height,
         {in(0, width - 1), in(0, height - 1), in(1, 600), in(1, 256), in(-90, 90), in(-90, 90)},
         i % 2 == 0,
         i % 5 != 0,
         {}});
  }
  host::WorkPool pool(3);
  editor->Conversions.KeepUnchanged(true);  // as the command line serves 4:2:2
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    for (int i = 0; i < TrackCount; ++i) editor->Track[i] = c.Track[i];
    editor->Check[CheckRangeCheck] = c.RangeCheck ? 1 : 0;
    editor->Check[CheckSpherical] = c.Spherical ? 1 : 0;
    editor->Check[CheckFollowSequence] = 0;
    editor->Steps = c.Steps;
    editor->FollowFrame = true;
    if (!c.Steps.empty()) {
      std::string lines;
      for (const SequenceRecord& r : c.Steps) {
        for (const int32_t v : {r.Frame, r.StartX, r.StartY, r.Width, r.Height, r.ApexX, r.ApexY}) {
          lines += std::to_string(v) + ", ";
        }
        lines += std::to_string(r.Spherical) + "\r\n";
      }
      const std::string path = support::ScratchPath("steps.csv");
      support::WriteFile(path, lines);
      HWND window = support::MakeSettingsWindow("Zelvar");
      editor->LoadAnswers.push_back(path);
      ASSERT_EQ(editor->WndProc(window, host::CommandMessage, host::LoadButton, 0), 1);
      support::DestroySettingsWindow(window);
      editor->Check[CheckFollowSequence] = 1;
    }
    const std::vector<uint8_t> packed = Picture(c.Width, c.Height, 7);
    const auto want = Render(packed, c.Width, c.Height, 6, nullptr, false, pool);
    if (c.Name.rfind("random", 0) != 0 && (c.Spherical || c.RangeCheck)) {
      EXPECT_NE(want.front(), packed);
    }
    for (const bool everyRow : {false, true}) {
      if (everyRow && !c.RangeCheck) continue;
      SCOPED_TRACE(everyRow ? "every row filled" : "");
      host::Yuv422Frame yuv;
      yuv.SetLeastPooledPixels(0);
      const auto got = Render(packed, c.Width, c.Height, 6, &yuv, everyRow, pool);
      ASSERT_EQ(got.size(), want.size());
      for (size_t n = 0; n < got.size(); ++n) EXPECT_TRUE(got[n] == want[n]) << "frame " << n;
    }
  }
}

}  // namespace
