// The host side's editor model; see Host.h.
#include "host/Host.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#if defined(TOLVANE_LINKED_MODULE)
#include "plugin/WorkingMemory.h"
#endif

namespace host {

namespace {

// The services take no host argument, so they reach their host through this pointer. The host
// constructed last holds it, and a service may be called only while it is set.
Host* CurrentHost = nullptr;
// Only the address serves: it gives edit_ a non-null handle, the same one for every host.
int EditToken = 0;

}  // namespace

// Gives null when the library does not load or lacks the export. The library is not freed here, so
// a table that points into it stays usable after the return.
FilterTable* LoadModule(const char* path) {
#if !defined(TOLVANE_LINKED_MODULE)
  HMODULE module = LoadLibraryA(path != nullptr ? path : "Tolvane.auf");
  if (module == nullptr) return nullptr;
  using GetTable = FilterTable*(__cdecl*)(void);
  auto get =
      reinterpret_cast<GetTable>(reinterpret_cast<void*>(GetProcAddress(module, "GetFilterTable")));
  return get != nullptr ? get() : nullptr;
#else
  (void)path;
  return GetFilterTable();
#endif
}

// A negative stride means rows packed at the width. The store is one guard, the image, then
// another guard, all filled with Canary first; only the first width_ pixels of each row then turn
// black. With width 4, stride 6 and height 2 the image takes 12 pixels, and columns 4 and 5 of
// both rows keep the Canary that GuardsIntact looks for.
Frame::Frame(int32_t width, int32_t height, int32_t stride)
    : width_(width), height_(height), stride_(stride < 0 ? width : stride) {
  const size_t rows = height_ > 0 ? static_cast<size_t>(height_) : 0;
  const size_t image = rows * static_cast<size_t>(std::max(stride_, 0));
  pixels_.assign(image + 2 * GuardPixels, PixelYC{Canary, Canary, Canary});
  // The image black, row by row (not through Fill's call a pixel: frames of 4K are made
  // while a render waits for them).
  for (int32_t y = 0; y < height_; ++y) std::fill_n(&At(0, y), width_, PixelYC{0, 0, 0});
}

void Frame::Fill(const std::function<PixelYC(int32_t, int32_t)>& colour) {
  for (int32_t y = 0; y < height_; ++y) {
    for (int32_t x = 0; x < width_; ++x) At(x, y) = colour(x, y);
  }
}

bool Frame::GuardsIntact() const {
  auto canary = [](const PixelYC& p) { return p.Y == Canary && p.Cb == Canary && p.Cr == Canary; };
  for (size_t i = 0; i < static_cast<size_t>(GuardPixels); ++i) {
    // One index walks both guards, inwards from the first and from the last pixel of the store.
    if (!canary(pixels_[i]) || !canary(pixels_[pixels_.size() - 1 - i])) return false;
  }
  for (int32_t y = 0; y < height_; ++y) {
    // The padding between width and stride must be untouched too; there is none when the two are
    // equal.
    for (int32_t x = width_; x < stride_; ++x) {
      if (!canary(At(x, y))) return false;
    }
  }
  return true;
}

// The services, as plain C functions over the current host.
struct ServiceThunks {
  static Host& H() { return *CurrentHost; }
  static void Note(const char* name, std::initializer_list<intptr_t> args) {
    // Pointers are kept as plain numbers, good for comparing but not for reading through later,
    // when what they pointed to may be gone.
    if (H().RecordCalls) H().Calls.push_back({name, std::vector<intptr_t>(args)});
  }
  static int32_t TV_CDECL IsEditing(EditHandle edit) {
    Note("IsEditing", {reinterpret_cast<intptr_t>(edit)});
    return H().Editing;
  }
  static int32_t TV_CDECL IsSaving(EditHandle edit) {
    Note("IsSaving", {reinterpret_cast<intptr_t>(edit)});
    return H().Saving;
  }
  static int32_t TV_CDECL GetCurrentFrame(EditHandle edit) {
    Note("GetCurrentFrame", {reinterpret_cast<intptr_t>(edit)});
    return H().CurrentFrame;
  }
  static int32_t TV_CDECL GetFileInfo(EditHandle edit, SourceFileInfo* info) {
    Note("GetFileInfo", {reinterpret_cast<intptr_t>(edit), reinterpret_cast<intptr_t>(info)});
    Host& h = H();
    // The module gets a pointer to the host's own copy, which stays valid after the return, until
    // a later call stores another path. Without a VideoPath it gets null, and the call still
    // returns 1.
    if (h.VideoPath) h.pathStore_ = *h.VideoPath;
    info->Path = h.VideoPath ? h.pathStore_.c_str() : nullptr;
    return 1;
  }
  static int32_t TV_CDECL IsFilterActive(FilterTable* table) {
    Note("IsFilterActive", {reinterpret_cast<intptr_t>(table)});
    return H().FilterActive;
  }
  static int32_t TV_CDECL RgbToYc(PixelYC* to, const PixelBGR* from, int32_t count) {
    Note("RgbToYc",
         {reinterpret_cast<intptr_t>(to), reinterpret_cast<intptr_t>(from), intptr_t{count}});
    // Goes through conversions_, so UseConversions decides who converts. With a pool the write may
    // only be queued here, so DuringConversion can run before the pixels are in the frame.
    H().conversions_->RgbToYc(to, from, count);
    if (H().DuringConversion) H().DuringConversion();
    return 1;
  }
  static int32_t TV_CDECL YcToRgb(PixelBGR* to, const PixelYC* from, int32_t count) {
    Note("YcToRgb",
         {reinterpret_cast<intptr_t>(to), reinterpret_cast<intptr_t>(from), intptr_t{count}});
    H().conversions_->YcToRgb(to, from, count);
    if (H().DuringConversion) H().DuringConversion();
    return 1;
  }
  // Plays a file dialog from a queue of prepared answers: records what was asked, then takes the
  // front answer. An exhausted queue and an empty answer both return 0 and leave the buffer as it
  // was, but the empty answer is used up.
  static int32_t Ask(const char* name, std::deque<DialogAnswer>& answers, char* buffer,
                     const char* filter, const char* defaultName) {
    Note(name, {reinterpret_cast<intptr_t>(buffer), reinterpret_cast<intptr_t>(filter),
                reinterpret_cast<intptr_t>(defaultName)});
    Host& h = H();
    std::string pair;
    // The filter is a run of zero-terminated strings closed by an empty one, so a zero ends it
    // only at the very start or right after another zero. "A\0*.x\0\0" is kept as 6 characters,
    // inner zeros included. Testing p == filter first keeps p[-1] from reading before the string.
    for (const char* p = filter; !(p[0] == '\0' && (p == filter || p[-1] == '\0')); ++p) {
      pair.push_back(*p);
    }
    h.DialogFilters.push_back(pair);
    h.DialogDefaults.push_back(defaultName != nullptr ? defaultName : "");
    // Runs before the queue is looked at, so the hook can still add the answer to this very
    // dialog.
    if (h.DuringDialog) h.DuringDialog();
    if (answers.empty()) return 0;
    // Copied, since pop_front destroys the element.
    const DialogAnswer answer = answers.front();
    answers.pop_front();
    if (!answer) return 0;
    // At most 259 characters and the terminator are written, so the caller's buffer must hold 260
    // bytes; an answer of 300 characters is cut to 259.
    const size_t n = std::min<size_t>(answer->size(), 259);
    std::memcpy(buffer, answer->data(), n);
    buffer[n] = '\0';
    return 1;
  }
  static int32_t TV_CDECL AskLoadFileName(char* buffer, const char* filter, const char* name) {
    return Ask("AskLoadFileName", H().LoadAnswers, buffer, filter, name);
  }
  static int32_t TV_CDECL AskSaveFileName(char* buffer, const char* filter, const char* name) {
    return Ask("AskSaveFileName", H().SaveAnswers, buffer, filter, name);
  }
  static int32_t TV_CDECL GetHostInfo(EditHandle edit, HostInfo* info) {
    Note("GetHostInfo", {reinterpret_cast<intptr_t>(edit), reinterpret_cast<intptr_t>(info)});
    Host& h = H();
    if (h.VersionText) h.versionStore_ = *h.VersionText;
    info->Version = h.VersionText ? h.versionStore_.c_str() : nullptr;
    return 1;
  }
  static int32_t TV_CDECL Extended() { return 0; }
};

Host::Host(FilterTable* registration) : edit_(&EditToken) {
  CurrentHost = this;
  // Live is the host's own copy of the record, so the pointers set below do not alter the module's
  // registration. They must be set after this copy, which would overwrite them.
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
  // These point into this object, so it must stay at its address while the module uses Live.
  Live.TrackValues = Track;
  Live.CheckValues = Check;
  Live.Services = &Services;
}

Host::~Host() {
  // Destroying an older host leaves a newer one current.
  if (CurrentHost == this) CurrentHost = nullptr;
}

Host* Host::Current() { return CurrentHost; }

void Host::UseConversions(ConversionServices* services) {
  // Null goes back to the host's own Conversions.
  conversions_ = services != nullptr ? services : &Conversions;
}

void Host::OfferExtendedService(bool offer) {
  Services.ExtendedService =
      offer ? reinterpret_cast<AnyServiceFn>(&ServiceThunks::Extended) : nullptr;
}

std::vector<std::string> Host::CallNames() const {
  std::vector<std::string> names;
  for (const ServiceCall& call : Calls) names.push_back(call.Name);
  return names;
}

int Host::CountCalls(const std::string& name) const {
  return static_cast<int>(std::count_if(Calls.begin(), Calls.end(),
                                        [&](const ServiceCall& c) { return c.Name == name; }));
}

int32_t Host::Init() { return Live.Init(&Live); }
int32_t Host::Exit() { return Live.Exit(&Live); }

FrameProcInfo Host::InfoFor(Frame& frame) const {
  FrameProcInfo info{};
  info.Image = frame.Image();
  info.Width = frame.Width();
  info.Height = frame.Height();
  info.Stride = frame.Stride();
  info.Edit = edit_;
  return info;
}

int32_t Host::Proc(Frame& frame) {
  FrameProcInfo info = InfoFor(frame);
  return Proc(&info);
}

int32_t Host::Proc(Frame& frame, FrameWork& work) {
  FrameProcInfo info = InfoFor(frame);
  // The writes may still wait in `work` on return; they must be landed with Conversions.Land
  // before the frame is read.
  return Run(info, &work, false);
}

int32_t Host::Proc(FrameProcInfo* info) {
  // Run reads through the pointer, so a null goes straight to the module, with no frame begun.
  if (info == nullptr) return Live.Proc(&Live, info);
  return Run(*info, nullptr, true);
}

FrameValues Host::CurrentValues() const {
  return ValuesAt(Track, Check[CheckSpherical], Check[CheckFollowSequence] != 0, Steps,
                  CurrentFrame);
}

// Calls the module on the whole frame, or on a window when the rectangle passes the band's
// columns. On a frame 4000 wide, a rectangle at 2000 and 1000 wide ends at 3000, so Left is 3000 -
// 2730 = 270, the window is 3730 wide and the rectangle moves to 1730, ending at column 2730.
int32_t Host::Run(FrameProcInfo& info, FrameWork* work, bool land) {
  FrameWindow window{0, info.Width};
  FrameValues values{};
  if (FollowFrame && info.Image != nullptr) {
    values = CurrentValues();
    window = WindowFor(values.Track[TrackStartX], values.Track[TrackWidth], info.Width);
  }
  // Nothing to move: the module reads the live values and follows the sequence itself.
  if (window.Left == 0) {
    Conversions.Begin(info, work);
    const int32_t result = Live.Proc(&Live, &info);
    Conversions.End(land);
    return result;
  }
  // The frame's values in the live record, the rectangle moved into the window.
  int32_t track[TrackCount];
  int32_t check[CheckCount];
  std::copy(Track, Track + TrackCount, track);
  std::copy(Check, Check + CheckCount, check);
  std::copy(values.Track, values.Track + TrackCount, Track);
  Track[TrackStartX] -= window.Left;
  Check[CheckSpherical] = values.Spherical;
  // The step's values are already in Track; still following, the module would take the step's
  // unmoved rectangle instead.
  Check[CheckFollowSequence] = 0;
  FrameProcInfo part = info;
  // Stride stays the whole frame's, so each row of the window begins Left pixels into its frame
  // row.
  part.Image = info.Image + window.Left;
  part.Width = window.Width;
  // The services must be given the same image and width as the module, since they find rows and
  // columns from them.
  Conversions.Begin(part, work);
  const int32_t result = Live.Proc(&Live, &part);
  Conversions.End(land);
  // The user's own values come back, so a change the module made to Track or Check during a
  // windowed call is dropped.
  std::copy(track, track + TrackCount, Track);
  std::copy(check, check + CheckCount, Check);
  return result;
}

int32_t Host::WndProc(HWND window, uint32_t message, uint32_t wparam, int32_t lparam) {
  return Live.WndProc(window, message, wparam, lparam, edit_, &Live);
}

}  // namespace host
