// The settings window and its key-in buttons; see SettingsWindow.h.
#include "host/SettingsWindow.h"

#include "host/Buttons.h"

#if !defined(_WIN32)
#include "platform/standin/Standin.h"
#endif

namespace host {

namespace {

// Taken before a press and handed to MessageSince afterwards. On Windows it is a constant 0, as no
// boxes are recorded there.
size_t MessageCount() {
#if defined(_WIN32)
  return 0;
#else
  return Standin::Recorded().MessageBoxes.size();
#endif
}

std::string MessageSince(size_t before) {
#if defined(_WIN32)
  (void)before;
  return std::string();
#else
  const auto& boxes = Standin::Recorded().MessageBoxes;
  // Comparing counts rather than texts notices a box that repeats an earlier message. If several
  // were added, only the last one's text is returned.
  return boxes.size() > before ? boxes.back().Text : std::string();
#endif
}

// The title reads "...=N)" with the step count the module holds.
int32_t StepsInTitle(const std::string& title) {
  // The last '=' counts, so an earlier one in the title does no harm: "a=b=12)" gives 1, then 1 *
  // 10 + 2 = 12, and stops at ")".
  const size_t equals = title.rfind('=');
  if (equals == std::string::npos || equals + 1 >= title.size()) return -1;
  int32_t steps = 0;
  for (size_t i = equals + 1; i < title.size() && title[i] >= '0' && title[i] <= '9'; ++i) {
    steps = steps * 10 + (title[i] - '0');
  }
  return steps;
}

// The answer and both counts must be in place before WndProc, because the dialog and any message
// box come up inside that call.
ButtonPress Press(Editor& editor, HWND window, uint32_t button, const std::string& path) {
  const bool load = button == LoadButton;
  editor.AnswerNextDialog(path);
  const int opened = editor.DialogsOpened(load);
  const size_t messages = MessageCount();
  editor.WndProc(window, WM_COMMAND, button, 0);
  ButtonPress press;
  // Exactly one more dialog of this kind must have opened and the answer must be used up; either
  // alone leaves Asked false.
  press.Asked = editor.DialogsOpened(load) == opened + 1 && !editor.DialogAnswerPending();
  press.Message = MessageSince(messages);
  press.Steps = load ? StepsInTitle(WindowTitle(window)) : -1;
  // Withdraws an answer the press left unused, so that no later dialog picks up this path.
  editor.AnswerNextDialog(std::nullopt);
  return press;
}

}  // namespace

#if defined(_WIN32)
HWND MakeSettingsWindow() {
  // A message-only window is never shown but still holds title text, and the predefined STATIC
  // class needs no registration.
  return CreateWindowExA(0, "STATIC", "Zelvar", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                         GetModuleHandleA(nullptr), nullptr);
}

// Windows lets only the thread that created a window destroy it.
void DestroySettingsWindow(HWND window) { DestroyWindow(window); }

std::string WindowTitle(HWND window) {
  // Titles are cut to 511 bytes plus the terminator; the zero fill leaves an empty string if the
  // call fails.
  char text[512] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}
#else
HWND MakeSettingsWindow() { return Standin::MakeWindow("Zelvar"); }

// The stand-in keeps every window it made.
void DestroySettingsWindow(HWND) {}

std::string WindowTitle(HWND window) {
  const Standin::Window* w = Standin::WindowOf(window);
  // An unknown window reads as an empty title, which StepsInTitle turns into -1.
  return w != nullptr ? w->Text : std::string();
}
#endif

ButtonPress PressLoadButton(Editor& editor, HWND window, const std::string& path) {
  return Press(editor, window, LoadButton, path);
}

ButtonPress PressSaveButton(Editor& editor, HWND window, const std::string& path) {
  return Press(editor, window, SaveButton, path);
}

}  // namespace host
