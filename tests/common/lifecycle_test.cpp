// Init and exit as the host sees them: the keyed-in steps live from a successful
// init to the exit, a second init keeps them, and a module without working memory
// still answers every callback without touching a frame or a step.
#include "tests/common/HostProbe.h"

namespace {

using probe::Step;

const Step StepA = {3, 10, 20, 100, 80, 5, -5, 1};
const Step StepB = {7, 12, 20, 100, 80, 5, -5, 0};

class Lifecycle : public probe::EditorTest {
 protected:
  int32_t Steps() { return probe::ShownStepCount(*editor, window); }
};

TEST_F(Lifecycle, SecondInitKeepsTheSteps) {
  probe::KeyIn(*editor, window, StepA);
  probe::KeyIn(*editor, window, StepB);
  ASSERT_EQ(Steps(), 2);
  EXPECT_EQ(editor->Init(), 1);
  EXPECT_EQ(Steps(), 2);
  EXPECT_EQ(editor->WndProc(window, probe::Command, probe::UndoButton, 0), 1);
  EXPECT_EQ(Steps(), 1);
}

TEST_F(Lifecycle, InitAfterExitStartsWithAnEmptyTable) {
  probe::KeyIn(*editor, window, StepA);
  probe::KeyIn(*editor, window, StepB);
  ASSERT_EQ(Steps(), 2);
  EXPECT_EQ(editor->Exit(), 1);
  EXPECT_EQ(Steps(), 0);
  EXPECT_EQ(editor->Init(), 1);
  EXPECT_EQ(Steps(), 0);
  EXPECT_EQ(editor->WndProc(window, probe::Command, probe::UndoButton, 0), 0);

  // Following the (now empty) sequence renders with the live values, and the new
  // memory takes steps again.
  editor->Check[CheckFollowSequence] = 1;
  editor->CurrentFrame = 100;
  host::Frame followed = probe::Flat(160, 100, 1000);
  editor->Proc(followed);
  editor->Check[CheckFollowSequence] = 0;
  host::Frame live = probe::Flat(160, 100, 1000);
  editor->Proc(live);
  EXPECT_TRUE(probe::SameStorage(followed, live));
  EXPECT_EQ(live.At(0, 0).Y, 500);
  probe::KeyIn(*editor, window, StepA);
  EXPECT_EQ(Steps(), 1);
}

// After an exit, once or twice, the module keeps answering: every callback returns
// as before, frames pass unchanged in both modes, and the step buttons refuse.
TEST_F(Lifecycle, WithoutWorkingMemoryEverythingPassesThrough) {
  probe::KeyIn(*editor, window, StepA);
  for (int exits : {1, 2}) {
    SCOPED_TRACE(exits);
    for (int i = 0; i < exits; ++i) EXPECT_EQ(editor->Exit(), 1);

    for (int32_t rangeCheck : {1, 0}) {
      editor->Check[CheckRangeCheck] = rangeCheck;
      host::Frame frame = probe::Textured(64, 48);
      const host::Frame before = frame;
      editor->Calls.clear();
      EXPECT_EQ(editor->Proc(frame), 1);
      EXPECT_TRUE(probe::SameStorage(frame, before)) << "range check " << rangeCheck;
      EXPECT_EQ(editor->CallNames(), std::vector<std::string>{"IsEditing"});
    }

    editor->Calls.clear();
    editor->WndProc(window, probe::Command, probe::RecordButton, 0);
    EXPECT_EQ(editor->CountCalls("GetCurrentFrame"), 0);
    EXPECT_EQ(Steps(), 0);
    EXPECT_EQ(editor->WndProc(window, probe::Command, probe::UndoButton, 0), 0);

    EXPECT_EQ(editor->Init(), 1);
    probe::KeyIn(*editor, window, StepA);
    EXPECT_EQ(Steps(), 1);
  }
}

}  // namespace
