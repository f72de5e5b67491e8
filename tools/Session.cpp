// Drives the module through the host side; see Session.h.
#include "tools/Session.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "host/FrameWindow.h"
#include "host/Once.h"
#include "host/SettingsWindow.h"
#include "host/Text.h"
#include "tools/Files.h"
#include "tools/Messages.h"
#include "tools/Utf8.h"
#include "tools/video/Output.h"

namespace tools {

namespace {

// Takes sequence files and frames to the module through the host side and turns each failed check
// into a one-line error. A sequence path is first put into a form the module can open and measured
// against its dialog limit; after the button press, the module's message, whether it asked for a
// file and, on a load, its step count are checked in turn. Loading ends by saving the table to a
// scratch file and reading it back, so it depends on saving. Rendering stores the frame number,
// checks the settings against the frame, then calls the base class. The free functions at the end
// read and write sequence files by loading and saving through a session.
constexpr size_t DialogPathLimit = 259;  // the module's name buffer, less its NUL

#if defined(_WIN32)
// Loads the Tolvane.auf beside the running program by its wide name, so that a folder
// named in any language works; the host side then finds it loaded by its own name.
std::string ModuleBesideProgram() {
  // The call returns the buffer's size when the path was cut short, so a length of 32768 counts as
  // failure just like 0.
  wchar_t path[32768];
  const DWORD length = GetModuleFileNameW(nullptr, path, 32768);
  if (length == 0 || length >= 32768) return "Tolvane.auf";
  std::wstring folder(path, length);
  const size_t slash = folder.find_last_of(L"\\/");
  // The separator stays on, so the file name can be appended directly: C:\Tools\run.exe gives
  // C:\Tools\.
  folder = slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash + 1);
  // The handle is kept by nobody and not released: the module has to stay loaded for the bare name
  // to find it.
  if (LoadLibraryW((folder + L"Tolvane.auf").c_str()) != nullptr) return "Tolvane.auf";
  return Narrow(folder) + "Tolvane.auf";
}
#endif

// Reads the whole file, so that a missing, unreadable or folder path is reported here.
void CheckReadable(const std::string& path) {
  CheckInputPath(path);
  FILE* file = OpenFile(path, "rb");
  if (file == nullptr) Fail("cannot read " + path + ": " + std::strerror(errno));
  char buffer[4096];
  // The bytes are thrown away. A short read ends the loop at the end of the file or on an error,
  // and ferror tells the two apart. On Linux a folder opens without complaint and fails only at
  // the first read, so opening alone would not catch it.
  while (std::fread(buffer, 1, sizeof buffer, file) == sizeof buffer) {
  }
  const bool failed = std::ferror(file) != 0;
  // Copied before fclose, which may overwrite errno.
  const int error = errno;
  std::fclose(file);
  if (failed) Fail("cannot read " + path + ": " + std::strerror(error));
}

// Takes the path in the module's form, after ModulePath, because the limit counts bytes: 259 pass,
// 260 fail, and double-byte characters use it up twice as fast.
void CheckDialogPath(const std::string& path) {
  if (path.size() > DialogPathLimit) {
    Fail("path too long for the module's file dialog (more than 259 bytes): " + path);
  }
}

}  // namespace

FilterTable* LoadRegistration() {
#if defined(_WIN32)
  const std::string path = ModuleBesideProgram();
  FilterTable* table = host::LoadModule(path.c_str());
  if (table == nullptr) Fail("cannot load the module " + path);
#else
  FilterTable* table = host::LoadModule();
  if (table == nullptr) Fail("cannot load the module");
#endif
  // Checked before the table is used, since the code below indexes trackbars and checkboxes by
  // this tool's own constants. The message spells out 6 and 4, so it has to change along with
  // them.
  if (table->TrackCount != TrackCount || table->CheckCount != CheckCount) {
    Fail("the module's table has " + std::to_string(table->TrackCount) + " trackbars and " +
         std::to_string(table->CheckCount) + " checkboxes; this tool knows 6 and 4");
  }
  return table;
}

Session::Session(FilterTable* registration) : ModuleSession(registration) {
  Editor().FollowFrame = true;
  Editor().Conversions.KeepUnchanged(true);
}

int32_t Session::LoadSequence(const std::string& path, const std::string& videoPath) {
  CheckReadable(path);
  const std::string modulePath = ModulePath(path);
  if (modulePath.empty()) Fail("the module cannot open " + path + " by any name it can take");
  CheckDialogPath(modulePath);
  const std::string video = videoPath.empty() ? std::string() : ModulePath(videoPath);
  // The video is only a default for the module to offer, so a path without a usable form leaves it
  // unset and does not stop the load.
  Editor().VideoPath = video.empty() ? std::nullopt : std::optional<std::string>(video);
  const host::ButtonPress press = Load(modulePath);
  // The module's own words come first; the general errors below are for when it said nothing.
  if (!press.Message.empty()) Fail("the module says: " + host::Cp932ToUtf8(press.Message));
  if (!press.Asked) Fail("the module did not ask for the sequence file " + path);
  if (press.Steps < 0) Fail("the module did not report the loaded steps");
  // Reached only after a load that passed the checks above, so a refused file does not tick the
  // box.
  SetCheck(CheckFollowSequence, true);
  Editor().Steps = SavedSteps();
  // The editor's copy must match the module's table step for step: 12 reported and 11 read back is
  // an error.
  if (static_cast<int32_t>(Editor().Steps.size()) != press.Steps) {
    Fail("the module reported " + std::to_string(press.Steps) + " steps but saved " +
         std::to_string(Editor().Steps.size()));
  }
  return press.Steps;
}

