// The buttons in the host's settings window and the dispatch of their commands.
#include "ui/FilterWnd.h"

#include <cstring>

#include "plugin/Texts.h"
#include "plugin/WorkingMemory.h"
#include "sequence/Sequence.h"

namespace {

constexpr int ButtonCount = 4;
constexpr int ButtonLeft = 206;
constexpr int ButtonWidth = 100;
constexpr int ButtonHeight = 18;
constexpr DWORD ButtonStyle = 0x50030C00;  // child, visible, group, tab stop, vertically centred

struct ButtonSpec {
  uint32_t Id;
  const char* Caption;
};
// The order here is the order on screen, from top to bottom. Each Id comes back in WM_COMMAND when
// its button is pressed.
constexpr ButtonSpec Buttons[ButtonCount] = {{ButtonRecordId, Texts::ButtonRecord},
                                             {ButtonUndoId, Texts::ButtonUndo},
                                             {ButtonLoadId, Texts::ButtonLoad},
                                             {ButtonSaveId, Texts::ButtonSave}};

// Kept beyond CreateControls because WM_SETFONT doesn't copy the font: it has to exist as long as
// the buttons use it.
HFONT ButtonFont = nullptr;
HWND ButtonWindows[ButtonCount] = {};
char TitleBuffer[256];

// Hosts whose version text is five characters ending in "9c" lay their window out
// lower, with more room between the rows. Only bytes up to the text's NUL are read.
bool IsWideLayout(const char* version) {
  if (version == nullptr) return false;
  for (int i = 0; i < 3; ++i) {
    if (version[i] == '\0') return false;
  }
  // The loop has shown that the first three bytes aren't NUL, and && stops at the first mismatch,
  // so a shorter text is never read past its end.
  return version[3] == '9' && version[4] == 'c' && version[5] == '\0';
}

void ShowStepCount(HWND window) {
  wsprintfA(TitleBuffer, Texts::TitleFormat, static_cast<int>(RecordCount));
  SetWindowTextA(window, TitleBuffer);
}

}  // namespace

void CreateControls(HWND window, EditHandle edit, FilterTable* table) {
  HINSTANCE instance = table->Instance;
  HostInfo info;
  // Without the service the zeroed Version makes IsWideLayout answer false, and the usual layout
  // is taken.
  std::memset(&info, 0, sizeof info);
  if (table->Services != nullptr && table->Services->GetHostInfo != nullptr) {
    table->Services->GetHostInfo(edit, &info);
  }
  const bool wide = IsWideLayout(info.Version);
  // The rows start at 157, 177, 197 and 217, or in the wide layout at 171, 193, 215 and 237.
  const int top = wide ? 171 : 157;
  const int spacing = wide ? 22 : 20;
  ButtonFont = CreateFontA(12, 0, 0, 0, 500, 0, 0, 0, 0x80, 0, 0, 2, 0x30, Texts::FontFace);
  for (int i = 0; i < ButtonCount; ++i) {
    // For a child window the menu argument carries the control's id, not a menu.
    ButtonWindows[i] = CreateWindowExA(
        0, "BUTTON", Buttons[i].Caption, ButtonStyle, ButtonLeft, top + i * spacing, ButtonWidth,
        ButtonHeight, window, reinterpret_cast<HMENU>(static_cast<uintptr_t>(Buttons[i].Id)),
        instance, nullptr);
    SendMessageA(ButtonWindows[i], WM_SETFONT, reinterpret_cast<WPARAM>(ButtonFont), 0);
  }
}

int32_t TV_CDECL FilterWndProc(HWND window, uint32_t message, uint32_t wparam, int32_t,
                               EditHandle edit, FilterTable* table) {
  if (message == CreateControlsMessage) {
    if (table != nullptr) CreateControls(window, edit, table);
    return 0;
  }
  if (message != WM_COMMAND) return 0;
  // The low word is the control's id; the high word, a notification code, is ignored.
  switch (wparam & 0xFFFF) {
    case ButtonRecordId:
      RecordStep(table, edit);
      ShowStepCount(window);
      return 1;
    case ButtonUndoId: {
      // The result of UndoStep goes back to the caller, where the other buttons answer 1. It is
      // held in a variable so that the title is refreshed after the undo.
      const int32_t undone = UndoStep(table, edit);
      ShowStepCount(window);
      return undone;
    }
    case ButtonLoadId:
      LoadSequence(table, edit);
      ShowStepCount(window);
      return 1;
    // The one button that leaves the title as it is.
    case ButtonSaveId:
      SaveSequence(table, edit);
      return 1;
    default:
      return 0;
  }
}
