// The command line's session of the module: the host side's session (ModuleSession)
// with the tool's checks and messages around loading and saving sequence files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/Controls.h"
#include "host/Editor.h"
#include "host/ModuleSession.h"
#include "plugin/WorkingMemory.h"

namespace tools {

// The module's registration: natively the linked-in module; on Windows the
// Tolvane.auf beside the running program. Throws std::runtime_error when it cannot be
// loaded or its table is not the one this tool knows (six trackbars, four checkboxes).
FilterTable* LoadRegistration();

// Option names of the trackbars, in table order.
using host::TrackOptions;

class Session : public host::ModuleSession {
 public:
  // A native host's session: the rectangle anywhere on the frame (host/FrameWindow.h), and
  // the pixels the module hands back unchanged keeping their bytes.
  explicit Session(FilterTable* registration);

  // Loads a sequence file with the module's load button and ticks the follow-sequence
  // checkbox; `videoPath` is the edited video's path the module may offer as a default.
  // The file is read once beforehand, so an unreadable file is a one-line error and
  // never reaches the module. Returns the number of steps the module reports.
  int32_t LoadSequence(const std::string& path, const std::string& videoPath);
  // Saves the module's table with its save button into `path`.
  void SaveSequence(const std::string& path);

  // The frame callback as frame number `number`; throws when a live trackbar value lies
  // outside its range on frames of this size, and says once, in one line, when the
  // frame's rectangle is more than the module's bands hold.
  int32_t Render(host::Frame& frame, int32_t number);
  int32_t Render(host::Frame& frame, int32_t number, host::FrameWork& work);

 private:
  std::vector<SequenceRecord> SavedSteps();
  void CheckFrame(const host::Frame& frame);

  int32_t checkedWidth_ = -1;
  int32_t checkedHeight_ = -1;
};

// The steps of a sequence file as the module's parser reads them: loaded through the
// module's load button and written back with its save button into a temporary file.
std::vector<SequenceRecord> ReadSequenceThroughModule(Session& session, const std::string& path);

// The whole file; throws std::runtime_error with a one-line reason.
std::string ReadFileBytes(const std::string& path);

// Writes `steps` (at most 10000) into `path` with the module's save button, after
// loading them into its table with its load button, so the file holds exactly the
// lines the module writes. The file appears whole or not at all (see OutputFile).
void WriteSequenceThroughModule(Session& session, const std::vector<SequenceRecord>& steps,
                                const std::string& path);

}  // namespace tools
