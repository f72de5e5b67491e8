// The sequence file through the Load and Save buttons: the gates, the dialogs and
// what they are shown, the line format, the tolerant reader, and the messages.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/sequence_helpers.h"
#include "tests/support/TestPlatform.h"

namespace {

using seqtest::Expand;
using seqtest::Line;
using seqtest::Lines;
using seqtest::LoadId;
using seqtest::SaveId;
using seqtest::Step;
using Names = std::vector<std::string>;

// After its first number this step holds the trackbar defaults 0, 0, 200, 120, 0, 0, then a 1.
const Step Defaults = {0, 0, 0, 200, 120, 0, 0, 1};
// Differs from Defaults in each number but the last, so swapped or mixed-up steps show in the
// saved text.
const Step Other = {120, 500, 40, 600, 250, -90, 90, 1};

// Ties a button's command id to the dialog service it has to reach. Tests use the id to pick the
// matching answer queue.
struct Operation {
  const char* Name;
  uint32_t Id;
  const char* Dialog;
};
void PrintTo(const Operation& c, std::ostream* os) { *os << c.Name; }
const Operation Load = {"Load", LoadId, "AskLoadFileName"};
const Operation Save = {"Save", SaveId, "AskSaveFileName"};

using SequenceFile = seqtest::SequenceTest;

// ---- The common start -------------------------------------------------------------

struct StartCase {
  const char* Name;
  bool NullTable;
  bool NullEdit;
  // Any nonzero value passes this gate, as the 5 in AllPass shows.
  int32_t Editing;
  // Any nonzero value refuses, 2 and -1 included, so a test for exactly 1 would not do.
  int32_t Saving;
  // Not a gate: with 0 here the call still reaches its dialog.
  int32_t Active;
  bool ReachesDialog;
  Names Asked;  // before the dialog, in order
};
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.Name; }

// In a refused row the last name in Asked is the gate that failed. The null rows list nothing,
// because both pointers are checked before a service is asked.
const StartCase StartCases[] = {
    {"NullTable", true, false, 1, 0, 1, false, {}},
    {"NullEdit", false, true, 1, 0, 1, false, {}},
    {"NotEditing", false, false, 0, 0, 1, false, {"IsEditing"}},
    {"SavingOne", false, false, 1, 1, 1, false, {"IsEditing", "IsSaving"}},
    {"SavingTwo", false, false, 1, 2, 1, false, {"IsEditing", "IsSaving"}},
    {"SavingMinusOne", false, false, 1, -1, 1, false, {"IsEditing", "IsSaving"}},
    {"FilterOffStillWorks", false, false, 1, 0, 0, true, {"IsEditing", "IsSaving", "GetFileInfo"}},
    {"AllPass", false, false, 5, 0, 1, true, {"IsEditing", "IsSaving", "GetFileInfo"}},
};

class SequenceFileStart : public seqtest::SequenceTest,
                          public ::testing::WithParamInterface<std::tuple<Operation, StartCase>> {};

