// The host side: plays the video editor for tests, benchmarks and tools.
//
// It obtains the module's table only through GetFilterTable (linked in natively; on
// Windows from the real Tolvane.auf with LoadLibraryA), keeps the live record the
// module's callbacks receive, answers the services from a script, records every
// service call, and supplies frames and the colour conversions.
//
// The colour conversions behind the services are in ColourConvert.h.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/ColourConvert.h"
#include "host/FrameServices.h"
#include "host/FrameWindow.h"
#include "plugin/host_abi/HostAbi.h"

namespace host {

// The module's registration: the linked-in table (natively, and in the 64-bit frei0r
// plug-in for Windows); in the 32-bit Windows build the table of the DLL at `path`. Null
// when it cannot be loaded.
FilterTable* LoadModule(const char* path = nullptr);

// A frame of PixelYC with a row stride and guard pixels before and after the image,
// so tests can tell whether anything outside it was written.
class Frame {
 public:
  static constexpr int GuardPixels = 64;
  static constexpr int16_t Canary = 0x5A5A;

  Frame(int32_t width, int32_t height, int32_t stride = -1);
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  int32_t Stride() const { return stride_; }
  PixelYC* Image() { return pixels_.data() + GuardPixels; }
  const PixelYC* Image() const { return pixels_.data() + GuardPixels; }
  PixelYC& At(int32_t x, int32_t y) { return Image()[static_cast<ptrdiff_t>(y) * stride_ + x]; }
  const PixelYC& At(int32_t x, int32_t y) const {
    return Image()[static_cast<ptrdiff_t>(y) * stride_ + x];
  }
  // Fills the image (not the stride padding) from a function of the position.
  void Fill(const std::function<PixelYC(int32_t x, int32_t y)>& colour);
  // True when every guard pixel and every stride padding pixel still holds the canary.
  bool GuardsIntact() const;
  const std::vector<PixelYC>& Storage() const { return pixels_; }

 private:
  int32_t width_;
  int32_t height_;
  int32_t stride_;
  std::vector<PixelYC> pixels_;
};

struct ServiceCall {
  std::string Name;  // "IsEditing", "YcToRgb", ...
  std::vector<intptr_t> Args;
};

// One file dialog answer: a path (chosen) or nothing (cancelled).
using DialogAnswer = std::optional<std::string>;

class Host {
 public:
  explicit Host(FilterTable* registration);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // The live record, as the editor fills it from the registration.
  FilterTable Live{};
  int32_t Track[TrackCount] = {};
  int32_t Check[CheckCount] = {};
  HostServices Services{};

  // Scripted answers of the services.
  int32_t Editing = 1;
  int32_t Saving = 0;
  int32_t CurrentFrame = 0;
  int32_t FilterActive = 1;
  std::optional<std::string> VideoPath;    // GetFileInfo's path; nullopt gives a null pointer
  std::optional<std::string> VersionText;  // GetHostInfo's text; nullopt gives a null pointer
  std::deque<DialogAnswer> LoadAnswers;    // empty: the dialog is cancelled
  std::deque<DialogAnswer> SaveAnswers;
  std::function<void()> DuringConversion;  // runs inside each conversion call
  std::function<void()> DuringDialog;      // runs inside each file dialog

  // What the dialogs were shown: the filter pair bytes and the default name.
  std::vector<std::string> DialogFilters;
  std::vector<std::string> DialogDefaults;

  std::vector<ServiceCall> Calls;
  bool RecordCalls = true;  // off, Calls stays empty: fuzzing, where recording costs the most
  // Names of the recorded calls, in order.
  std::vector<std::string> CallNames() const;
  int CountCalls(const std::string& name) const;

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
  // The values the module takes for the current frame.
  FrameValues CurrentValues() const;

  // Offer (or withdraw) the extended service slot.
  void OfferExtendedService(bool offer);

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

  static Host* Current();

 private:
  // The callback on `info`, through a window of it where one is needed.
  int32_t Run(FrameProcInfo& info, FrameWork* work, bool land);

  EditHandle edit_;
  ConversionServices* conversions_ = &Conversions;
  std::string pathStore_;
  std::string versionStore_;
  friend struct ServiceThunks;
};

}  // namespace host
