// The four buttons in the settings window, read from the stand-in's records: every
// argument of the font and of each button, the layout chosen by the host's version
// text, the dispatch of the button commands and the step count in the title.
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "Cp932Expected.h"
#include "platform/standin/Standin.h"
#include "tests/support/ExpectedButtons.h"
#include "tests/support/Fixture.h"

namespace {

constexpr uint32_t CreateMessage = 0x467;
constexpr uint32_t Command = host::CommandMessage;
using support::LoadId;
using support::RecordId;
using support::SaveId;
using support::UndoId;

const HINSTANCE Instance = reinterpret_cast<HINSTANCE>(uintptr_t{0x7E570000});

using support::Buttons;

// A text whose terminating NUL is the last readable byte: the page after it cannot be
// read, so looking past the NUL faults.
class GuardedText {
 public:
  explicit GuardedText(const std::string& text)
      : page_(static_cast<size_t>(sysconf(_SC_PAGESIZE))) {
    void* base =
        mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base_ = base == MAP_FAILED ? nullptr : static_cast<char*>(base);
    if (base_ == nullptr || mprotect(base_ + page_, page_, PROT_NONE) != 0) return;
    text_ = base_ + page_ - (text.size() + 1);
    std::memcpy(text_, text.c_str(), text.size() + 1);
  }
  ~GuardedText() {
    if (base_ != nullptr) munmap(base_, 2 * page_);
  }
  GuardedText(const GuardedText&) = delete;
  GuardedText& operator=(const GuardedText&) = delete;
  const char* Text() const { return text_; }

 private:
  size_t page_;
  char* base_ = nullptr;
  char* text_ = nullptr;
};

// GetHostInfo as a host answers it: the whole record filled, then the text pointer.
const char* HostVersion = nullptr;
int32_t TV_CDECL HostInfoWithVersion(EditHandle, HostInfo* info) {
  std::memset(info, 0x5A, sizeof *info);
  info->Version = HostVersion;
  return 1;
}

class Controls : public support::ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    // The message boxes' owner is kept apart from the window the messages name, so a
    // mix-up of the two shows.
    owner = support::MakeSettingsWindow("owner");
    window = support::MakeSettingsWindow(cp932::FilterName.c_str());
    editor->Live.Window = owner;
    editor->Live.Instance = Instance;
    editor->VersionText = "0.99c";
  }

  int32_t Send(uint32_t message, uint32_t wparam, int32_t lparam = 0) {
    return editor->WndProc(window, message, wparam, lparam);
  }
  int32_t Click(uint32_t id) { return Send(Command, id); }

  // Titles set since the last call.
  std::vector<std::pair<HWND, std::string>> NewTitles() {
    const auto& all = Standin::Recorded().TitlesSet;
    std::vector<std::pair<HWND, std::string>> titles(all.begin() + titlesSeen, all.end());
    titlesSeen = all.size();
    return titles;
  }
  void ExpectTitle(const std::string& text) {
    const auto titles = NewTitles();
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_EQ(titles[0].first, window);
    EXPECT_EQ(titles[0].second, text);
    EXPECT_EQ(support::WindowText(window), text);
  }

  HWND owner = nullptr;
  HWND window = nullptr;
  size_t titlesSeen = 0;
};

TEST_F(Controls, FontArguments) {
  ASSERT_EQ(Send(CreateMessage, 0), 0);
  ASSERT_EQ(Standin::Recorded().Fonts.size(), 1u);
  const Standin::Font& f = Standin::Recorded().Fonts[0];
  EXPECT_EQ(f.Height, 12);
  EXPECT_EQ(f.Width, 0);
  EXPECT_EQ(f.Escapement, 0);
  EXPECT_EQ(f.Orientation, 0);
  EXPECT_EQ(f.Weight, 500);
  EXPECT_EQ(f.Italic, 0u);
  EXPECT_EQ(f.Underline, 0u);
  EXPECT_EQ(f.StrikeOut, 0u);
  EXPECT_EQ(f.CharSet, 0x80u);
  EXPECT_EQ(f.OutPrecision, 0u);
  EXPECT_EQ(f.ClipPrecision, 0u);
  EXPECT_EQ(f.Quality, 2u);
  EXPECT_EQ(f.PitchAndFamily, 0x30u);
  EXPECT_EQ(f.Face, cp932::FontFace);
}

