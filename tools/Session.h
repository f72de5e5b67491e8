// One editing session of the module, driven through the host side exactly as the
// editor drives it: the registration from GetFilterTable, the live trackbar and
// checkbox values, a settings window whose buttons load and save the key-in sequence,
// and one frame callback per frame with the frame number as the current frame.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/Controls.h"
#include "host/Host.h"
#include "plugin/WorkingMemory.h"

namespace tools {

// The module's registration: natively the linked-in module; on Windows the
// Tolvane.auf beside the running program. Throws std::runtime_error when it cannot be
// loaded or its table is not the one this tool knows (six trackbars, four checkboxes).
FilterTable* LoadRegistration();

// Option names of the trackbars, in table order.
using host::TrackOptions;

class Session {
 public:
  explicit Session(FilterTable* registration);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  host::Host& Editor() { return editor_; }
  void SetTrack(int index, int32_t value) { editor_.Track[index] = value; }
  void SetCheck(int index, bool on) { editor_.Check[index] = on ? 1 : 0; }

  // Loads a sequence file with the module's load button and ticks the follow-sequence
  // checkbox; `videoPath` is the edited video's path the module may offer as a default.
  // The file is read once beforehand, so an unreadable file is a one-line error and
  // never reaches the module. Returns the number of steps the module reports.
  int32_t LoadSequence(const std::string& path, const std::string& videoPath);
  // Saves the module's table with its save button into `path`.
  void SaveSequence(const std::string& path);

  // Runs the frame callback on one frame as frame number `number`.
  void Render(host::Frame& frame, int32_t number);
  // The same with the conversions worked ahead into `work`, whose writes the caller lands.
  void Render(host::Frame& frame, int32_t number, host::FrameWork& work);

 private:
  std::vector<SequenceRecord> SavedSteps();
  // Throws when a live trackbar value lies outside its range on frames of this size.
  void CheckFrameSize(int32_t width, int32_t height);
  // One line, once, when the frame's rectangle is more than the band holds.
  void SayBeyondBand();

  host::Host editor_;
  HWND window_ = nullptr;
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
