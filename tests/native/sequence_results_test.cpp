// What the key-in operations return, which the window procedure does not pass on,
// and the number parser on its own.
#include <string>
#include <vector>

#include "platform/standin/Standin.h"
#include "sequence/Sequence.h"
#include "tests/common/sequence_helpers.h"

namespace {

using seqtest::Line;
using seqtest::Step;

// The wrappers call the operations directly, with the editor's current live and edit handles, so
// that the results themselves can be checked.
class SequenceResults : public seqtest::SequenceTest {
 protected:
  int32_t RecordNow() { return RecordStep(&editor->Live, editor->Edit()); }
  int32_t UndoNow() { return UndoStep(&editor->Live, editor->Edit()); }
  int32_t LoadNow() { return LoadSequence(&editor->Live, editor->Edit()); }
  int32_t SaveNow() { return SaveSequence(&editor->Live, editor->Edit()); }
};

TEST_F(SequenceResults, RecordAndUndo) {
  EXPECT_EQ(UndoNow(), 0);
  EXPECT_EQ(RecordNow(), 1);
  EXPECT_EQ(RecordCount, 1);
  EXPECT_EQ(RecordNow(), 1) << "a dropped repeat still counts as taken";
  EXPECT_EQ(RecordCount, 1);
  // Saving set to 1 refuses both recording and undoing. The value 2 below lets both through,
  // though LoadAndSave shows that it refuses loading and saving.
  editor->Saving = 1;
  EXPECT_EQ(RecordNow(), 0);
  EXPECT_EQ(UndoNow(), 0);
  editor->Saving = 2;
  // A new frame makes this a new step; at the old frame it would be an unchanged repeat and the
  // count would stay at 1.
  editor->CurrentFrame = 1;
  EXPECT_EQ(RecordNow(), 1);
  EXPECT_EQ(RecordCount, 2);
  EXPECT_EQ(UndoNow(), 1);
  EXPECT_EQ(UndoNow(), 1);
  // Two steps were recorded and two undone, so the third undo finds an empty table and returns 0.
  EXPECT_EQ(UndoNow(), 0);
  EXPECT_EQ(RecordCount, 0);
}

TEST_F(SequenceResults, FullTableRefusesRecording) {
  std::string file;
  for (int i = 0; i < 10000; ++i) file += Line({i, 0, 0, 200, 120, 0, 0, 1});
  LoadBytes(file);
  ASSERT_EQ(RecordCount, 10000);
  // A frame not in the table, so the 0 below comes from the table being full and not from a
  // repeat.
  editor->CurrentFrame = 123456;
  EXPECT_EQ(RecordNow(), 0);
  EXPECT_EQ(RecordCount, 10000);
  // The last record still holds its own frame, so the refused step did not overwrite it.
  EXPECT_EQ(SequenceStorage[9999].Frame, 9999);
}

// The record is written past the table and the count raised only for a new step.
TEST_F(SequenceResults, RecordWritesTheStepBeforeCounting) {
  editor->CurrentFrame = 4;
  editor->Track[0] = 17;
  ASSERT_EQ(RecordNow(), 1);
  // The same step again: it returns 1, but the count checked next stays at 1.
  ASSERT_EQ(RecordNow(), 1);
  EXPECT_EQ(RecordCount, 1);
  const SequenceRecord& r = SequenceStorage[0];
  EXPECT_EQ(r.Frame, 4);
  EXPECT_EQ(r.StartX, 17);
  EXPECT_EQ(r.Width, 200);
  EXPECT_EQ(r.Spherical, 1);
}

// With no working memory nothing is recorded, undone, loaded or saved, and neither
// the frame nor a dialog is asked for.
TEST_F(SequenceResults, FailedAllocationRefusesEverything) {
  // Fails the first, second and third allocation in turn. The editor is shut down first and the
  // failure set before Init, so that it strikes during that Init; in each case the storage pointer
  // must end up null.
  for (int failing = 1; failing <= 3; ++failing) {
    editor->Exit();
    Standin::FailAllocation(failing);
    editor->Init();
    ASSERT_EQ(SequenceStorage, nullptr) << failing;
    editor->Calls.clear();
    // Answers are queued so that an operation which did open a dialog would get a usable path and
    // be noticed by the checks below.
    editor->LoadAnswers.push_back(Fresh("none.csv"));
    editor->SaveAnswers.push_back(Fresh("none.csv"));
    EXPECT_EQ(RecordNow(), 0);
    EXPECT_EQ(UndoNow(), 0);
    EXPECT_EQ(LoadNow(), 0);
    EXPECT_EQ(SaveNow(), 0);
    EXPECT_EQ(editor->CountCalls("GetCurrentFrame"), 0);
    EXPECT_EQ(editor->CountCalls("GetFileInfo"), 0);
    EXPECT_EQ(editor->CountCalls("AskLoadFileName") + editor->CountCalls("AskSaveFileName"), 0);
    // One call from each of the four operations, counted since Calls was cleared above.
    EXPECT_EQ(editor->CountCalls("IsSaving"), 4) << "the gates before the storage test still run";
    EXPECT_FALSE(support::FileExists(Fresh("none.csv")));
    // The queued answers were not used, so they are removed before the next pass.
    editor->LoadAnswers.clear();
    editor->SaveAnswers.clear();
  }
}

TEST_F(SequenceResults, LoadAndSave) {
  const std::string path = Fresh("results.csv");
  // No answer is queued yet, which the dialog reports as a cancel.
  EXPECT_EQ(LoadNow(), 0) << "cancelled";
  EXPECT_EQ(SaveNow(), 0) << "cancelled";
  editor->SaveAnswers.push_back(path);
  EXPECT_EQ(SaveNow(), 1) << "an empty table";
  editor->LoadAnswers.push_back(path);
  EXPECT_EQ(LoadNow(), 1) << "a file without records";
  editor->LoadAnswers.push_back(path + ".missing");
  EXPECT_EQ(LoadNow(), 0);
  // The folder part of this path does not exist, so the file cannot be created.
  editor->SaveAnswers.push_back(path + ".missing/x.csv");
  EXPECT_EQ(SaveNow(), 0);
  editor->Saving = 2;
  // This path loaded with result 1 above, so the 0 here is due to Saving being 2.
  editor->LoadAnswers.push_back(path);
  EXPECT_EQ(LoadNow(), 0);
  EXPECT_EQ(SaveNow(), 0);
  // One message for the missing file and one for the path that cannot be written; the cancelled
  // and refused calls show none.
  EXPECT_EQ(Standin::Recorded().MessageBoxes.size(), 2u);
}

// Both operations return 1 at once while a dialog of either is open.
TEST_F(SequenceResults, DialogBusyReturnsOne) {
  std::vector<int32_t> nested;
  size_t callsBefore = 0;
  editor->DuringDialog = [&] {
    // Lets the nested calls run only once, even if the callback is entered again.
    if (!nested.empty()) return;
    callsBefore = editor->Calls.size();
    nested.push_back(LoadNow());
    nested.push_back(SaveNow());
    // Null arguments are fine here because the busy test returns before either is used.
    nested.push_back(LoadSequence(nullptr, nullptr));
  };
  // The outer load has no queued answer, so it ends as cancelled.
  EXPECT_EQ(LoadNow(), 0);
  EXPECT_EQ(nested, (std::vector<int32_t>{1, 1, 1}));
  EXPECT_EQ(editor->Calls.size(), callsBefore);
}

struct ParseCase {
  const char* Name;
  // A std::string, so that a case can carry text beyond an embedded NUL, which the parser must not
  // reach.
  std::string Line;
  std::vector<int32_t> Numbers;
};
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.Name; }

