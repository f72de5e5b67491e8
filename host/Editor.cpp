// The editor around the module's table; see Editor.h.
#include "host/Editor.h"

#include <algorithm>
#include <cstring>

namespace host {

namespace {

Editor* CurrentEditor = nullptr;
// Only the address matters: it gives edit_ a non-null handle value that the services pass back.
int EditToken = 0;

}  // namespace

void CopyDialogPath(const std::string& path, char* buffer) {
  // Longer paths are cut at 259 bytes, which leaves the last of the 260 for the NUL.
  const size_t n = std::min<size_t>(path.size(), 259);
  std::memcpy(buffer, path.data(), n);
  buffer[n] = '\0';
}

// The services, as plain C functions over the current editor.
struct ServiceThunks {
  static Editor& E() { return *CurrentEditor; }
  static intptr_t Arg(const void* p) { return reinterpret_cast<intptr_t>(p); }
  static int32_t TV_CDECL IsEditing(EditHandle edit) {
    E().Called("IsEditing", {Arg(edit)});
    return E().Editing;
  }
  static int32_t TV_CDECL IsSaving(EditHandle edit) {
    E().Called("IsSaving", {Arg(edit)});
    return E().Saving;
  }
  static int32_t TV_CDECL GetCurrentFrame(EditHandle edit) {
    E().Called("GetCurrentFrame", {Arg(edit)});
    return E().CurrentFrame;
  }
  static int32_t TV_CDECL GetFileInfo(EditHandle edit, SourceFileInfo* info) {
    E().Called("GetFileInfo", {Arg(edit), Arg(info)});
    Editor& e = E();
    // The module gets a pointer into this copy, not into VideoPath, so the text stays put if the
    // host changes VideoPath after the call.
    if (e.VideoPath) e.pathStore_ = *e.VideoPath;
    info->Path = e.VideoPath ? e.pathStore_.c_str() : nullptr;
    return 1;
  }
  static int32_t TV_CDECL IsFilterActive(FilterTable* table) {
    E().Called("IsFilterActive", {Arg(table)});
    return E().FilterActiveAnswer();
  }
  static int32_t TV_CDECL RgbToYc(PixelYC* to, const PixelBGR* from, int32_t count) {
    E().Called("RgbToYc", {Arg(to), Arg(from), intptr_t{count}});
    E().conversions_->RgbToYc(to, from, count);
    E().Converted();
    return 1;
  }
  static int32_t TV_CDECL YcToRgb(PixelBGR* to, const PixelYC* from, int32_t count) {
    E().Called("YcToRgb", {Arg(to), Arg(from), intptr_t{count}});
    E().conversions_->YcToRgb(to, from, count);
    E().Converted();
    return 1;
  }
  static int32_t Ask(bool load, char* buffer, const char* filter, const char* defaultName) {
    E().Called(load ? "AskLoadFileName" : "AskSaveFileName",
               {Arg(buffer), Arg(filter), Arg(defaultName)});
    // Counted before the answer is known, so a cancelled dialog counts as opened too.
    ++(load ? E().loadDialogs_ : E().saveDialogs_);
    return E().AnswerDialog(load, buffer, filter, defaultName);
  }
  static int32_t TV_CDECL AskLoadFileName(char* buffer, const char* filter, const char* name) {
    return Ask(true, buffer, filter, name);
  }
  static int32_t TV_CDECL AskSaveFileName(char* buffer, const char* filter, const char* name) {
    return Ask(false, buffer, filter, name);
  }
  static int32_t TV_CDECL GetHostInfo(EditHandle edit, HostInfo* info) {
    E().Called("GetHostInfo", {Arg(edit), Arg(info)});
    info->Version = E().VersionTextAnswer();
    return 1;
  }
};

Editor::Editor(FilterTable* registration) : edit_(&EditToken) {
  CurrentEditor = this;
  // The whole registration is copied first; the value and service pointers are then redirected to
  // this object's own arrays below. The other way round, the copy would overwrite them. As Live
  // then points into this object, an Editor cannot be copied.
  std::memcpy(&Live, registration, sizeof Live);
  for (int i = 0; i < TrackCount; ++i) Track[i] = registration->TrackDefaults[i];
  for (int i = 0; i < CheckCount; ++i) Check[i] = registration->CheckDefaults[i];
  Services.IsEditing = ServiceThunks::IsEditing;
  Services.IsSaving = ServiceThunks::IsSaving;
  Services.GetCurrentFrame = ServiceThunks::GetCurrentFrame;
  Services.GetFileInfo = ServiceThunks::GetFileInfo;
  Services.IsFilterActive = ServiceThunks::IsFilterActive;
  Services.RgbToYc = ServiceThunks::RgbToYc;
  Services.YcToRgb = ServiceThunks::YcToRgb;
  Services.AskLoadFileName = ServiceThunks::AskLoadFileName;
  Services.AskSaveFileName = ServiceThunks::AskSaveFileName;
  Services.GetHostInfo = ServiceThunks::GetHostInfo;
  Live.TrackValues = Track;
  Live.CheckValues = Check;
  Live.Services = &Services;
}

Editor::~Editor() {
  // An older editor destroyed after a newer one was made must not take the services away from the
  // newer one.
  if (CurrentEditor == this) CurrentEditor = nullptr;
}

Editor* Editor::Current() { return CurrentEditor; }

void Editor::Called(const char*, std::initializer_list<intptr_t>) {}

int32_t Editor::FilterActiveAnswer() { return 1; }

const char* Editor::VersionTextAnswer() { return nullptr; }

int32_t Editor::AnswerDialog(bool, char* buffer, const char*, const char*) {
  // With no answer waiting the buffer is left untouched and 0 means cancelled. A waiting answer is
  // copied out before it is reset, so the next dialog is cancelled unless a new answer is set.
  if (!dialogAnswer_) return 0;
  CopyDialogPath(*dialogAnswer_, buffer);
  dialogAnswer_.reset();
  return 1;
}

void Editor::Converted() {}

void Editor::UseConversions(ConversionServices* services) {
  conversions_ = services != nullptr ? services : &Conversions;
}

int32_t Editor::Init() { return Live.Init(&Live); }
int32_t Editor::Exit() { return Live.Exit(&Live); }

FrameProcInfo Editor::InfoFor(Frame& frame) const {
  FrameProcInfo info{};
  info.Image = frame.Image();
  info.Width = frame.Width();
  info.Height = frame.Height();
  info.Stride = frame.Stride();
  info.Edit = edit_;
  return info;
}

int32_t Editor::Proc(Frame& frame) {
  FrameProcInfo info = InfoFor(frame);
  return Proc(&info);
}

int32_t Editor::Proc(Frame& frame, FrameWork& work) {
  FrameProcInfo info = InfoFor(frame);
  // With land false the frame's queued writes stay in `work` after the callback; they reach the
  // pixels when the caller passes it to FrameServices::Land.
  return Run(info, &work, false);
}

int32_t Editor::Proc(FrameProcInfo* info) {
  // Without a frame description there is nothing to convert or to window, so the null goes
  // straight to the module, outside Begin and End.
  if (info == nullptr) return Live.Proc(&Live, info);
  return Run(*info, nullptr, true);
}

FrameValues Editor::CurrentValues() const {
  return ValuesAt(Track, Check[CheckSpherical], Check[CheckFollowSequence] != 0, Steps,
                  CurrentFrame);
}

int32_t Editor::Run(FrameProcInfo& info, FrameWork* work, bool land) {
  // Starts as the whole frame, so with FollowFrame off, or with no image, the direct call below is
  // taken.
  FrameWindow window{0, info.Width};
  FrameValues values{};
  if (FollowFrame && info.Image != nullptr) {
    values = CurrentValues();
    window = WindowFor(values.Track[TrackStartX], values.Track[TrackWidth], info.Width);
    // The narrower warp window is tried only where the first window still starts at column 0, and
    // not in the range-check view, where the module shades the pixels itself.
    if (window.Left == 0 && NarrowWarp && Check[CheckRangeCheck] == 0) {
      window = WarpWindowFor(values, info.Width);
    }
  }
  // Nothing is cut off, so the module runs on the live values as they stand and follows the
  // sequence itself.
  if (window.Left == 0 && window.Width == info.Width) {
    Conversions.Begin(info, work);
    const int32_t result = Live.Proc(&Live, &info);
    Conversions.End(land);
    return result;
  }
  // The frame's values in the live record, the rectangle moved into the window.
  int32_t track[TrackCount];
  int32_t check[CheckCount];
  // The host's own settings are set aside here and put back after the call, so the frame's values
  // last for this one callback.
  std::copy(Track, Track + TrackCount, track);
  std::copy(Check, Check + CheckCount, check);
  std::copy(values.Track, values.Track + TrackCount, Track);
  // The module counts columns from the window's left edge: with start-x 5000 and a window from
  // column 4000, it is given 1000.
  Track[TrackStartX] -= window.Left;
  Check[CheckSpherical] = values.Spherical;
  // The sequence step is already in Track and the spherical box, so following is switched off for
  // the call; otherwise the module could replace the shifted start-x with the step's own.
  Check[CheckFollowSequence] = 0;
  FrameProcInfo part = info;
  // Only the start and the width change. The stride stays that of the full frame, so stepping down
  // a row still lands in the same column.
  part.Image = info.Image + window.Left;
  part.Width = window.Width;
  Conversions.Begin(part, work);
  const int32_t result = Live.Proc(&Live, &part);
  Conversions.End(land);
  std::copy(track, track + TrackCount, Track);
  std::copy(check, check + CheckCount, Check);
  return result;
}

int32_t Editor::WndProc(HWND window, uint32_t message, uint32_t wparam, int32_t lparam) {
  return Live.WndProc(window, message, wparam, lparam, edit_, &Live);
}

}  // namespace host
