// The module's buttons as real windows under Wine: a settings window gets them on
// message 0x467, and the test reads back what USER32 and GDI32 made of them, clicks
// them, reads the title and catches the message boxes of the sequence file. Last, the
// version resource of the DLL as shipped.
#include <cstring>
#include <memory>

#include "Cp932Expected.h"
#include "tests/support/ExpectedButtons.h"
#include "tests/support/Fixture.h"

namespace {

// Real windows are set up by the fixture, messages go to the filter through editor->WndProc or a
// real window procedure, and the results are read back with USER32 and GDI32 calls. Sending 0x467
// makes the four buttons, and sending it again adds four more, so a test that counts children
// sends it once per window or expects eight. Clicks then change the step table, which shows
// through the window title, the saved file and the captured message boxes.
constexpr uint32_t CreateMessage = 0x467;
using support::LoadId;
using support::RecordId;
using support::SaveId;
using support::UndoId;

using support::Buttons;

// What the thread's hooks saw while the buttons were made: each window created and
// each WM_SETFONT sent, in order.
struct HookEvent {
  bool Created;  // else WM_SETFONT
  HWND Window;
  // For WM_SETFONT this is the font handle and LParam the redraw flag; a creation event leaves
  // both at 0.
  WPARAM WParam;
  LPARAM LParam;
};
// Global because a hook procedure gets no context pointer. Events from an earlier run stay here
// until a test clears them.
std::vector<HookEvent> hookEvents;

// At HCBT_CREATEWND wParam is the new window's handle. The next hook's result is passed on, since
// a nonzero return from a CBT hook would stop the window from being created.
LRESULT CALLBACK WatchCreation(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HCBT_CREATEWND) hookEvents.push_back({true, reinterpret_cast<HWND>(wparam), 0, 0});
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

// WH_CALLWNDPROC shows a sent message before its window procedure runs, so the events keep the
// order of sending. The structure behind lParam is read only once the code is known to be
// HC_ACTION.
LRESULT CALLBACK WatchMessages(int code, WPARAM wparam, LPARAM lparam) {
  const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lparam);
  if (code == HC_ACTION && sent->message == WM_SETFONT) {
    hookEvents.push_back({false, sent->hwnd, sent->wParam, sent->lParam});
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

// The settings window's procedure as a host has it: every message goes to the filter
// first, then to the default handling.
host::Host* forwardingHost = nullptr;
// The filter's result is dropped and the default procedure's is returned. While forwardingHost is
// null, messages reach only the default handling.
LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (forwardingHost != nullptr) {
    forwardingHost->WndProc(window, message, static_cast<uint32_t>(wparam),
                            static_cast<int32_t>(lparam));
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

// Gives each test a window of its own and the loaded module, and ties both to the emulated editor.
// The module handle is borrowed, while the window is destroyed in TearDown.
class RealControls : public support::ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    // The ANSI window functions convert text through the active code page, so under another one
    // the Japanese captions and titles would not compare equal.
    ASSERT_EQ(GetACP(), 932u) << "the tests expect code page 932 (LC_ALL=ja_JP.UTF-8)";
    // GetModuleHandleA does not load anything, so the DLL must be in the process by now; the base
    // SetUp therefore comes first.
    module = GetModuleHandleA("Tolvane.auf");
    ASSERT_NE(module, nullptr);
    window = support::MakeSettingsWindow(cp932::FilterName.c_str());
    ASSERT_NE(window, nullptr);
    editor->Live.Window = window;
    editor->Live.Instance = module;
    // This exact text selects the layout that starts at 171 with a spacing of 22; tests that want
    // the other one overwrite it before sending the create message.
    editor->VersionText = "0.99c";
  }
  void TearDown() override {
    // Cleared before the window goes, so that the messages DestroyWindow sends are not forwarded
    // to the filter.
    forwardingHost = nullptr;
    // TearDown also runs after a failed assertion in SetUp, when there may be no window yet.
    if (window != nullptr) support::DestroySettingsWindow(window);
    ModuleTest::TearDown();
  }

  // Builds the WM_COMMAND a button sends its parent: notification code in the high word, id in the
  // low word, button handle in lParam. It returns the filter's own result, which the tests expect
  // to be 1 for a handled click and 0 for an unknown id or an undo with nothing to undo.
  int32_t Click(unsigned id, HWND button = nullptr) {
    const uint32_t wparam = BN_CLICKED << 16 | id;
    return editor->WndProc(window, WM_COMMAND, wparam,
                           static_cast<int32_t>(reinterpret_cast<intptr_t>(button)));
  }
  std::string Title() const { return support::WindowText(window); }

  // Compares buttons in creation order with the expected table. With top 171 and spacing 22 they
  // must sit at y = 171, 193, 215 and 237. The size assertion protects the indexing below, but on
  // failure it leaves only this helper, not the calling test.
  void ExpectButtons(HWND parent, const std::vector<support::Control>& buttons, int top,
                     int spacing) {
    ASSERT_EQ(buttons.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      const support::Control& b = buttons[i];
      EXPECT_EQ(b.ClassName, "Button");
      EXPECT_EQ(b.Text, Buttons[i].Caption);
      EXPECT_EQ(b.Style, 0x50030C00ul);
      EXPECT_EQ(GetWindowLongA(b.Handle, GWL_EXSTYLE), 0);
      EXPECT_EQ(b.X, 206);
      EXPECT_EQ(b.Y, top + static_cast<int>(i) * spacing);
      EXPECT_EQ(b.Width, 100);
      EXPECT_EQ(b.Height, 18);
      EXPECT_EQ(b.Id, Buttons[i].Id);
      EXPECT_EQ(b.Instance, module);
      EXPECT_EQ(GetParent(b.Handle), parent);
    }
  }

  HMODULE module = nullptr;
  HWND window = nullptr;
};

// The handle still belongs to whoever made the font, so callers must not delete it. Null means the
// control was never given a font and uses the system one.
HFONT FontOf(HWND window) {
  return reinterpret_cast<HFONT>(SendMessageA(window, WM_GETFONT, 0, 0));
}

// The version is matched with its case: "0.99C" and an empty text both get the tighter layout,
// whose last button is at 157 + 3 * 20 = 217.
TEST_F(RealControls, ButtonsInBothLayouts) {
  const struct {
    const char* Version;
    int Top;
    int Spacing;
  } layouts[] = {{"0.99c", 171, 22}, {"0.99C", 157, 20}, {"", 157, 20}};
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.Version);
    // A new window for each layout, because a second create message would add to the first set and
    // give eight children. The editor's Live.Window still names the fixture's window, so this also
    // checks that buttons go to the window the message was for.
    HWND settings = support::MakeSettingsWindow(cp932::FilterName.c_str());
    ASSERT_NE(settings, nullptr);
    editor->VersionText = layout.Version;
    EXPECT_EQ(editor->WndProc(settings, CreateMessage, 0, 0), 0);
    ExpectButtons(settings, support::Children(settings), layout.Top, layout.Spacing);
    EXPECT_EQ(support::WindowText(settings), cp932::FilterName);
    support::DestroySettingsWindow(settings);
  }
}

