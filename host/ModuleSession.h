// One session of the module as the shipped hosts drive it (the command line, the frei0r
// plug-in and the MLT filter): the editor around the module's table with a settings
// window for the key-in buttons, Init when it starts and Exit when it ends, the load and
// save buttons pressed with the file dialog answering, and one frame callback a frame.
// The editor counts the file dialogs the module opens, to tell whether it asked for a
// file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/Editor.h"
#include "host/SettingsWindow.h"

namespace host {

class ModuleSession {
 public:
  // Throws std::runtime_error when no settings window can be made.
  explicit ModuleSession(FilterTable* registration);
  ~ModuleSession();
  ModuleSession(const ModuleSession&) = delete;
  ModuleSession& operator=(const ModuleSession&) = delete;

  ::host::Editor& Editor() { return editor_; }
  const ::host::Editor& Editor() const { return editor_; }
  void SetTrack(int index, int32_t value) { editor_.Track[index] = value; }
  void SetCheck(int index, bool on) { editor_.Check[index] = on ? 1 : 0; }

  // The load or save button pressed with the file dialog answering `path`; what the
  // module showed in a message box, if anything, is in the result.
  ButtonPress Load(const std::string& path);
  ButtonPress Save(const std::string& path);

  // The frame callback as frame number `number`.
  int32_t Render(FrameProcInfo& info, int32_t number);
  int32_t Render(Frame& frame, int32_t number);
  // The same with the conversions worked ahead into `work`, whose writes the caller lands.
  int32_t Render(Frame& frame, int32_t number, FrameWork& work);

 private:
  // One button pressed, with the calls recorded while it is.
  ButtonPress Press(ButtonPress (*press)(::host::Editor&, HWND, const std::string&),
                    const std::string& path);
  // Off Windows the platform keeps every title and message box the module made; a host
  // that runs for hours keeps none once it has read them.
  void ForgetPlatformRecords();

  ::host::Editor editor_;
  HWND window_ = nullptr;
};

// The steps of a file the module's save button wrote, appended to `steps`, every line of
// eight numbers as the module writes them; false when the file cannot be opened.
bool ReadSavedSteps(const std::string& path, std::vector<SequenceRecord>& steps);

}  // namespace host
