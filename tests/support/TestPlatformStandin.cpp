// The test platform over the stand-in's records.
#include "platform/standin/Standin.h"
#include "tests/support/TestPlatform.h"

namespace support {

// Remembers how many boxes were already recorded, so Take leaves out earlier ones.
MessageCapture::MessageCapture() : first_(Standin::Recorded().MessageBoxes.size()) {}
MessageCapture::~MessageCapture() = default;

std::vector<ShownMessage> MessageCapture::Take() {
  std::vector<ShownMessage> shown;
  const auto& all = Standin::Recorded().MessageBoxes;
  for (size_t i = first_; i < all.size(); ++i) {
    shown.push_back({all[i].Owner, all[i].Text, all[i].Caption, all[i].Type});
  }
  // Moves the mark past what was returned, so a second Take gives only newer boxes.
  first_ = all.size();
  return shown;
}

HWND MakeSettingsWindow(const char* title) { return Standin::MakeWindow(title); }
// Does nothing here; the window's record is not removed by this call.
void DestroySettingsWindow(HWND) {}

std::string WindowText(HWND window) {
  const Standin::Window* w = Standin::WindowOf(window);
  // A handle without a record gives an empty string.
  return w != nullptr ? w->Text : std::string();
}

std::vector<Control> Children(HWND parent) {
  std::vector<Control> controls;
  for (HWND child : Standin::Children(parent)) {
    // Dereferenced unchecked, so every listed child must have a record.
    const Standin::Window& w = *Standin::WindowOf(child);
    // For a child window, the menu value carries its control id.
    controls.push_back({child, w.ClassName, w.Text, w.Style, w.X, w.Y, w.Width, w.Height,
                        static_cast<unsigned>(w.Menu), w.Instance});
  }
  return controls;
}

void ResetPlatform() { Standin::Reset(); }

}  // namespace support