// A refused call asks nothing after the failing gate, opens no dialog, touches no
// file and keeps the table; a call that passes goes on to work with the file.
TEST_P(SequenceFileStart, GatesInOrder) {
  const auto& [op, c] = GetParam();
  Record(Defaults);
  // Two steps in the table against one in the file, so the final count tells whether a load took
  // place.
  Record(Other);
  const std::string target = Fresh("target.csv");
  // The file's own step matches neither recorded one, so its text shows whether a save wrote over
  // it.
  support::WriteFile(target, Line({7, 7, 7, 100, 100, 7, 7, 0}));
  editor->Editing = c.Editing;
  editor->Saving = c.Saving;
  editor->FilterActive = c.Active;
  editor->VideoPath = "C:\\v\\clip.avi";
  (op.Id == LoadId ? editor->LoadAnswers : editor->SaveAnswers).push_back(target);
  // Clears what recording the steps left in the log, so that the comparison below sees this
  // message alone.
  editor->Calls.clear();
  support::MessageCapture messages;
  // Goes straight to the window procedure, because the null cases have to replace the edit handle
  // or the table argument.
  editor->Live.WndProc(window, seqtest::CommandMessage, op.Id, 0,
                       c.NullEdit ? nullptr : editor->Edit(),
                       c.NullTable ? nullptr : &editor->Live);
  // The whole call list is compared, so a wrong order, an extra question or a service call after
  // the dialog fails too.
  Names expected = c.Asked;
  if (c.ReachesDialog) expected.push_back(op.Dialog);
  EXPECT_EQ(editor->CallNames(), expected);
  EXPECT_TRUE(messages.Take().empty());
  // Puts the gates back to passing values before the table is counted.
  editor->Editing = 1;
  editor->Saving = 0;
  editor->FilterActive = 1;

  const bool loaded = c.ReachesDialog && op.Id == LoadId;
  const bool saved = c.ReachesDialog && op.Id == SaveId;
  // Only a save that passes the gates may change the file; a load, or a refused save, leaves its
  // bytes alone.
  EXPECT_EQ(support::ReadFile(target),
            saved ? Lines({Defaults, Other}) : Line({7, 7, 7, 100, 100, 7, 7, 0}));
  EXPECT_EQ(Count(), loaded ? 1 : 2);
}

INSTANTIATE_TEST_SUITE_P(Table, SequenceFileStart,
                         ::testing::Combine(::testing::Values(Load, Save),
                                            ::testing::ValuesIn(StartCases)),
                         [](const auto& info) {
                           // Test names are made of letters and digits, so the two parts are
                           // joined without a separator, as in LoadNullTable.
                           return std::string(std::get<0>(info.param).Name) +
                                  std::get<1>(info.param).Name;
                         });

// A cancelled dialog ends the call: no file, no message, the table as it was.
TEST_F(SequenceFile, CancelledDialogsChangeNothing) {
  Record(Defaults);
  support::MessageCapture messages;
  // An empty optional makes the dialog report a cancel.
  editor->LoadAnswers.push_back(std::nullopt);
  Press(LoadId);
  editor->SaveAnswers.push_back(std::nullopt);
  Press(SaveId);
  // Both dialogs must have opened; otherwise a press refused at a gate would pass this test as
  // well.
  EXPECT_EQ(editor->CountCalls("AskLoadFileName"), 1);
  EXPECT_EQ(editor->CountCalls("AskSaveFileName"), 1);
  EXPECT_TRUE(messages.Take().empty());
  EXPECT_EQ(Count(), 1);
}

// A second load or save from inside the dialog of the first asks no service at all.
TEST_F(SequenceFile, NoSecondDialogWhileOneIsOpen) {
  Record(Defaults);
  const std::string target = Fresh("busy.csv");
  size_t callsBefore = 0;
  size_t callsAfter = 0;
  bool nestedDone = false;
  // Runs while the outer dialog is open, so the two presses in it arrive as nested calls.
  editor->DuringDialog = [&] {
    // If the guard failed, a nested press would open a dialog and come back here; the flag ends
    // that recursion.
    if (nestedDone) return;
    nestedDone = true;
    callsBefore = editor->Calls.size();
    // Real answers are queued, so a nested save that did get through would create the target and
    // be noticed.
    editor->LoadAnswers.push_back(target);
    editor->SaveAnswers.push_back(target);
    Press(LoadId);
    Press(SaveId);
    callsAfter = editor->Calls.size();
    // Unused answers must not stay queued for the save at the end of the test.
    editor->LoadAnswers.clear();
    editor->SaveAnswers.clear();
  };
  editor->SaveAnswers.push_back(std::nullopt);
  Press(SaveId);
  // Shows that the callback ran; otherwise both counters would be 0 and the next comparison would
  // prove nothing.
  EXPECT_GT(callsBefore, 0u);
  EXPECT_EQ(callsAfter, callsBefore);
  EXPECT_FALSE(support::FileExists(target));
  EXPECT_EQ(Count(), 1);

  // The guard is down again once the dialog has returned.
  EXPECT_EQ(SaveTo(target), Line(Defaults));
}

// ---- What the dialogs are given ---------------------------------------------------

