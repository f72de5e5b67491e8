// The filter's settings window as the editor keeps it, and the module's key-in load and
// save buttons pressed with a scripted file dialog: the way every host reads and writes
// sequence files through the module's own paths.
#pragma once

#include <cstdint>
#include <string>

#include "host/Editor.h"

namespace host {

// A window for the module to use as its settings window (null when none can be made).
HWND MakeSettingsWindow();
void DestroySettingsWindow(HWND window);
std::string WindowTitle(HWND window);

// What one press of a load or save button did.
struct ButtonPress {
  bool Asked = false;   // the module opened its file dialog and took the scripted answer
  int32_t Steps = -1;   // the step count the window title shows afterwards; -1 when none
  std::string Message;  // the text (code page 932) of a message box the module showed
};

// Presses "打込みLoad" with the file dialog answering `path`. Natively the message box the
// module shows when a file cannot be read is only recorded, and returned here; on
// Windows a real one would wait for the user.
ButtonPress PressLoadButton(Editor& editor, HWND window, const std::string& path);
// Presses "打込みSave" with the file dialog answering `path`.
ButtonPress PressSaveButton(Editor& editor, HWND window, const std::string& path);

}  // namespace host
