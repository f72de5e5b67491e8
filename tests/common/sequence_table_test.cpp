// Keying in and undoing steps through the settings window's buttons: the gates and
// the services they ask, the drop of a repeated step, and the full table.
#include <string>
#include <vector>

#include "tests/common/sequence_helpers.h"

namespace {

using seqtest::Line;
using seqtest::Lines;
using seqtest::RecordId;
using seqtest::Step;
using seqtest::UndoId;
using Names = std::vector<std::string>;

// Field order is frame, StartX, StartY, Width, Height, ApexX, ApexY, Spherical. Apart from the
// frame, these are also the live values the fixture starts with, as the record test below relies
// on.
const Step Defaults = {0, 0, 0, 200, 120, 0, 0, 1};

// One row sets which handles are null and what the host answers. Asked is the part of the service
// sequence reached before the command stops.
struct GateCase {
  const char* Name;
  bool NullTable;
  bool NullEdit;
  int32_t Editing;
  int32_t Saving;
  int32_t Active;
  Names Asked;  // services asked, in order
  bool Passes;
};
// GoogleTest finds this by argument lookup and prints the case name in place of the raw bytes.
void PrintTo(const GateCase& c, std::ostream* os) { *os << c.Name; }

// Must stay above GateCases: globals of one file are initialised in order of definition, and the
// rows copy this list.
const Names AllGates = {"IsEditing", "IsSaving", "IsFilterActive"};

// The three answers are judged differently: editing passes on any non-zero value, saving blocks
// only on exactly 1, and the filter passes only on exactly 1. A null handle stops the command
// before any service is asked.
const GateCase GateCases[] = {
    {"NullTable", true, false, 1, 0, 1, {}, false},
    {"NullEdit", false, true, 1, 0, 1, {}, false},
    {"NotEditing", false, false, 0, 0, 1, {"IsEditing"}, false},
    {"EditingAnyNonZero", false, false, -7, 0, 1, AllGates, true},
    {"SavingOne", false, false, 1, 1, 1, {"IsEditing", "IsSaving"}, false},
    {"SavingTwoPasses", false, false, 1, 2, 1, AllGates, true},
    {"SavingMinusOnePasses", false, false, 1, -1, 1, AllGates, true},
    {"FilterOff", false, false, 1, 0, 0, AllGates, false},
    {"FilterActiveTwo", false, false, 1, 0, 2, AllGates, false},
    {"FilterActiveMinusOne", false, false, 1, 0, -1, AllGates, false},
    {"AllPass", false, false, 1, 0, 1, AllGates, true},
};

class SequenceGates : public seqtest::SequenceTest, public ::testing::WithParamInterface<GateCase> {
 protected:
  // Sends one button command with the case's record and handle.
  int32_t Send(uint32_t id) {
    const GateCase& c = GetParam();
    editor->Editing = c.Editing;
    editor->Saving = c.Saving;
    editor->FilterActive = c.Active;
    editor->Calls.clear();
    // Calls the window procedure with explicit handles, since Press has no way to pass a null one.
    const int32_t result = editor->Live.WndProc(window, seqtest::CommandMessage, id, 0,
                                                c.NullEdit ? nullptr : editor->Edit(),
                                                c.NullTable ? nullptr : &editor->Live);
    // Copied before the checks that follow, because Count and Saved press buttons themselves and
    // would add calls to the log.
    asked = editor->CallNames();
    calls = editor->Calls;
    // Puts back answers that pass, so that a failing case does not also block the presses Count
    // and Saved make afterwards.
    editor->Editing = 1;
    editor->Saving = 0;
    editor->FilterActive = 1;
    return result;
  }
  Names asked;
  std::vector<host::ServiceCall> calls;
};

TEST_P(SequenceGates, RecordAsksInOrderAndStopsAtTheFirstFailingGate) {
  const GateCase& c = GetParam();
  editor->CurrentFrame = 12;
  Send(RecordId);
  Names expected = c.Asked;
  if (c.Passes) expected.push_back("GetCurrentFrame");
  EXPECT_EQ(asked, expected);
  EXPECT_EQ(Count(), c.Passes ? 1 : 0);
  if (c.Passes) {
    // Each service gets the edit handle, but the filter check gets the live record.
    const intptr_t edit = reinterpret_cast<intptr_t>(editor->Edit());
    for (const host::ServiceCall& call : calls) {
      const intptr_t expectedArg =
          call.Name == "IsFilterActive" ? reinterpret_cast<intptr_t>(&editor->Live) : edit;
      EXPECT_EQ(call.Args, std::vector<intptr_t>{expectedArg}) << call.Name;
    }
    // No trackbar was touched, so only the frame, 12, comes from this test.
    EXPECT_EQ(Saved(), Line({12, 0, 0, 200, 120, 0, 0, 1}));
  }
}

TEST_P(SequenceGates, UndoAsksInOrderAndStopsAtTheFirstFailingGate) {
  const GateCase& c = GetParam();
  // Keyed in while the gates still pass, so the undo has a step to remove and its result, 1 or 0,
  // depends on the gates alone.
  Record(Defaults);
  ASSERT_EQ(Count(), 1);
  EXPECT_EQ(Send(UndoId), c.Passes ? 1 : 0);
  EXPECT_EQ(asked, c.Asked);
  EXPECT_EQ(Count(), c.Passes ? 0 : 1);
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Table, SequenceGates, ::testing::ValuesIn(GateCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// A press is either a step keyed in with these values, or an undo.
struct Action {
  bool Undo;
  Step Values;
  int32_t OtherChecks;  // RangeCheck, AutoMotion and FollowSequence all set to this
};
Action Key(const Step& s, int32_t otherChecks = 0) { return {false, s, otherChecks}; }
const Action Undo = {true, {}, 0};

struct RepeatCase {
  const char* Name;
  std::vector<Action> Presses;
  std::vector<Step> Table;
};
void PrintTo(const RepeatCase& c, std::ostream* os) { *os << c.Name; }

// The three steps below each differ from this one in a single field: StartX, the frame and
// Spherical.
const Step A = {3, 10, 20, 200, 120, 5, -5, 1};
const Step B = {3, 11, 20, 200, 120, 5, -5, 1};
const Step ALater = {4, 10, 20, 200, 120, 5, -5, 1};
const Step AFlat = {3, 10, 20, 200, 120, 5, -5, 0};

// A step is dropped only when it equals the current last one. In UndoThenRepeatOfTheNewLast, A and
// B are stored, the undo leaves A, and the second A then matches it, so one step remains.
const RepeatCase RepeatCases[] = {
    {"DefaultsAtFrameZero", {Key(Defaults)}, {Defaults}},
    {"SecondPressDropped", {Key(Defaults), Key(Defaults)}, {Defaults}},
    {"LaterFrameStored", {Key(A), Key(ALater)}, {A, ALater}},
    {"SphericalAloneDiffers", {Key(A), Key(AFlat)}, {A, AFlat}},
    {"OtherCheckboxesAreNotPartOfAStep", {Key(A, 0), Key(A, 1)}, {A}},
    {"OnlyTheDirectNeighbourCounts", {Key(A), Key(B), Key(A)}, {A, B, A}},
    {"RepeatAfterAnotherStep", {Key(A), Key(B), Key(B)}, {A, B}},
    {"UndoThenRecordAgain", {Key(A), Key(B), Undo, Key(B)}, {A, B}},
    {"UndoThenRepeatOfTheNewLast", {Key(A), Key(B), Undo, Key(A)}, {A}},
    {"UndoDownToEmpty", {Key(A), Key(B), Undo, Undo, Undo}, {}},
    {"RecordAfterEmptied", {Key(A), Undo, Key(A)}, {A}},
};

class SequenceRepeats : public seqtest::SequenceTest,
                        public ::testing::WithParamInterface<RepeatCase> {};

TEST_P(SequenceRepeats, TableAfterThePresses) {
  for (const Action& press : GetParam().Presses) {
    if (press.Undo) {
      Press(UndoId);
      continue;
    }
    // Index 1 is left out because it is Spherical, which belongs to the step and is set by Record.
    editor->Check[0] = editor->Check[2] = editor->Check[3] = press.OtherChecks;
    Record(press.Values);
  }
  editor->Check[3] = 0;
  EXPECT_EQ(Count(), static_cast<int>(GetParam().Table.size()));
  EXPECT_EQ(Saved(), Lines(GetParam().Table));
}

INSTANTIATE_TEST_SUITE_P(Table, SequenceRepeats, ::testing::ValuesIn(RepeatCases),
                         [](const auto& info) { return std::string(info.param.Name); });

using SequenceTable = seqtest::SequenceTest;

// Values are kept as the host gives them, with no range check.
TEST_F(SequenceTable, KeepsValuesOutsideTheTrackbarRanges) {
  // The lowest int32_t is written as a subtraction because 2147483648 does not fit an int.
  // Spherical stays 7 and is not reduced to 1.
  const Step wide = {-2147483647 - 1, -1, 100000, 0, -30, 2147483647, -1000, 7};
  Record(wide);
  EXPECT_EQ(Saved(), Line(wide));
}

TEST_F(SequenceTable, UndoOnAnEmptyTableReturnsZero) {
  editor->Calls.clear();
  EXPECT_EQ(Press(UndoId), 0);
  EXPECT_EQ(editor->CallNames(), AllGates);
  // Reads the title directly, so the undo itself must have left it showing 0; Count would press
  // another button first.
  EXPECT_EQ(TitleCount(), 0);
}

// A full table refuses without asking for the frame; an undo makes room again.
TEST_F(SequenceTable, FullTableRefusesWithoutAskingTheFrame) {
  std::string file;
  // Frames 0 to 9999 make each line different, and loading them avoids ten thousand presses.
  for (int i = 0; i < 10000; ++i) file += Line({i, 0, 0, 200, 120, 0, 0, 1});
  LoadBytes(file);
  ASSERT_EQ(TitleCount(), 10000);

  editor->Calls.clear();
  // Differs from the last loaded step, so the refusal cannot be mistaken for the drop of a repeat.
  Record({99999, 1, 1, 100, 100, 1, 1, 1});
  EXPECT_EQ(editor->CallNames(), AllGates) << "the frame must not be asked";
  EXPECT_EQ(TitleCount(), 10000);

  EXPECT_EQ(Press(UndoId), 1);
  EXPECT_EQ(TitleCount(), 9999);
  const Step last = {99999, 1, 1, 100, 100, 1, 1, 1};
  editor->Calls.clear();
  Record(last);
  EXPECT_EQ(editor->CountCalls("GetCurrentFrame"), 1);
  EXPECT_EQ(TitleCount(), 10000);
  // Cuts the line for frame 9999, which the undo removed, and appends the new step in its place.
  const std::string expected =
      file.substr(0, file.size() - Line({9999, 0, 0, 200, 120, 0, 0, 1}).size()) + Line(last);
  // Compared as a bool so that a failure does not print two texts of 440,000 bytes (10000 lines of
  // 44).
  EXPECT_TRUE(Saved() == expected);
}

// Steps loaded from a file are not compared; a new step is compared with the last.
TEST_F(SequenceTable, LoadedEqualNeighboursStayAndTheLastIsCompared) {
  const Step s = {5, 1, 2, 100, 50, 3, 4, 1};
  LoadBytes(Line(s) + Line(s));
  EXPECT_EQ(TitleCount(), 2);
  Record(s);
  EXPECT_EQ(TitleCount(), 2);
  // Only the frame differs from the last step, 6 against 5, and that is enough for it to be
  // stored.
  Record({6, 1, 2, 100, 50, 3, 4, 1});
  EXPECT_EQ(TitleCount(), 3);
}

TEST_F(SequenceTable, StepsAreGoneAfterExitAndInit) {
  Record(A);
  Record(B);
  ASSERT_EQ(Count(), 2);
  editor->Exit();
  editor->Init();
  // Count makes the module rewrite the title first, as the window outlives the exit and may still
  // show 2.
  EXPECT_EQ(Count(), 0);
  EXPECT_EQ(Saved(), "");
}

}  // namespace