TEST_F(Controls, ButtonArgumentsAndTheirFont) {
  const size_t before = Standin::Recorded().Windows.size();
  ASSERT_EQ(Send(CreateMessage, 0), 0);
  const auto& windows = Standin::Recorded().Windows;
  ASSERT_EQ(windows.size(), before + 4);
  const HFONT font = reinterpret_cast<HFONT>(uintptr_t{1});
  const int tops[4] = {171, 193, 215, 237};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const Standin::Window& b = windows[before + i];
    EXPECT_EQ(b.ExStyle, 0u);
    EXPECT_EQ(b.ClassName, "BUTTON");
    EXPECT_EQ(b.Text, Buttons[i].Caption);
    EXPECT_EQ(b.Style, 0x50030C00u);
    EXPECT_EQ(b.X, 206);
    EXPECT_EQ(b.Y, tops[i]);
    EXPECT_EQ(b.Width, 100);
    EXPECT_EQ(b.Height, 18);
    EXPECT_EQ(b.Parent, window);
    EXPECT_EQ(b.Menu, Buttons[i].Id);
    EXPECT_EQ(b.Instance, Instance);
    EXPECT_EQ(b.Param, nullptr);
  }
  // One WM_SETFONT per button, in creation order, with the font and lParam 0.
  const auto& sent = Standin::Recorded().Sent;
  ASSERT_EQ(sent.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(sent[i].Window, reinterpret_cast<HWND>(before + i + 1));
    EXPECT_EQ(sent[i].Number, 0x30u);
    EXPECT_EQ(sent[i].WParam, reinterpret_cast<WPARAM>(font));
    EXPECT_EQ(sent[i].LParam, 0);
  }
  // The host is asked for its version once, with the edit handle; the title stays.
  ASSERT_EQ(editor->CallNames(), std::vector<std::string>{"GetHostInfo"});
  EXPECT_EQ(editor->Calls[0].Args[0], reinterpret_cast<intptr_t>(editor->Edit()));
  EXPECT_TRUE(Standin::Recorded().TitlesSet.empty());
  EXPECT_EQ(support::WindowText(window), cp932::FilterName);
  EXPECT_TRUE(support::Children(owner).empty());
}

struct LayoutCase {
  const char* Name;
  const char* Version;  // null: the host gives no text
  int Top;
  int Spacing;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.Name; }

class Layout : public Controls, public ::testing::WithParamInterface<LayoutCase> {};

// Each text sits at the very end of readable memory, so a look past its NUL faults.
TEST_P(Layout, TopAndSpacingFollowTheVersionText) {
  const LayoutCase& c = GetParam();
  std::unique_ptr<GuardedText> text;
  HostVersion = nullptr;
  if (c.Version != nullptr) {
    text = std::make_unique<GuardedText>(c.Version);
    ASSERT_NE(text->Text(), nullptr);
    HostVersion = text->Text();
  }
  editor->Services.GetHostInfo = HostInfoWithVersion;
  ASSERT_EQ(Send(CreateMessage, 0), 0);
  const auto buttons = support::Children(window);
  ASSERT_EQ(buttons.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(buttons[i].Y, c.Top + i * c.Spacing) << i;
    EXPECT_EQ(buttons[i].X, 206);
    EXPECT_EQ(buttons[i].Height, 18);
  }
}