// The record handed to GetFileInfo arrives zeroed, as checked by this service.
int32_t TV_CDECL CheckedFileInfo(EditHandle, SourceFileInfo* info) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(info);
  bool zero = true;
  for (size_t i = 0; i < 256; ++i) zero = zero && bytes[i] == 0;
  EXPECT_TRUE(zero) << "the file information record is not zeroed";
  // This function takes the place of the host's service, so it has to log the call itself for
  // CountCalls to find it.
  host::Host::Current()->Calls.push_back({"GetFileInfo", {}});
  info->Path = "C:\\v\\clip.avi";
  return 1;
}

// Presses both buttons, since each operation has to hand over a zeroed record. The dialogs'
// default names then show that the path set by the replaced service was used.
TEST_F(SequenceFile, FileInfoRecordIsZeroed) {
  editor->Services.GetFileInfo = CheckedFileInfo;
  Press(LoadId);
  Press(SaveId);
  EXPECT_EQ(editor->CountCalls("GetFileInfo"), 2);
  EXPECT_EQ(editor->DialogDefaults, Names(2, "C:\\v\\clip_Qrnsequence.csv"));
}

struct DefaultNameCase {
  const char* Name;
  // No value means that the host has no path for the video, which differs from an empty path: the
  // first offers an empty name, the second the bare suffix.
  std::optional<std::string> Video;
  std::string Offered;
};
void PrintTo(const DefaultNameCase& c, std::ostream* os) { *os << c.Name; }

// The second byte equals a backslash, so a scan byte by byte would take the middle of this
// character for a folder separator.
const std::string So = cp932::KanaSo;     // 0x83 0x5C
// Same trail byte, used after a dot: a bytewise scan would see a folder there and keep the
// extension.
const std::string Hyo = cp932::KanjiHyo;  // 0x95 0x5C
const std::string Douga = cp932::KanjiDouga;
// 3 + 240 = 243 bytes. The suffix _Qrnsequence.csv adds 16, which makes 259 and leaves one byte of
// a 260-byte buffer for the closing NUL.
const std::string Stem243 = "C:\\" + std::string(240, 'a');

// The part from the last dot on is replaced, unless the dot belongs to a folder or a blank follows
// it. A name that does not fit is offered as empty, not cut short: one more letter than Stem243
// gives 260 bytes without the NUL.
const DefaultNameCase DefaultNameCases[] = {
    {"Plain", "D:\\movie\\clip.avi", "D:\\movie\\clip_Qrnsequence.csv"},
    {"OnlyTheLastExtension", "C:\\v\\a.b.avi", "C:\\v\\a.b_Qrnsequence.csv"},
    {"DotInAFolderOnly", "C:\\v.d\\clip", "C:\\v.d\\clip_Qrnsequence.csv"},
    {"BlankAfterTheDot", "C:\\v\\clip. avi", "C:\\v\\clip. avi_Qrnsequence.csv"},
    {"NoFolder", "clip.avi", "clip_Qrnsequence.csv"},
    {"EmptyPath", "", "_Qrnsequence.csv"},
    {"TrailByteBeforeTheDot", "C:\\v\\" + So + ".avi", "C:\\v\\" + So + "_Qrnsequence.csv"},
    {"TrailByteInTheExtension", "C:\\v\\clip." + Hyo, "C:\\v\\clip_Qrnsequence.csv"},
    {"TrailByteInFolders", "C:\\" + Douga + "\\" + So + Hyo + "\\clip.avi",
     "C:\\" + Douga + "\\" + So + Hyo + "\\clip_Qrnsequence.csv"},
    {"TrailByteFolderAfterADot", "C:\\a.b" + So + "\\clip",
     "C:\\a.b" + So + "\\clip_Qrnsequence.csv"},
    {"NoPath", std::nullopt, ""},
    {"LongestThatFits", Stem243 + ".avi", Stem243 + "_Qrnsequence.csv"},
    {"OneTooLong", Stem243 + "a.avi", ""},
    {"FarTooLong", "C:\\" + std::string(3000, 'b') + ".avi", ""},
};

class SequenceDefaultName : public seqtest::SequenceTest,
                            public ::testing::WithParamInterface<DefaultNameCase> {};