TEST_F(RealControls, ButtonFontAsGdiKeepsIt) {
  ASSERT_EQ(editor->WndProc(window, CreateMessage, 0, 0), 0);
  const auto buttons = support::Children(window);
  ASSERT_EQ(buttons.size(), 4u);
  const HFONT font = FontOf(buttons[0].Handle);
  ASSERT_NE(font, nullptr);
  for (const support::Control& b : buttons) EXPECT_EQ(FontOf(b.Handle), font);
  LOGFONTA f;
  // Filled with a nonzero pattern, so the zeros expected below must have been written by
  // GetObjectA.
  std::memset(&f, 0xCC, sizeof f);
  ASSERT_EQ(GetObjectA(font, sizeof f, &f), static_cast<int>(sizeof f));
  // GetObjectA gives back the font as it was requested, not the face or size the system picked to
  // draw it. A positive height is a cell height.
  EXPECT_EQ(f.lfHeight, 12);
  EXPECT_EQ(f.lfWidth, 0);
  EXPECT_EQ(f.lfEscapement, 0);
  EXPECT_EQ(f.lfOrientation, 0);
  EXPECT_EQ(f.lfWeight, 500);
  EXPECT_EQ(f.lfItalic, 0);
  EXPECT_EQ(f.lfUnderline, 0);
  EXPECT_EQ(f.lfStrikeOut, 0);
  EXPECT_EQ(f.lfCharSet, 0x80);
  EXPECT_EQ(f.lfOutPrecision, 0);
  EXPECT_EQ(f.lfClipPrecision, 0);
  EXPECT_EQ(f.lfQuality, 2);
  EXPECT_EQ(f.lfPitchAndFamily, 0x30);
  EXPECT_EQ(std::string(f.lfFaceName), cp932::FontFace);
}