INSTANTIATE_TEST_SUITE_P(
    VersionTexts, Layout,
    ::testing::Values(
        LayoutCase{"FiveCharsNineC", "0.99c", 171, 22},
        LayoutCase{"OtherFiveCharsNineC", "ab.9c", 171, 22},
        LayoutCase{"SixthChar", "0.99c1", 157, 20}, LayoutCase{"SixthBlank", "0.99c ", 157, 20},
        LayoutCase{"CapitalC", "0.99C", 157, 20}, LayoutCase{"OneShorter", "0.99", 157, 20},
        LayoutCase{"NineCOneShorter", ".99c", 157, 20}, LayoutCase{"OtherLetter", "0.99d", 157, 20},
        LayoutCase{"EightAtThree", "0.98c", 157, 20}, LayoutCase{"Three", "0.9", 157, 20},
        LayoutCase{"Two", "0.", 157, 20}, LayoutCase{"One", "9", 157, 20},
        LayoutCase{"Empty", "", 157, 20}, LayoutCase{"Null", nullptr, 157, 20}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.Name); });

TEST_F(Controls, SecondCreateMessageAddsASecondSet) {
  ASSERT_EQ(Send(CreateMessage, 0), 0);
  editor->VersionText = "";
  ASSERT_EQ(Send(CreateMessage, 0), 0);
  // Both sets stay; the second one has its own font and is laid out afresh.
  ASSERT_EQ(Standin::Recorded().Fonts.size(), 2u);
  EXPECT_EQ(Standin::Recorded().Fonts[1].Face, cp932::FontFace);
  const auto buttons = support::Children(window);
  ASSERT_EQ(buttons.size(), 8u);
  const int tops[8] = {171, 193, 215, 237, 157, 177, 197, 217};
  for (size_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(buttons[i].Y, tops[i]);
    EXPECT_EQ(buttons[i].Text, Buttons[i % 4].Caption);
    EXPECT_EQ(buttons[i].Id, Buttons[i % 4].Id);
    const uintptr_t font = i < 4 ? 1 : 2;
    EXPECT_EQ(Standin::WindowOf(buttons[i].Handle)->Font, reinterpret_cast<HFONT>(font));
  }
  EXPECT_EQ(editor->CountCalls("GetHostInfo"), 2);
}

// Record three steps, undo one, save: the title follows the count, but not the save.
TEST_F(Controls, TitleShowsTheCountAfterRecordUndoAndLoadButNotSave) {
  const std::string saved = support::ScratchPath("steps.csv");
  std::remove(saved.c_str());
  const std::string* counts[3] = {&cp932::TitleStep1, &cp932::TitleStep2, &cp932::TitleStep3};
  for (int frame = 0; frame < 3; ++frame) {
    editor->CurrentFrame = frame * 10;
    EXPECT_EQ(Click(RecordId), 1);
    ExpectTitle(*counts[frame]);
  }
  EXPECT_EQ(Click(UndoId), 1);
  ExpectTitle(cp932::TitleStep2);

  editor->SaveAnswers.push_back(saved);
  EXPECT_EQ(Click(SaveId), 1);
  EXPECT_TRUE(NewTitles().empty());
  EXPECT_EQ(support::WindowText(window), cp932::TitleStep2);
  EXPECT_EQ(support::ReadFile(saved),
            "     0,    0,    0, 200, 120,   0,   0,  1\r\n"
            "    10,    0,    0, 200, 120,   0,   0,  1\r\n");

  // Two more steps, then the saved two come back through the load button.
  EXPECT_EQ(Click(RecordId), 1);
  ExpectTitle(cp932::TitleStep3);
  editor->LoadAnswers.push_back(saved);
  EXPECT_EQ(Click(LoadId), 1);
  ExpectTitle(cp932::TitleStep2);
  EXPECT_TRUE(Standin::Recorded().MessageBoxes.empty());
}