// Load and save must offer the same name, so each case presses both buttons and compares both
// entries.
TEST_P(SequenceDefaultName, OfferedByBothDialogs) {
  editor->VideoPath = GetParam().Video;
  Press(LoadId);
  Press(SaveId);
  ASSERT_EQ(editor->DialogDefaults.size(), 2u);
  EXPECT_EQ(editor->DialogDefaults[0], GetParam().Offered);
  EXPECT_EQ(editor->DialogDefaults[1], GetParam().Offered);
  // Checks the table itself: an expected name above 259 bytes could not fit in the buffer.
  ASSERT_LE(GetParam().Offered.size(), 259u);
}

INSTANTIATE_TEST_SUITE_P(Table, SequenceDefaultName, ::testing::ValuesIn(DefaultNameCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// A name left over from a previous call: the next dialog gets 260 zero bytes, the
// filter pair with its closing empty string, and each operation its own buffers.
TEST_F(SequenceFile, DialogArguments) {
  // Padded to 259 bytes, the longest name that fits with its NUL, so a buffer that is not cleared
  // completely leaves nonzero bytes for the next dialog.
  const std::string longName = Fresh("x") + std::string(259 - Fresh("x").size(), 'n');
  ASSERT_EQ(longName.size(), 259u);
  editor->VideoPath = "C:\\v\\clip.avi";
  // 15 characters and a NUL, 5 characters and a NUL, then the literal's own NUL, which is the
  // empty string that ends the list.
  const char pair[] = "CSVFile (*.csv)\0*.csv\0";  // with the literal's own NUL: 23 bytes
  std::vector<std::vector<intptr_t>> args;
  std::vector<std::string> filters;
  std::vector<int> nonZero;
  // Copies the contents while the dialog is open, because the answer written afterwards changes
  // the name buffer.
  editor->DuringDialog = [&] {
    // The dialog's own call is already logged when this runs, so it is the last entry.
    const std::vector<intptr_t>& a = editor->Calls.back().Args;
    args.push_back(a);
    const char* name = reinterpret_cast<const char*>(a[0]);
    int count = 0;
    for (int i = 0; i < 260; ++i) count += name[i] != 0;
    nonZero.push_back(count);
    // The length is passed explicitly; without it the copy would end at the first NUL, inside the
    // pair.
    filters.emplace_back(reinterpret_cast<const char*>(a[1]), sizeof pair);
  };
  support::MessageCapture messages;
  // Each operation runs twice in a row, so entries 0 and 1 belong to Load, 2 and 3 to Save, and
  // the second of each pair meets the name left by the first.
  for (const Operation& op : {Load, Load, Save, Save}) {
    (op.Id == LoadId ? editor->LoadAnswers : editor->SaveAnswers).push_back(longName);
    Press(op.Id);
  }
  // Takes away whatever the calls showed; messages are not under test here.
  messages.Take();
  ASSERT_EQ(args.size(), 4u);
  EXPECT_EQ(nonZero, std::vector<int>(4, 0));
  EXPECT_EQ(filters, Names(4, std::string(pair, sizeof pair)));
  EXPECT_EQ(editor->DialogDefaults, Names(4, "C:\\v\\clip_Qrnsequence.csv"));
  // The same buffers on every call of one operation; other ones for the other.
  EXPECT_EQ(args[0][0], args[1][0]);
  EXPECT_EQ(args[2][0], args[3][0]);
  EXPECT_NE(args[0][0], args[2][0]);
  EXPECT_EQ(args[0][2], args[1][2]);
  EXPECT_NE(args[0][2], args[2][2]);
  std::remove(longName.c_str());
}

// ---- Writing ----------------------------------------------------------------------

TEST_F(SequenceFile, LineFormat) {
  Record(Defaults);
  Record(Other);
  // The minimum is written as a subtraction because 2147483648 does not fit in an int. This step
  // shows that wide numbers push the line out and are never cut.
  Record({-2147483647 - 1, 12345, -1, 1000, -100, 2147483647, -90, 100});
  Record({1, 2, 3, 4, 5, 6, 7, 8});
  // Numbers are right-aligned in 6, 4, 4, 3, 3, 3, 3 and 2 places, joined by a comma and a blank.
  // With the line break an ordinary line has 42 + 2 = 44 bytes.
  const std::string expected =
      "     0,    0,    0, 200, 120,   0,   0,  1\r\n"
      "   120,  500,   40, 600, 250, -90,  90,  1\r\n"
      "-2147483648, 12345,   -1, 1000, -100, 2147483647, -90, 100\r\n"
      "     1,    2,    3,   4,   5,   6,   7,  8\r\n";
  EXPECT_EQ(Saved(), expected);
}

// An empty table still counts as a save: the old contents go, the file itself stays, with zero
// bytes.
TEST_F(SequenceFile, EmptyTableEmptiesTheFile) {
  const std::string target = Fresh("empty.csv");
  support::WriteFile(target, "old contents\r\n");
  EXPECT_EQ(SaveTo(target), "");
  EXPECT_TRUE(support::FileExists(target));
  EXPECT_FALSE(support::FileExists(target + ".tmp"));
}

// A good save replaces a longer earlier file completely and leaves no temporary file;
// the table stays as it was.
TEST_F(SequenceFile, SaveReplacesTheEarlierFile) {
  const std::string target = Fresh("replace.csv");
  // Far longer than the one line to be written, so leftover bytes would show if the file were
  // overwritten in place without being shortened.
  support::WriteFile(target, std::string(5000, 'x'));
  Record(Defaults);
  EXPECT_EQ(SaveTo(target), Line(Defaults));
  EXPECT_FALSE(support::FileExists(target + ".tmp"));
  EXPECT_EQ(Count(), 1);
}

// ---- Reading ----------------------------------------------------------------------

struct ReadCase {
  const char* Name;
  // A string rather than a char pointer, because one case carries NUL bytes inside its text.
  std::string Bytes;
  std::vector<Step> Table;
};
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.Name; }

// Pushes a number to a chosen column. Lines are read in parts of 511 characters: after 505 blanks,
// "1234567" is split into 123456 and 7, and the first part, with a single number, is skipped.
std::string Blanks(size_t n) { return std::string(n, ' '); }

// A line, or a part of a long one, needs eight numbers to make a step; further ones are ignored. A
// minus holds until the next number in the same part, even across letters, and one right behind
// the digits negates that number: "5-3" gives -5 and 3. Numbers wrap to 32 bits: 99999999999 less
// 23 * 4294967296 is 1215752191.
const ReadCase ReadCases[] = {
    {"WrittenLine", "     0,    0,    0, 200, 120,   0,   0,  1\r\n", {Defaults}},
    {"HandWritten", "10,5,5,100,80,-20,30,0\n", {{10, 5, 5, 100, 80, -20, 30, 0}}},
    {"SevenSkippedNineGiveEight",
     "1 2 3 4 5 6 7\r\n1 2 3 4 5 6 7 8 9\r\n",
     {{1, 2, 3, 4, 5, 6, 7, 8}}},
    {"LinesWithoutDigitsSkipped",
     "a,b,,c\r\n\r\n\n-,-\r\n9;8;7;6;5;4;3;2\r\n",
     {{9, 8, 7, 6, 5, 4, 3, 2}}},
    {"EqualNeighboursKept", Line(Other) + Line(Other), {Other, Other}},
    {"FileOrderKept", Line(Other) + Line(Defaults), {Other, Defaults}},
    {"LastLineWithoutBreak",
     "1 2 3 4 5 6 7 8\r\n8 7 6 5 4 3 2 1",
     {{1, 2, 3, 4, 5, 6, 7, 8}, {8, 7, 6, 5, 4, 3, 2, 1}}},
    {"MinusSigns", "- 5, --4, 12-, 5-3, -x y 7 0 0\n", {{-5, -4, -12, -5, 3, -7, 0, 0}}},
    {"SignDoesNotCarryToTheNextLine",
     "1 2 3 4 5 6 7 -\r\n1 2 3 4 5 6 7 8\r\n",
     {{1, 2, 3, 4, 5, 6, 7, 8}}},
    {"EighthNumberEndedByAMinus", "1 2 3 4 5 6 7 8-9\n", {{1, 2, 3, 4, 5, 6, 7, -8}}},
    {"NumbersWrapInThirtyTwoBits",
     "4294967295 4294967296 2147483648 -2147483648 99999999999 -4294967297 0000000000042 2\n",
     {{-1, 0, -2147483647 - 1, -2147483647 - 1, 1215752191, -1, 42, 2}}},
    {"CarriageReturnAloneSeparatesNumbers",
     "1,2,3,4\r5,6,7,8\r9,9,9,9,9,9,9,9\r\n",
     {{1, 2, 3, 4, 5, 6, 7, 8}}},
    {"NulEndsTheLineText",
     std::string("1 2 3") + '\0' + " 4 5 6 7 8 9\n5 6 7 8 9 10 11 12" + '\0' + " junk\n",
     {{5, 6, 7, 8, 9, 10, 11, 12}}},
    {"CtrlZEndsTheFile", "1 2 3 4 5 6 7 8\x1a\r\n9 9 9 9 9 9 9 9\r\n", {{1, 2, 3, 4, 5, 6, 7, 8}}},
    {"LongLineInPartsSplitsANumber",
     Blanks(505) + "1234567 2 3 4 5 6 7 8\r\n",
     {{7, 2, 3, 4, 5, 6, 7, 8}}},
    {"LongLineGivesTwoRecords",
     "1 2 3 4 5 6 7 8" + Blanks(511 - 15) + "9 10 11 12 13 14 15 16\r\n",
     {{1, 2, 3, 4, 5, 6, 7, 8}, {9, 10, 11, 12, 13, 14, 15, 16}}},
    {"SignDoesNotCrossAPart", Blanks(510) + "-5 1 2 3 4 5 6 7\r\n", {{5, 1, 2, 3, 4, 5, 6, 7}}},
    {"EmptyFile", "", {}},
    {"NoDigits", "nothing here\r\n,,,\r\n", {}},
    {"DoubleByteTextAround",
     cp932::KanjiDouga + "1," + cp932::KanaSo + "2,3,4,5,6,7,8\r\n",
     {{1, 2, 3, 4, 5, 6, 7, 8}}},
};

class SequenceRead : public seqtest::SequenceTest,
                     public ::testing::WithParamInterface<ReadCase> {};

// The loaded table replaces the one before; it is shown through a save.
TEST_P(SequenceRead, LoadsByTheParserRules) {
  // This step must be gone after the load, even where the file gives no steps and the table ends
  // up empty.
  Record({99, 1, 1, 100, 100, 1, 1, 1});
  support::MessageCapture messages;
  LoadBytes(GetParam().Bytes);
  EXPECT_TRUE(messages.Take().empty());
  // The title's count is compared before the save, so a wrong number of steps shows apart from a
  // wrong value.
  EXPECT_EQ(TitleCount(), static_cast<int>(GetParam().Table.size()));
  EXPECT_EQ(Saved(), Lines(GetParam().Table));
}

INSTANTIATE_TEST_SUITE_P(Table, SequenceRead, ::testing::ValuesIn(ReadCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(SequenceFile, ReadingStopsAtTheTenThousandthRecord) {
  std::string file;
  // Three lines more than the limit. The index makes each line different, and with at most five
  // digits it keeps within its column, so the lines are equally long.
  for (int i = 0; i < 10003; ++i) file += Line({i, i % 7, 0, 200, 120, 0, 0, 1});
  LoadBytes(file);
  EXPECT_EQ(TitleCount(), 10000);
  // That equal length lets 10000 * 44 bytes cut out the expected text. Compared inside
  // EXPECT_TRUE, so that a failure does not print two texts of 440000 bytes.
  EXPECT_TRUE(Saved() == file.substr(0, 10000 * Line(Defaults).size()));
}

TEST_F(SequenceFile, RoundTrip) {
  // Includes values beyond the trackbar limits, such as -5 and the 32-bit extremes: neither saving
  // nor loading may clamp them.
  const std::vector<Step> steps = {Other,
                                   Defaults,
                                   {-5, 1279, 719, 40, 30, -90, 90, 0},
                                   {2147483647, -2147483647 - 1, 0, 600, 250, 90, -90, -3}};
  for (const Step& s : steps) Record(s);
  const std::string first = Fresh("first.csv");
  ASSERT_EQ(SaveTo(first), Lines(steps));
  // Exit and Init empty the table, so the steps found after the load can only come from the file.
  editor->Exit();
  editor->Init();
  ASSERT_EQ(Count(), 0);
  LoadFrom(first);
  EXPECT_EQ(TitleCount(), 4);
  EXPECT_EQ(Saved(), Lines(steps));
}

// ---- Files that cannot be opened --------------------------------------------------

TEST_F(SequenceFile, LoadMissingFileShowsTheLoadMessageAndKeepsTheTable) {
  Record(Defaults);
  Record(Other);
  const std::string missing = Fresh("missing.csv");
  support::MessageCapture messages;
  LoadFrom(missing);
  const std::vector<support::ShownMessage> shown = messages.Take();
  ASSERT_EQ(shown.size(), 1u);
  // The message text is a template into which the chosen path is put.
  EXPECT_EQ(shown[0].Text, Expand(cp932::LoadOpenFailed, missing));
  EXPECT_EQ(shown[0].Caption, cp932::MessageCaption);
  EXPECT_EQ(shown[0].Owner, window);
  EXPECT_EQ(shown[0].Type, 0u);
  EXPECT_EQ(TitleCount(), 2);
  // The count alone would miss changed steps, so the kept table is also written out and compared.
  EXPECT_EQ(Saved(), Lines({Defaults, Other}));
}

TEST_F(SequenceFile, LoadFolderShowsTheLoadMessage) {
  Record(Defaults);
  const std::string folder = Fresh("folder.csv");
  // The name exists but cannot be opened as a file, and has to lead to the same message as a
  // missing one.
  std::filesystem::create_directory(folder);
  support::MessageCapture messages;
  LoadFrom(folder);
  const std::vector<support::ShownMessage> shown = messages.Take();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].Text, Expand(cp932::LoadOpenFailed, folder));
  EXPECT_EQ(TitleCount(), 1);
}

struct UnwritableCase {
  const char* Name;
  bool Folder;  // the chosen name is a folder; otherwise its folder is missing
};
void PrintTo(const UnwritableCase& c, std::ostream* os) { *os << c.Name; }

class SequenceUnwritable : public seqtest::SequenceTest,
                           public ::testing::WithParamInterface<UnwritableCase> {};

// The save message, the chosen path in it, nothing created and nothing left behind.
TEST_P(SequenceUnwritable, SaveShowsTheOpenMessage) {
  Record(Defaults);
  const std::string base = Fresh("target");
  // Clears what an interrupted run may have left, since the second case depends on this folder not
  // existing.
  std::filesystem::remove_all(base);
  std::string target = base;
  if (GetParam().Folder) {
    std::filesystem::create_directory(base);
  } else {
    // The parent folder was removed above, so neither the target nor a temporary file next to it
    // can be created.
    target = (std::filesystem::path(base) / "x.csv").string();
  }
  support::MessageCapture messages;
  editor->SaveAnswers.push_back(target);
  Press(SaveId);
  const std::vector<support::ShownMessage> shown = messages.Take();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].Text, Expand(cp932::SaveOpenFailed, target));
  EXPECT_EQ(shown[0].Caption, cp932::MessageCaption);
  EXPECT_EQ(shown[0].Owner, window);
  EXPECT_EQ(shown[0].Type, 0u);
  // In the second case this also shows that the save did not create the missing folder.
  EXPECT_EQ(std::filesystem::is_directory(base), GetParam().Folder);
  EXPECT_FALSE(support::FileExists(target + ".tmp"));
  EXPECT_EQ(Count(), 1);
  std::filesystem::remove_all(base);
}

INSTANTIATE_TEST_SUITE_P(Table, SequenceUnwritable,
                         ::testing::Values(UnwritableCase{"Folder", true},
                                           UnwritableCase{"MissingFolder", false}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