// The module's table as its save button writes it, read back.
std::vector<SequenceRecord> Session::SavedSteps() {
  const ScratchFile scratch("sequence");
  const std::string& saved = scratch.Path;
  // Runs the same checks as any other save, so a failure to save here also fails the load that
  // asked for the steps.
  SaveSequence(saved);
  std::vector<SequenceRecord> records;
  if (!host::ReadSavedSteps(saved, records)) Fail("cannot read back the saved sequence " + saved);
  return records;
}

void Session::CheckFrame(const host::Frame& frame) {
  const int32_t width = frame.Width();
  const int32_t height = frame.Height();
  // Trackbar ranges depend on the frame size, so they are compared only when it changes; the
  // initial -1 makes the first frame count as a change. The size is remembered after the last
  // trackbar passes, so a size that failed is checked again next time.
  if (width != checkedWidth_ || height != checkedHeight_) {
    const FilterTable& t = Editor().Live;
    for (int i = 0; i < TrackCount; ++i) {
      const host::TrackRange range = host::NativeTrackRange(t, i, width, height);
      const int32_t value = Editor().Track[i];
      if (value < range.Minimum || value > range.Maximum) {
        Fail("--" + std::string(TrackOptions[i]) + " " + std::to_string(value) + " is outside " +
             std::to_string(range.Minimum) + " to " + std::to_string(range.Maximum) +
             " on frames of " + std::to_string(width) + "x" + std::to_string(height));
      }
    }
    checkedWidth_ = width;
    checkedHeight_ = height;
  }
  // With this checkbox ticked, the band warning below is not worked out at all.
  if (Editor().Check[CheckRangeCheck] != 0) return;
  const std::string line = host::BeyondBand(Editor().CurrentValues());
  // Unlike a trackbar out of range, this only warns and the frame is still rendered.
  if (!line.empty() && host::FirstTime(line)) PrintWarning(line);
}

int32_t Session::Render(host::Frame& frame, int32_t number) {
  // Stored before the check, which reads the editor's current values.
  Editor().CurrentFrame = number;
  CheckFrame(frame);
  return ModuleSession::Render(frame, number);
}

// Keeps the same order as the overload above and shares its remembered frame size, so switching
// between the two does not repeat the range check.
int32_t Session::Render(host::Frame& frame, int32_t number, host::FrameWork& work) {
  Editor().CurrentFrame = number;
  CheckFrame(frame);
  return ModuleSession::Render(frame, number, work);
}

void Session::SaveSequence(const std::string& path) {
  const std::string modulePath = ModulePath(path);
  if (modulePath.empty()) Fail("the module cannot write " + path + " by any name it can take");
  CheckDialogPath(modulePath);
  const host::ButtonPress press = Save(modulePath);
  if (!press.Message.empty()) Fail("the module says: " + host::Cp932ToUtf8(press.Message));
  if (!press.Asked) Fail("the module did not ask where to save the sequence");
}

// Reads until nothing more comes instead of asking for the size first. An empty file gives an
// empty string, not an error.
std::string ReadFileBytes(const std::string& path) {
  FILE* file = OpenFile(path, "rb");
  if (file == nullptr) Fail("cannot read " + path + ": " + std::strerror(errno));
  std::string bytes;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) Fail("cannot read " + path + ": " + std::strerror(errno));
  return bytes;
}

// Leaves its mark on the session: the file's steps replace those in the module's table, and the
// follow-sequence checkbox ends up ticked.
std::vector<SequenceRecord> ReadSequenceThroughModule(Session& session, const std::string& path) {
  session.LoadSequence(path, std::string());
  return session.Editor().Steps;
}

void WriteSequenceThroughModule(Session& session, const std::vector<SequenceRecord>& steps,
                                const std::string& path) {
  // Refused before the output is opened, so too long a list does not touch `path`.
  if (steps.size() > static_cast<size_t>(SequenceCapacity)) {
    Fail("more steps than the module's table holds (10000)");
  }
  OutputFile out(path);
  const ScratchFile loaded("load");
  {
    OutputFile lines(loaded.Path);
    // Large enough for any line: eight 32-bit numbers of up to 11 characters, seven separators of
    // 2, a newline and the NUL make 88 + 14 + 1 + 1 = 104.
    char line[128];
    for (const SequenceRecord& s : steps) {
      const int length = std::snprintf(line, sizeof line, "%d, %d, %d, %d, %d, %d, %d, %d\n",
                                       static_cast<int>(s.Frame), static_cast<int>(s.StartX),
                                       static_cast<int>(s.StartY), static_cast<int>(s.Width),
                                       static_cast<int>(s.Height), static_cast<int>(s.ApexX),
                                       static_cast<int>(s.ApexY), static_cast<int>(s.Spherical));
      lines.Write(line, static_cast<size_t>(length));
    }
    // The lines must be complete on disk before the module opens them; the inner block also ends
    // the writer's life before the load.
    lines.Commit();
  }
  const int32_t count = session.LoadSequence(loaded.Path, std::string());
  // Catches lines the module's parser did not take: 3 steps written and 2 loaded stops here,
  // before anything is committed to `path`.
  if (count != static_cast<int32_t>(steps.size())) {
    Fail("the module took " + std::to_string(count) + " of " + std::to_string(steps.size()) +
         " steps");
  }
  const ScratchFile saved("save");
  session.SaveSequence(saved.Path);
  // The module only sees scratch names, so `path` itself needs no code page form and is not bound
  // by the dialog limit.
  out.Write(ReadFileBytes(saved.Path));
  out.Commit();
}

}  // namespace tools
