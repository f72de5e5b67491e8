// The editor around the module's table, as every host of the module plays it: the live
// record the module's callbacks receive (trackbar and checkbox values, the services,
// the window), the services' answers, the colour conversions behind them, and the
// callbacks driven in the editor's order.
//
// The services are plain C functions without a context: they answer for the editor made
// last (one at a time drives the module). The test stand-in (host/standin/Host.h) adds
// what only tests need: every service call recorded, scripted answers and dialogs.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "host/ConversionServices.h"
#include "host/Frame.h"
#include "host/FrameServices.h"
#include "host/FrameWindow.h"
#include "host/Module.h"
#include "plugin/host_abi/HostAbi.h"

namespace host {

class Editor {
 public:
  explicit Editor(FilterTable* registration);
  virtual ~Editor();
  Editor(const Editor&) = delete;
  Editor& operator=(const Editor&) = delete;

  // The live record, as the editor fills it from the registration.
  FilterTable Live{};
  int32_t Track[TrackCount] = {};
  int32_t Check[CheckCount] = {};
  HostServices Services{};

  // What IsEditing, IsSaving and GetCurrentFrame answer.
  int32_t Editing = 1;
  int32_t Saving = 0;
  int32_t CurrentFrame = 0;
  // GetFileInfo's path of the edited video; nullopt gives a null pointer.
  std::optional<std::string> VideoPath;

  // The answer the next file dialog takes (a path chosen); without one it is cancelled.
  // The dialog takes it once.
  void AnswerNextDialog(std::optional<std::string> path) { dialogAnswer_ = std::move(path); }
  bool DialogAnswerPending() const { return dialogAnswer_.has_value(); }
  // How many load (or save) dialogs the module has opened so far.
  int DialogsOpened(bool load) const { return load ? loadDialogs_ : saveDialogs_; }

  // The conversion services during a frame callback: with a pool of more than one
  // thread they work ahead of the module and after it (see FrameServices.h).
  FrameServices Conversions;
  // The conversions the module's RgbToYc and YcToRgb reach: Conversions unless the
  // host serves its frames another way (an RgbaFrame, say); null restores Conversions.
  void UseConversions(ConversionServices* services);

  // A native host's frames (see FrameWindow.h): a rectangle beyond the band's columns is
  // drawn through a window of the frame, with the values of the frame (from Steps, the
  // steps of the module's table, while the sequence is followed) in the live record for
  // the call. Off, every frame goes to the module whole, as the editor hands it over.
  bool FollowFrame = false;
  std::vector<SequenceRecord> Steps;
  // With FollowFrame, the warp view also goes through the narrowest window that draws
  // the same (WarpWindowFor): for a host whose conversions cost by the column.
  bool NarrowWarp = false;
  // The values the module takes for the current frame.
  FrameValues CurrentValues() const;

  EditHandle Edit() const { return edit_; }
  int32_t Init();
  int32_t Exit();
  int32_t Proc(Frame& frame);
  // The same with the frame's conversions worked ahead into `work` (see FrameServices);
  // its writes land when the caller lands them.
  int32_t Proc(Frame& frame, FrameWork& work);
  int32_t Proc(FrameProcInfo* info);  // null allowed; the conversions left land before it returns
  int32_t WndProc(HWND window, uint32_t message, uint32_t wparam, int32_t lparam);
  // Fills a FrameProcInfo for a frame as the editor would.
  FrameProcInfo InfoFor(Frame& frame) const;

  // The editor the services answer for: the one made last, while it lives.
  static Editor* Current();

 protected:
  // Each service call, with its arguments, before it is answered.
  virtual void Called(const char* service, std::initializer_list<intptr_t> args);
  // IsFilterActive's answer: the filter is on.
  virtual int32_t FilterActiveAnswer();
  // GetHostInfo's version text; null (no text) selects the settings window's second layout.
  virtual const char* VersionTextAnswer();
  // A file dialog (load or save) with the module's filter pair and default name: the path
  // chosen into `buffer` (260 bytes) and 1, or 0 when it is cancelled.
  virtual int32_t AnswerDialog(bool load, char* buffer, const char* filterPair,
                               const char* defaultName);
  // After each conversion call has converted its pixels.
  virtual void Converted();

 private:
  // The callback on `info`, through a window of it where one is needed.
  int32_t Run(FrameProcInfo& info, FrameWork* work, bool land);

  EditHandle edit_;
  ConversionServices* conversions_ = &Conversions;
  std::string pathStore_;
  std::optional<std::string> dialogAnswer_;
  int loadDialogs_ = 0;
  int saveDialogs_ = 0;
  friend struct ServiceThunks;
};

// Copies `path` (at most 259 bytes) into a file dialog's 260-byte buffer with its NUL.
void CopyDialogPath(const std::string& path, char* buffer);

}  // namespace host