// Each button gets the font right after it is made, with lParam 0 (no redraw).
TEST_F(RealControls, FontIsSentRightAfterEachButton) {
  hookEvents.clear();
  // A hook on the current thread alone needs no module handle, as its procedure lies in this
  // process.
  HHOOK cbt = SetWindowsHookExA(WH_CBT, WatchCreation, nullptr, GetCurrentThreadId());
  HHOOK sent = SetWindowsHookExA(WH_CALLWNDPROC, WatchMessages, nullptr, GetCurrentThreadId());
  ASSERT_NE(cbt, nullptr);
  ASSERT_NE(sent, nullptr);
  const int32_t result = editor->WndProc(window, CreateMessage, 0, 0);
  // Both hooks come off before the result is checked, so a failed assertion below cannot leave
  // them installed, and later window calls add no events.
  UnhookWindowsHookEx(cbt);
  UnhookWindowsHookEx(sent);
  EXPECT_EQ(result, 0);
  const auto buttons = support::Children(window);
  ASSERT_EQ(buttons.size(), 4u);
  const auto font = reinterpret_cast<WPARAM>(FontOf(buttons[0].Handle));
  // Four buttons with two events each: button 2, for example, must own events 4 (created) and 5
  // (font). An extra window or font message would break the count.
  ASSERT_EQ(hookEvents.size(), 8u);
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const HookEvent& made = hookEvents[2 * i];
    const HookEvent& given = hookEvents[2 * i + 1];
    EXPECT_TRUE(made.Created);
    EXPECT_EQ(made.Window, buttons[i].Handle);
    EXPECT_FALSE(given.Created);
    EXPECT_EQ(given.Window, buttons[i].Handle);
    EXPECT_EQ(given.WParam, font);
    EXPECT_EQ(given.LParam, 0);
  }
}

TEST_F(RealControls, SecondCreateMessageAddsASecondSetWithANewFont) {
  ASSERT_EQ(editor->WndProc(window, CreateMessage, 0, 0), 0);
  // The version is read again at each create message, so the second set takes the other layout
  // while the first stays where it was.
  editor->VersionText = "1.00";
  ASSERT_EQ(editor->WndProc(window, CreateMessage, 0, 0), 0);
  const auto all = support::Children(window);
  ASSERT_EQ(all.size(), 8u);
  ExpectButtons(window, {all.begin(), all.begin() + 4}, 171, 22);
  ExpectButtons(window, {all.begin() + 4, all.end()}, 157, 20);
  const HFONT first = FontOf(all[0].Handle);
  const HFONT second = FontOf(all[4].Handle);
  EXPECT_NE(first, second);
  EXPECT_EQ(FontOf(all[3].Handle), first);
  EXPECT_EQ(FontOf(all[7].Handle), second);
  // The first font was not deleted: GDI still knows it.
  LOGFONTA f{};
  EXPECT_EQ(GetObjectA(first, sizeof f, &f), static_cast<int>(sizeof f));
}

