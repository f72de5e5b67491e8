// Frames that follow the keyed-in sequence: among the steps at or before the frame
// the host reports, the last one in table order supplies all seven values, while the
// range check and the follow switch stay live. A followed frame must look exactly
// like the frame drawn with that step's values on the trackbars.
#include "tests/common/HostProbe.h"

namespace {

using probe::Step;

constexpr int32_t Decoy = 15;  // a frame number in every other field of the frame record

const Step LiveValues = {0, 0, 0, 56, 36, 0, 0, 0};
const Step A = {10, 4, 2, 40, 30, 20, -10, 1};
const Step B = {30, 12, 6, 48, 34, -40, 30, 1};
const Step C = {20, 20, 4, 44, 32, 60, 50, 1};

class Follow : public probe::EditorTest {
 protected:
  void SetUp() override {
    probe::EditorTest::SetUp();
    if (HasFatalFailure()) return;
    probe::SetLive(*editor, LiveValues);
    editor->Check[CheckFollowSequence] = 1;
  }

  // The frame as the module draws it at `current`, with a decoy frame number in
  // every host field of the frame record.
  host::Frame Render(int32_t current) {
    host::Frame frame = probe::Textured(96, 48);
    FrameProcInfo info = editor->InfoFor(frame);
    for (int32_t& field : info.HostFields) field = Decoy;
    for (int32_t& field : info.MoreFields) field = Decoy;
    editor->CurrentFrame = current;
    EXPECT_EQ(editor->Proc(&info), 1);
    EXPECT_TRUE(host::GuardsIntact(frame));
    return frame;
  }

  // The frame with the step's values live and the sequence not followed.
  host::Frame Reference(const Step& s) {
    probe::SetLive(*editor, s);
    editor->Check[CheckFollowSequence] = 0;
    host::Frame frame = Render(0);
    editor->Check[CheckFollowSequence] = 1;
    probe::SetLive(*editor, LiveValues);
    return frame;
  }
};

TEST_F(Follow, LastStepInTableOrderAtOrBeforeTheFrame) {
  for (int32_t rangeCheck : {1, 0}) {
    editor->Check[CheckRangeCheck] = rangeCheck;
    EXPECT_TRUE(probe::SameStorage(Render(50), Reference(LiveValues))) << "empty table";
  }
  probe::KeyIn(*editor, window, A);
  probe::KeyIn(*editor, window, B);
  probe::KeyIn(*editor, window, C);
  ASSERT_EQ(probe::ShownStepCount(*editor, window), 3);

  const struct {
    int32_t Frame;
    const Step* Wins;
  } cases[] = {{0, &LiveValues}, {9, &LiveValues}, {10, &A}, {19, &A},     {20, &C},
               {29, &C},         {30, &C},         {31, &C}, {100000, &C}, {-1, &LiveValues}};
  for (int32_t rangeCheck : {1, 0}) {
    editor->Check[CheckRangeCheck] = rangeCheck;
    const host::Frame live = Reference(LiveValues);
    const host::Frame a = Reference(A);
    const host::Frame b = Reference(B);
    const host::Frame c = Reference(C);
    // Each step draws a frame of its own, so the comparisons below tell them apart.
    ASSERT_FALSE(probe::SameStorage(live, a) || probe::SameStorage(live, b) ||
                 probe::SameStorage(live, c) || probe::SameStorage(a, b) ||
                 probe::SameStorage(a, c) || probe::SameStorage(b, c));
    for (const auto& k : cases) {
      SCOPED_TRACE(::testing::Message() << "range check " << rangeCheck << ", frame " << k.Frame);
      editor->Calls.clear();
      const host::Frame followed = Render(k.Frame);
      EXPECT_EQ(editor->CountCalls("GetCurrentFrame"), 1);
      const host::Frame& want = k.Wins == &A ? a : k.Wins == &C ? c : live;
      EXPECT_TRUE(probe::SameStorage(followed, want));
    }
  }
}

// "Spherical" comes from the step too, in either direction; the trackbars and the
// checkbox on screen do not matter.
TEST_F(Follow, SphericalComesFromTheStep) {
  editor->Check[CheckRangeCheck] = 0;
  for (int32_t stepSpherical : {1, 0}) {
    SCOPED_TRACE(stepSpherical);
    const Step step = {0, 10, 5, 60, 36, 30, 20, stepSpherical};
    Step other = step;
    other.Spherical = 1 - stepSpherical;
    editor->WndProc(window, probe::Command, probe::UndoButton, 0);
    probe::KeyIn(*editor, window, step);
    ASSERT_EQ(probe::ShownStepCount(*editor, window), 1);
    editor->Check[CheckSpherical] = other.Spherical;
    const host::Frame followed = Render(0);
    EXPECT_TRUE(probe::SameStorage(followed, Reference(step)));
    EXPECT_FALSE(probe::SameStorage(followed, Reference(other)));
    editor->Check[CheckSpherical] = LiveValues.Spherical;
  }
}

// Loaded steps follow the same rule, in file order, even when their frames fall.
TEST_F(Follow, LoadedStepsInFileOrder) {
  const Step x = {40, 30, 10, 50, 30, 0, 0, 0};
  const Step y = {5, 8, 12, 40, 30, -90, 90, 1};
  const Step z = {25, 16, 0, 60, 40, 45, -45, 1};
  probe::LoadSteps(*editor, window, {x, y, z});
  ASSERT_EQ(probe::ShownStepCount(*editor, window), 3);
  const struct {
    int32_t Frame;
    const Step& Wins;
  } cases[] = {{4, LiveValues}, {5, y}, {24, y}, {25, z}, {39, z}, {40, z}, {1000, z}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Frame);
    EXPECT_TRUE(probe::SameStorage(Render(k.Frame), Reference(k.Wins)));
  }
  EXPECT_FALSE(probe::SameStorage(Reference(x), Reference(z)));
}

}  // namespace