// Whatever the operation made of the click, the title shows the count; the host gets 1
// from every button but the undo, which passes its own result on.
TEST_F(Controls, RefusedAndCancelledOperations) {
  EXPECT_EQ(Click(UndoId), 0);
  ExpectTitle(cp932::TitleStep0);

  editor->FilterActive = 0;
  EXPECT_EQ(Click(RecordId), 1);
  ExpectTitle(cp932::TitleStep0);
  EXPECT_EQ(Click(UndoId), 0);
  ExpectTitle(cp932::TitleStep0);
  editor->FilterActive = 1;

  EXPECT_EQ(Click(RecordId), 1);
  ExpectTitle(cp932::TitleStep1);
  // Cancelled dialogs: the load still rewrites the title, the save does not.
  EXPECT_EQ(Click(LoadId), 1);
  ExpectTitle(cp932::TitleStep1);
  EXPECT_EQ(Click(SaveId), 1);
  EXPECT_TRUE(NewTitles().empty());
  EXPECT_EQ(editor->CountCalls("AskLoadFileName"), 1);
  EXPECT_EQ(editor->CountCalls("AskSaveFileName"), 1);

  // Loading and saving refuse while the host writes its output.
  editor->Saving = 2;
  EXPECT_EQ(Click(LoadId), 1);
  ExpectTitle(cp932::TitleStep1);
  EXPECT_EQ(Click(SaveId), 1);
  EXPECT_TRUE(NewTitles().empty());
  EXPECT_EQ(editor->CountCalls("AskLoadFileName"), 1);

  // The undo's refusal reaches the host even with steps in the table.
  editor->Saving = 1;
  EXPECT_EQ(Click(UndoId), 0);
  ExpectTitle(cp932::TitleStep1);
  editor->Saving = 0;
  EXPECT_EQ(Click(UndoId), 1);
  ExpectTitle(cp932::TitleStep0);
}

TEST_F(Controls, FileMessagesAreOwnedByTheSettingsWindow) {
  const std::string missing = support::ScratchPath("no-such-folder") + "/steps.csv";
  editor->LoadAnswers.push_back(missing);
  EXPECT_EQ(Click(LoadId), 1);
  ExpectTitle(cp932::TitleStep0);
  editor->SaveAnswers.push_back(missing);
  EXPECT_EQ(Click(SaveId), 1);
  EXPECT_TRUE(NewTitles().empty());
  const auto& boxes = Standin::Recorded().MessageBoxes;
  ASSERT_EQ(boxes.size(), 2u);
  const std::string* formats[2] = {&cp932::LoadOpenFailed, &cp932::SaveOpenFailed};
  for (size_t i = 0; i < 2; ++i) {
    std::string text = *formats[i];
    text.replace(text.find("%s"), 2, missing);
    EXPECT_EQ(boxes[i].Owner, owner);
    EXPECT_EQ(boxes[i].Text, text);
    EXPECT_EQ(boxes[i].Caption, cp932::MessageCaption);
    EXPECT_EQ(boxes[i].Type, 0u);
  }
}

// Only the low 16 bits of wParam name the button; the notification code in the high
// bits and lParam are not looked at.
TEST_F(Controls, CommandIdIsTheLowWordOfWParam) {
  const uint32_t highWords[] = {0x0000, 0x0001, 0x0300, 0xFFFF};
  const std::string* counts[4] = {&cp932::TitleStep1, &cp932::TitleStep2, &cp932::TitleStep3,
                                  &cp932::TitleStep4};
  for (int i = 0; i < 4; ++i) {
    editor->CurrentFrame = i;
    EXPECT_EQ(Send(Command, highWords[i] << 16 | RecordId, -1 - i), 1) << i;
    ExpectTitle(*counts[i]);
  }
  EXPECT_EQ(Send(Command, 0xFFFF0000u | UndoId, 0x12345678), 1);
  ExpectTitle(cp932::TitleStep3);
  EXPECT_EQ(Send(Command, 0x00010000u | LoadId, 7), 1);
  ExpectTitle(cp932::TitleStep3);
  EXPECT_EQ(Send(Command, 0x80000000u | SaveId, 7), 1);
  EXPECT_TRUE(NewTitles().empty());
  EXPECT_EQ(editor->CountCalls("AskLoadFileName"), 1);
  EXPECT_EQ(editor->CountCalls("AskSaveFileName"), 1);
}

