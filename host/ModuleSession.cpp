// The shipped hosts' session of the module; see ModuleSession.h.
#include "host/ModuleSession.h"

#include <cstdio>
#include <stdexcept>

#if !defined(_WIN32)
#include "platform/standin/Standin.h"
#endif

namespace host {

// Ties one editor and its settings window to the session's lifetime: the window goes into the live
// record before Init, and Exit runs before the window is destroyed. Button presses and renders in
// between share that editor, and each render sets the current frame number before the callback.
// ReadSavedSteps works apart from any session.
ModuleSession::ModuleSession(FilterTable* registration) : editor_(registration) {
  window_ = MakeSettingsWindow();
  // A throw here comes before Init, and the destructor does not run for an unfinished object, so
  // Exit is never called without Init.
  if (window_ == nullptr) throw std::runtime_error("cannot create the settings window");
  editor_.Live.Window = window_;
#if defined(_WIN32)
  editor_.Live.Instance = GetModuleHandleA("Tolvane.auf");
#endif
  editor_.Editing = 1;
  editor_.Saving = 0;
  editor_.Init();
}

ModuleSession::~ModuleSession() {
  editor_.Exit();
  DestroySettingsWindow(window_);
}

ButtonPress ModuleSession::Load(const std::string& path) { return Press(PressLoadButton, path); }
ButtonPress ModuleSession::Save(const std::string& path) { return Press(PressSaveButton, path); }

ButtonPress ModuleSession::Press(ButtonPress (*press)(::host::Editor&, HWND, const std::string&),
                                 const std::string& path) {
  const ButtonPress pressed = press(editor_, window_, path);
  ForgetPlatformRecords();
  return pressed;
}

int32_t ModuleSession::Render(FrameProcInfo& info, int32_t number) {
  editor_.CurrentFrame = number;
  // Replaces whatever handle the caller left in the record with this editor's own.
  info.Edit = editor_.Edit();
  return editor_.Proc(&info);
}

int32_t ModuleSession::Render(Frame& frame, int32_t number) {
  editor_.CurrentFrame = number;
  return editor_.Proc(frame);
}

int32_t ModuleSession::Render(Frame& frame, int32_t number, FrameWork& work) {
  editor_.CurrentFrame = number;
  return editor_.Proc(frame, work);
}

void ModuleSession::ForgetPlatformRecords() {
#if !defined(_WIN32)
  Standin::Recorded().TitlesSet.clear();
  Standin::Recorded().MessageBoxes.clear();
#endif
}

bool ReadSavedSteps(const std::string& path, std::vector<SequenceRecord>& steps) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  char line[256];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    SequenceRecord r{};
    // A line counts only when all eight numbers parse: "5, 10, 20" gives 3 and is skipped, while
    // steps already in the vector stay.
    if (std::sscanf(line, "%d, %d, %d, %d, %d, %d, %d, %d", &r.Frame, &r.StartX, &r.StartY,
                    &r.Width, &r.Height, &r.ApexX, &r.ApexY, &r.Spherical) == 8) {
      steps.push_back(r);
    }
  }
  std::fclose(file);
  return true;
}

}  // namespace host