// Record three steps, undo one, save, record, load the saved file back: the title
// shows the count after each but the save, as GetWindowTextA reads it.
TEST_F(RealControls, ClicksAndTheTitle) {
  ASSERT_EQ(editor->WndProc(window, CreateMessage, 0, 0), 0);
  const auto buttons = support::Children(window);
  ASSERT_EQ(buttons.size(), 4u);
  const std::string saved = support::ScratchPath("steps.csv");
  // Removes a file left by an earlier run, so the text read back below can only come from this
  // save.
  DeleteFileA(saved.c_str());
  support::MessageCapture capture;

  const std::string* counts[3] = {&cp932::TitleStep1, &cp932::TitleStep2, &cp932::TitleStep3};
  for (int i = 0; i < 3; ++i) {
    // Records at frames 0, 5 and 10. The undo takes away the last, which is why the saved lines
    // begin with 0 and 5.
    editor->CurrentFrame = 5 * i;
    EXPECT_EQ(Click(RecordId, buttons[0].Handle), 1);
    EXPECT_EQ(Title(), *counts[i]);
  }
  EXPECT_EQ(Click(UndoId, buttons[1].Handle), 1);
  EXPECT_EQ(Title(), cp932::TitleStep2);
  editor->SaveAnswers.push_back(saved);
  EXPECT_EQ(Click(SaveId, buttons[3].Handle), 1);
  EXPECT_EQ(Title(), cp932::TitleStep2);
  EXPECT_EQ(support::ReadFile(saved),
            "     0,    0,    0, 200, 120,   0,   0,  1\r\n"
            "     5,    0,    0, 200, 120,   0,   0,  1\r\n");
  // Brings the count to three again, so that the load's return to two is visible in the title.
  EXPECT_EQ(Click(RecordId, buttons[0].Handle), 1);
  EXPECT_EQ(Title(), cp932::TitleStep3);
  editor->LoadAnswers.push_back(saved);
  EXPECT_EQ(Click(LoadId, buttons[2].Handle), 1);
  EXPECT_EQ(Title(), cp932::TitleStep2);

  // An undo of an empty table gives 0 and still writes the title; a cancelled load
  // writes it too.
  EXPECT_EQ(Click(UndoId), 1);
  EXPECT_EQ(Click(UndoId), 1);
  EXPECT_EQ(Click(UndoId), 0);
  EXPECT_EQ(Title(), cp932::TitleStep0);
  // A marker text: if the cancelled load did not write the title, "host" would remain. No answer
  // is queued for this load, which stands for the user cancelling.
  SetWindowTextA(window, "host");
  EXPECT_EQ(Click(LoadId), 1);
  EXPECT_EQ(Title(), cp932::TitleStep0);
  EXPECT_TRUE(capture.Take().empty());
}

// The clicks reach the module the way a user's do: BM_CLICK makes the real button
// notify its parent, whose procedure hands the WM_COMMAND to the filter.
TEST_F(RealControls, PressingTheRealButtons) {
  // The procedure and forwardingHost must both be in place before the create message is sent, or
  // the filter would never see it and no buttons would appear.
  SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(HostWindowProc));
  forwardingHost = editor.get();
  SendMessageA(window, CreateMessage, 0, 0);
  const auto buttons = support::Children(window);
  ASSERT_EQ(buttons.size(), 4u);
  SendMessageA(buttons[0].Handle, BM_CLICK, 0, 0);
  EXPECT_EQ(Title(), cp932::TitleStep1);
  editor->CurrentFrame = 7;
  SendMessageA(buttons[0].Handle, BM_CLICK, 0, 0);
  EXPECT_EQ(Title(), cp932::TitleStep2);
  SendMessageA(buttons[1].Handle, BM_CLICK, 0, 0);
  EXPECT_EQ(Title(), cp932::TitleStep1);
  // One call for each of the two recordings: the undo does not ask for the frame, and no click
  // arrived twice.
  EXPECT_EQ(editor->CountCalls("GetCurrentFrame"), 2);
}

TEST_F(RealControls, SequenceFileMessageBoxes) {
  // The folder does not exist, so the file can be neither opened for loading nor created for
  // saving.
  const std::string missing = support::ScratchPath("no-such-folder") + "\\steps.csv";
  support::MessageCapture capture;
  editor->LoadAnswers.push_back(missing);
  EXPECT_EQ(Click(LoadId), 1);
  EXPECT_EQ(Title(), cp932::TitleStep0);
  // Separates the two failures: a failed load has just written the title, while a failed save must
  // leave this marker alone.
  SetWindowTextA(window, "host");
  editor->SaveAnswers.push_back(missing);
  EXPECT_EQ(Click(SaveId), 1);
  EXPECT_EQ(Title(), "host");
  const auto shown = capture.Take();
  ASSERT_EQ(shown.size(), 2u);
  const std::string* formats[2] = {&cp932::LoadOpenFailed, &cp932::SaveOpenFailed};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    std::string text = *formats[i];
    // Puts the path in place of the format's "%s", as the module's message should show it.
    text.replace(text.find("%s"), 2, missing);
    EXPECT_EQ(shown[i].Owner, window);
    EXPECT_EQ(shown[i].Text, text);
    EXPECT_EQ(shown[i].Caption, cp932::MessageCaption);
    // Type 0 is MB_OK: a lone OK button, no icon and not topmost.
    EXPECT_EQ(shown[i].Type, 0u);
  }
}