struct Untouched {
  const char* Name;
  uint32_t Message;
  uint32_t WParam;
};

void PrintTo(const Untouched& c, std::ostream* os) { *os << c.Name; }

class Ignored : public Controls, public ::testing::WithParamInterface<Untouched> {};

// Messages and ids that are not the module's: 0 back, no service asked, no platform
// call, the table as it was.
TEST_P(Ignored, ReturnsZeroAndChangesNothing) {
  EXPECT_EQ(Click(RecordId), 1);
  ExpectTitle(cp932::TitleStep1);
  editor->Calls.clear();
  const Standin::Record before = Standin::Recorded();
  EXPECT_EQ(Send(GetParam().Message, GetParam().WParam, RecordId), 0);
  const Standin::Record& after = Standin::Recorded();
  EXPECT_TRUE(editor->Calls.empty());
  EXPECT_EQ(after.Windows.size(), before.Windows.size());
  EXPECT_EQ(after.Fonts.size(), before.Fonts.size());
  EXPECT_EQ(after.Sent.size(), before.Sent.size());
  EXPECT_EQ(after.TitlesSet.size(), before.TitlesSet.size());
  EXPECT_EQ(after.MessageBoxes.size(), before.MessageBoxes.size());
  EXPECT_EQ(after.Allocations.size(), before.Allocations.size());
  // The step is still there: one undo takes it, the next finds the table empty.
  EXPECT_EQ(Click(UndoId), 1);
  EXPECT_EQ(Click(UndoId), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, Ignored,
    ::testing::Values(
        Untouched{"IdBelow", Command, 0xA06E}, Untouched{"IdAbove", Command, 0xA073},
        Untouched{"IdZero", Command, 0}, Untouched{"IdInHighWord", Command, 0xA06F0000u},
        Untouched{"IdPlusOneHundredHex", Command, 0xA16F}, Untouched{"Null", 0, RecordId},
        Untouched{"SetFont", 0x30, RecordId}, Untouched{"InitDialog", 0x110, RecordId},
        Untouched{"SysCommand", 0x112, RecordId}, Untouched{"Notify", 0x4E, RecordId},
        Untouched{"User", 0x400, RecordId}, Untouched{"BelowCreate", 0x466, RecordId},
        Untouched{"AboveCreate", 0x468, RecordId}, Untouched{"CreateInHighWord", 0x10467, RecordId},
        Untouched{"CommandInHighWord", 0x10111, RecordId}),
    [](const ::testing::TestParamInfo<Untouched>& info) { return std::string(info.param.Name); });

// The sample sequence file shipped with the module loads through the load button, and
// saving it again gives the same bytes: it is a file the module itself writes.
TEST_F(Controls, ShippedSampleLoadsAndSavesBackUnchanged) {
  const std::string source = __FILE__;
  const size_t tests = source.rfind("tests/native/");
  ASSERT_NE(tests, std::string::npos) << source;
  const std::string sample = source.substr(0, tests) + "dist/sample_Qrnsequence.csv";
  const std::string bytes = support::ReadFile(sample);
  ASSERT_FALSE(bytes.empty()) << sample;
  editor->LoadAnswers.push_back(sample);
  EXPECT_EQ(Click(LoadId), 1);
  ExpectTitle(cp932::TitleStep4);
  const std::string copy = support::ScratchPath("copy.csv");
  editor->SaveAnswers.push_back(copy);
  EXPECT_EQ(Click(SaveId), 1);
  EXPECT_EQ(support::ReadFile(copy), bytes);
  EXPECT_TRUE(Standin::Recorded().MessageBoxes.empty());
}

}  // namespace
