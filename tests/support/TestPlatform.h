// What the tests need of the platform beyond the host side: a settings window for
// the module to put its buttons in, and the message boxes it showed. Natively these
// read the stand-in's records; on Windows they use real windows, and message boxes
// are found by a timer on the test's thread, read and dismissed.
#pragma once

#include <string>
#include <vector>

#include "platform/Platform.h"

namespace support {

struct ShownMessage {
  HWND Owner;
  std::string Text;
  std::string Caption;
  unsigned Type;
};

// Message boxes shown between Begin and End; End returns them in order.
class MessageCapture {
 public:
  MessageCapture();
  ~MessageCapture();
  std::vector<ShownMessage> Take();

 private:
  size_t first_;
};

struct Control {
  HWND Handle;
  std::string ClassName;
  std::string Text;
  unsigned long Style;
  int X, Y, Width, Height;  // client coordinates of the parent
  unsigned Id;
  HINSTANCE Instance;
};

HWND MakeSettingsWindow(const char* title);
void DestroySettingsWindow(HWND window);
std::string WindowText(HWND window);
// The child windows of a window, in creation order.
std::vector<Control> Children(HWND parent);
// Forgets what earlier tests left behind (natively: the stand-in's records).
void ResetPlatform();

}  // namespace support