TEST_F(RealControls, OtherMessagesLeaveTheWindowAlone) {
  ASSERT_EQ(editor->WndProc(window, CreateMessage, 0, 0), 0);
  SetWindowTextA(window, "host");
  // WM_USER + 102 and + 104 are 0x466 and 0x468, the direct neighbours of the create message
  // 0x467. RecordId goes along as wParam, so a filter that looked at the id without checking the
  // message would record a step.
  const uint32_t messages[] = {WM_PAINT,      WM_SIZE,   WM_USER + 102,
                               WM_USER + 104, WM_NOTIFY, WM_HSCROLL};
  for (uint32_t message : messages) {
    EXPECT_EQ(editor->WndProc(window, message, RecordId, 0), 0) << message;
  }
  EXPECT_EQ(Click(0xA073), 0);
  EXPECT_EQ(Click(0xA06E), 0);
  EXPECT_EQ(Title(), "host");
  EXPECT_EQ(support::Children(window).size(), 4u);
  EXPECT_EQ(editor->CountCalls("GetCurrentFrame"), 0);
}

// The DLL names itself in its version resource, with the project's version.
TEST(ShippedModule, VersionResource) {
  // There is no fixture here to load the DLL. Without this call GetModuleHandleA would give null,
  // and GetModuleFileNameA would then name the test program instead.
  ASSERT_NE(host::LoadModule(), nullptr);
  char path[MAX_PATH] = {};
  ASSERT_GT(GetModuleFileNameA(GetModuleHandleA("Tolvane.auf"), path, MAX_PATH), 0u);
  HMODULE version = LoadLibraryA("version.dll");
  ASSERT_NE(version, nullptr);
  using SizeFn = DWORD(WINAPI*)(LPCSTR, LPDWORD);
  using InfoFn = BOOL(WINAPI*)(LPCSTR, DWORD, DWORD, LPVOID);
  using QueryFn = BOOL(WINAPI*)(LPCVOID, LPCSTR, LPVOID*, PUINT);
  // The functions are looked up at run time, so the test needs no import library for version.dll.
  // The step through void* avoids the warning GCC can give for a direct cast between unlike
  // function types.
  const auto size = reinterpret_cast<SizeFn>(
      reinterpret_cast<void*>(GetProcAddress(version, "GetFileVersionInfoSizeA")));
  const auto info = reinterpret_cast<InfoFn>(
      reinterpret_cast<void*>(GetProcAddress(version, "GetFileVersionInfoA")));
  const auto query =
      reinterpret_cast<QueryFn>(reinterpret_cast<void*>(GetProcAddress(version, "VerQueryValueA")));
  ASSERT_TRUE(size != nullptr && info != nullptr && query != nullptr);
  DWORD handle = 0;
  const DWORD bytes = size(path, &handle);
  ASSERT_GT(bytes, 0u);
  // Holds the whole resource. The pointers that VerQueryValueA returns lead into this buffer, so
  // it must outlive them.
  std::vector<char> block(bytes);
  ASSERT_TRUE(info(path, 0, bytes, block.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(query(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
  ASSERT_GE(length, sizeof *fixed);
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // Major version in the high 16 bits, minor in the low; the patch fills the high half of the
  // second word. Version 1.2.3 would give 0x00010002 and 0x00030000.
  EXPECT_EQ(fixed->dwFileVersionMS,
            static_cast<DWORD>(TOLVANE_VERSION_MAJOR << 16 | TOLVANE_VERSION_MINOR));
  EXPECT_EQ(fixed->dwFileVersionLS, static_cast<DWORD>(TOLVANE_VERSION_PATCH << 16));
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

  // Looks up one named string and returns a copy. An absent entry comes back as "(missing)", so
  // the comparison fails with readable text instead of reading through a null pointer.
  auto text = [&](const char* name) {
    char* value = nullptr;
    UINT chars = 0;
    const std::string key = std::string("\\StringFileInfo\\040904B0\\") + name;
    if (!query(block.data(), key.c_str(), reinterpret_cast<void**>(&value), &chars)) {
      return std::string("(missing)");
    }
    return std::string(value);
  };
  EXPECT_EQ(text("ProductName"), "Tolvane");
  EXPECT_EQ(text("FileVersion"), TOLVANE_VERSION);
  EXPECT_EQ(text("ProductVersion"), TOLVANE_VERSION);
  EXPECT_EQ(text("OriginalFilename"), "Tolvane.auf");
  EXPECT_NE(text("FileDescription").find("filter"), std::string::npos);
  // Only after the last lookup, since the text lambda calls into this library.
  FreeLibrary(version);
}

}  // namespace