// A minus stays pending across other text until a number ends, then applies once; a minus that
// itself ends a number counts for that number, so 5-3 gives -5 and 3. Repeated minuses do not
// cancel out. Values wrap modulo 2^32: 99999999999 less 23 * 4294967296 is 1215752191. Reading
// stops once the eighth number has ended.
const ParseCase ParseCases[] = {
    {"Empty", "", {}},
    {"NoDigits", "abc,,;\r\n", {}},
    {"HandWritten", "10,5,5,100,80,-20,30,0", {10, 5, 5, 100, 80, -20, 30, 0}},
    {"Seven", "1 2 3 4 5 6 7", {1, 2, 3, 4, 5, 6, 7}},
    {"NineGiveEight", "1 2 3 4 5 6 7 8 9", {1, 2, 3, 4, 5, 6, 7, 8}},
    {"MinusBlankFive", "- 5", {-5}},
    {"TwoMinuses", "--4", {-4}},
    {"MinusAfterADigit", "12-", {-12}},
    {"MinusBetweenDigits", "5-3", {-5, 3}},
    {"PendingAcrossText", "-x y 7", {-7}},
    {"SignAppliesOnce", "- 1 2", {-1, 2}},
    {"AllOnes", "4294967295", {-1}},
    {"WrapsToZero", "4294967296", {0}},
    {"PastInt32Max", "2147483648", {-2147483647 - 1}},
    {"Int32Min", "-2147483648", {-2147483647 - 1}},
    {"Long", "99999999999", {1215752191}},
    {"LongNegative", "-4294967297", {-1}},
    {"LeadingZeros", "0000000000000000000042", {42}},
    {"EighthEndedByMinus", "1 2 3 4 5 6 7 8-", {1, 2, 3, 4, 5, 6, 7, -8}},
    {"NinthSignIgnored", "1 2 3 4 5 6 7 8 -9", {1, 2, 3, 4, 5, 6, 7, 8}},
    {"AnyNonDigitSeparates",
     "1\t2\r3\x83\x5c"
     "4.5",
     {1, 2, 3, 4, 5}},
    {"NulEndsTheText", std::string("7") + '\0' + " 8 9", {7}},
};

class SequenceParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(SequenceParse, Numbers) {
  // One slot more than the parser may fill, holding a marker that shows a write past the end.
  int32_t numbers[SequenceFields + 1];
  for (int32_t& n : numbers) n = 0x5EEDF00D;
  const int found = ParseSequenceLine(GetParam().Line.c_str(), numbers);
  // Fatal, because found bounds the range copied from the array on the next line.
  ASSERT_EQ(found, static_cast<int>(GetParam().Numbers.size()));
  EXPECT_EQ(std::vector<int32_t>(numbers, numbers + found), GetParam().Numbers);
  EXPECT_EQ(numbers[SequenceFields], 0x5EEDF00D);
}

INSTANTIATE_TEST_SUITE_P(Table, SequenceParse, ::testing::ValuesIn(ParseCases),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
