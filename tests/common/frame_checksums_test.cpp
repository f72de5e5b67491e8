// Stored checksums of frames the module renders, for a handful of settings: the
// range-check view, the warp at three apex positions, the warp with Spherical off and
// frames that follow a keyed-in sequence. The other render tests compare the module
// with a transcription of ours, so a change made to both alike passes them; these
// numbers were taken once from the module and only change when what it draws does.
// Natively they check the linked module, under Wine the real Tolvane.auf.
#include <cstdint>
#include <cstdio>
#include <string>

#include "tests/common/HostProbe.h"

namespace {

using probe::Step;

// Adler-32 of the frame's image, row by row without the stride's padding, each PixelYC
// as its three components in little-endian order.
uint32_t FrameAdler(const host::Frame& frame) {
  uint32_t a = 1, b = 0;
  const auto add = [&](int16_t value) {
    const uint16_t bits = static_cast<uint16_t>(value);
    for (const uint8_t byte : {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8)}) {
      a = (a + byte) % 65521;
      b = (b + a) % 65521;
    }
  };
  for (int32_t y = 0; y < frame.Height(); ++y) {
    for (int32_t x = 0; x < frame.Width(); ++x) {
      const PixelYC& p = frame.At(x, y);
      add(p.Y);
      add(p.Cb);
      add(p.Cr);
    }
  }
  return b << 16 | a;
}

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(value));
  return text;
}

constexpr int32_t FrameWidth = 320;
constexpr int32_t FrameHeight = 200;

// Keyed in for the sequence cases: the first from frame 10 on, the second from 20 on.
const Step Keyed[] = {{10, 24, 16, 160, 100, -45, 20, 1}, {20, 96, 60, 200, 120, 70, -35, 1}};

struct ChecksumCase {
  const char* Name;
  Step Live;  // the trackbars and Spherical; Frame is the current frame
  bool RangeCheck;
  bool FollowSequence;
  uint32_t Adler;
};

const ChecksumCase Cases[] = {
    {"RangeCheck", {0, 40, 30, 200, 120, 0, 0, 1}, true, false, 0x25c85138},
    {"WarpApexCentred", {0, 40, 30, 200, 120, 0, 0, 1}, false, false, 0xca112720},
    {"WarpApexUpLeft", {0, 40, 30, 200, 120, -60, 25, 1}, false, false, 0x0b304e0b},
    {"WarpApexAtTheEdges", {0, 40, 30, 200, 120, 90, -90, 1}, false, false, 0x212825d4},
    {"SphericalOff", {0, 40, 30, 200, 120, 30, 30, 0}, false, false, 0xc08bd668},
    {"SequenceFirstStep", {15, 0, 0, 56, 36, 0, 0, 1}, false, true, 0x185c316b},
    {"SequenceSecondStep", {25, 0, 0, 56, 36, 0, 0, 1}, false, true, 0x92db7f81},
    {"SequenceRangeCheck", {25, 0, 0, 56, 36, 0, 0, 1}, true, true, 0x425045d8},
};

void PrintTo(const ChecksumCase& c, std::ostream* os) { *os << c.Name; }

class FrameChecksum : public probe::EditorTest,
                      public ::testing::WithParamInterface<ChecksumCase> {};

TEST_P(FrameChecksum, MatchesTheStoredOne) {
  const ChecksumCase& c = GetParam();
  for (const Step& step : Keyed) probe::KeyIn(*editor, window, step);
  ASSERT_EQ(probe::ShownStepCount(*editor, window), 2);
  probe::SetLive(*editor, c.Live);
  editor->CurrentFrame = c.Live.Frame;
  editor->Check[CheckRangeCheck] = c.RangeCheck ? 1 : 0;
  editor->Check[CheckFollowSequence] = c.FollowSequence ? 1 : 0;
  host::Frame frame = probe::Textured(FrameWidth, FrameHeight);
  const uint32_t before = FrameAdler(frame);
  ASSERT_EQ(editor->Proc(frame), 1);
  EXPECT_TRUE(host::GuardsIntact(frame));
  const uint32_t after = FrameAdler(frame);
  EXPECT_NE(after, before) << "the module left the frame as it was";
  EXPECT_EQ(Hex(after), Hex(c.Adler));
}

INSTANTIATE_TEST_SUITE_P(Settings, FrameChecksum, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
