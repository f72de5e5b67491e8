// End to end through the host: steps keyed in at frames 10, 30 and 20 are saved,
// lost at exit, loaded back after a new init, and then drive the rendering.
#include <map>
#include <string>
#include <vector>

#include "tests/common/sequence_helpers.h"

namespace {

using seqtest::Lines;
using seqtest::Step;

class SequenceFlow : public seqtest::SequenceTest {
 protected:
  // A frame with a pattern under every rectangle the steps use, rendered at `frame`.
  std::vector<PixelYC> Render(int32_t frameNumber) {
    host::Frame frame(640, 360);
    frame.Fill([](int32_t x, int32_t y) {
      return PixelYC{static_cast<int16_t>((x * 13 + y * 7) % 4096),
                     static_cast<int16_t>((x * 5) % 1024 - 512),
                     static_cast<int16_t>((y * 9) % 1024 - 512)};
    });
    editor->CurrentFrame = frameNumber;
    EXPECT_EQ(editor->Proc(frame), 1);
    return frame.Storage();
  }
  // The frame as the live values of `s` render it, without the sequence.
  std::vector<PixelYC> RenderLive(const Step& s) {
    const int32_t follow = editor->Check[3];
    int32_t saved[7];
    for (int i = 0; i < 6; ++i) saved[i] = editor->Track[i];
    saved[6] = editor->Check[1];
    editor->Check[3] = 0;
    for (int i = 0; i < 6; ++i) editor->Track[i] = s[1 + i];
    editor->Check[1] = s[7];
    std::vector<PixelYC> pixels = Render(0);
    for (int i = 0; i < 6; ++i) editor->Track[i] = saved[i];
    editor->Check[1] = saved[6];
    editor->Check[3] = follow;
    return pixels;
  }
};

bool Same(const std::vector<PixelYC>& a, const std::vector<PixelYC>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].Y != b[i].Y || a[i].Cb != b[i].Cb || a[i].Cr != b[i].Cr) return false;
  }
  return true;
}

TEST_F(SequenceFlow, RecordSaveExitInitLoadFollow) {
  editor->Check[0] = 0;  // warp, not the range check
  const Step at10 = {10, 20, 30, 200, 120, 0, 0, 1};
  const Step at30 = {30, 300, 100, 240, 150, 40, -30, 1};
  const Step at20 = {20, 100, 60, 300, 200, -50, 60, 0};
  Record(at10);
  Record(at30);
  Record(at20);
  ASSERT_EQ(TitleCount(), 3);
  const std::string file = Fresh("flow.csv");
  ASSERT_EQ(SaveTo(file), Lines({at10, at30, at20}));

  editor->Exit();
  ASSERT_EQ(editor->Init(), 1);
  ASSERT_EQ(Count(), 0);
  LoadFrom(file);
  ASSERT_EQ(TitleCount(), 3);

  const Step live = {0, 400, 200, 100, 60, 10, 10, 1};
  for (int i = 0; i < 6; ++i) editor->Track[i] = live[1 + i];
  editor->Check[1] = live[7];
  editor->Check[3] = 1;

  const std::vector<PixelYC> liveFrame = RenderLive(live);
  const std::vector<PixelYC> frame10 = RenderLive(at10);
  const std::vector<PixelYC> frame20 = RenderLive(at20);
  ASSERT_FALSE(Same(liveFrame, frame10));
  ASSERT_FALSE(Same(frame10, frame20));
  ASSERT_FALSE(Same(liveFrame, frame20));

  // Of the steps at or before a frame, the last in table order applies: the step at
  // 30 stands before the one at 20, so it never wins.
  const std::map<int32_t, const std::vector<PixelYC>*> expected = {
      {0, &liveFrame}, {9, &liveFrame}, {10, &frame10},     {19, &frame10},   {20, &frame20},
      {29, &frame20},  {30, &frame20},  {100000, &frame20}, {-1, &liveFrame},
  };
  for (const auto& [frameNumber, pixels] : expected) {
    EXPECT_TRUE(Same(Render(frameNumber), *pixels)) << "frame " << frameNumber;
  }
}

}  // namespace
