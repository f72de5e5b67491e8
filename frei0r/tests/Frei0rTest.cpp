// Support of the plug-in's tests; see Frei0rTest.h.
#include "frei0r/tests/Frei0rTest.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <stdexcept>

#include "tools/Render.h"
#include "tools/Session.h"

// Drives a frei0r plug-in built as a shared library through its C entry points and gives tests the
// means to judge the result. One shared copy of the library serves every Instance: settings go in
// by parameter name, then a picture goes through Update. The same settings can be rendered by a
// tools::Session instead, so that the two pictures can be compared byte by byte. Other helpers
// make per-test folders, write sequence text, and start host programs with a controlled
// environment and captured output.
extern char** environ;

namespace frei0r_test {

namespace {

// Throws on a missing entry point, so a Plugin that has been filled in holds no null pointers and
// callers need not check them. F must match the entry point's real signature, since the cast
// cannot verify it.
template <typename F>
F Symbol(void* library, const char* name) {
  void* symbol = dlsym(library, name);
  if (symbol == nullptr) throw std::runtime_error(std::string("tolvane.so lacks ") + name);
  return reinterpret_cast<F>(symbol);
}

}  // namespace

Settings Warp(int32_t startX, int32_t startY, int32_t width, int32_t height, int32_t apexX,
              int32_t apexY) {
  Settings s;
  // The order here is the track index order, which Apply, Reference and RenderOptions rely on when
  // they walk Track from 0 to TrackCount.
  const int32_t track[TrackCount] = {startX, startY, width, height, apexX, apexY};
  std::copy(track, track + TrackCount, s.Track);
  s.RangeCheck = false;
  return s;
}

// Asks the plug-in itself for its parameter list on each call, so tests depend on names and not on
// positions. An unknown name throws, and no index outside the list is ever returned.
int Plugin::Index(const std::string& name) const {
  f0r_plugin_info_t info{};
  GetPluginInfo(&info);
  for (int i = 0; i < info.num_params; ++i) {
    f0r_param_info_t param{};
    GetParamInfo(&param, i);
    if (param.name != nullptr && name == param.name) return i;
  }
  throw std::runtime_error("no parameter " + name);
}

const Plugin& LoadPlugin() {
  // The static is initialised once, on first use, and shared by all instances. If the lambda
  // throws, the static stays unset and the next call tries again. The library handle is not kept
  // or closed, so the function pointers stay valid until the process ends.
  static const Plugin plugin = [] {
    const std::string path = std::string(TOLVANE_FREI0R_DIR) + "/tolvane.so";
    // RTLD_NOW makes an unresolved symbol fail here, with a dlerror text, and not in the middle of
    // a render. RTLD_LOCAL keeps the plug-in's symbols from being used to resolve those of
    // libraries loaded later.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) throw std::runtime_error(std::string("dlopen: ") + dlerror());
    Plugin p{};
    p.Init = Symbol<int (*)()>(library, "f0r_init");
    p.GetPluginInfo = Symbol<void (*)(f0r_plugin_info_t*)>(library, "f0r_get_plugin_info");
    p.GetParamInfo = Symbol<void (*)(f0r_param_info_t*, int)>(library, "f0r_get_param_info");
    p.Construct = Symbol<f0r_instance_t (*)(unsigned, unsigned)>(library, "f0r_construct");
    p.Destruct = Symbol<void (*)(f0r_instance_t)>(library, "f0r_destruct");
    p.SetParam = Symbol<void (*)(f0r_instance_t, f0r_param_t, int)>(library, "f0r_set_param_value");
    p.GetParam = Symbol<void (*)(f0r_instance_t, f0r_param_t, int)>(library, "f0r_get_param_value");
    p.Update =
        Symbol<void (*)(f0r_instance_t, double, const uint32_t*, uint32_t*)>(library, "f0r_update");
    // f0r_init has to succeed before any instance is constructed; doing it here guarantees that,
    // because every call reaches the plug-in through LoadPlugin.
    if (p.Init() != 1) throw std::runtime_error("f0r_init failed");
    return p;
  }();
  return plugin;
}

Instance::Instance(unsigned width, unsigned height)
    : handle_(LoadPlugin().Construct(width, height)) {}

Instance::~Instance() {
  if (handle_ != nullptr) LoadPlugin().Destruct(handle_);
}

// frei0r takes a parameter by address, and its booleans are doubles too, so this also sets the
// on/off options, as 1.0 or 0.0.
void Instance::SetDouble(const std::string& name, double value) {
  LoadPlugin().SetParam(handle_, &value, LoadPlugin().Index(name));
}

// A frei0r string parameter is the address of a char pointer, hence &text and not text. The copy
// supplies a writable buffer, and it is gone once this call returns.
void Instance::SetText(const std::string& name, const std::string& value) {
  std::string copy = value;
  char* text = copy.data();
  LoadPlugin().SetParam(handle_, &text, LoadPlugin().Index(name));
}

double Instance::GetDouble(const std::string& name) const {
  // The -1 lies outside frei0r's 0 to 1 range, so it shows up if the plug-in leaves the value
  // unwritten.
  double value = -1;
  LoadPlugin().GetParam(handle_, &value, LoadPlugin().Index(name));
  return value;
}

std::string Instance::GetText(const std::string& name) const {
  char* text = nullptr;
  LoadPlugin().GetParam(handle_, &text, LoadPlugin().Index(name));
  // The text is copied into the returned string, so the caller holds nothing that belongs to the
  // plug-in. A null pointer becomes a visible word, as building a std::string from null is
  // undefined.
  return text != nullptr ? text : "(null)";
}

// Track values are whole numbers in the filter's own ranges, while the plug-in wants fractions of
// those ranges. The conversion goes through the text form and back, so the plug-in gets exactly
// the number that the text stands for.
void Instance::Apply(const Settings& s, double frameRateUnit) {
  const FilterTable& t = *host::LoadModule();
  for (int i = 0; i < TrackCount; ++i) {
    const std::string unit =
        frei0r_plugin::UnitTextForTrack(s.Track[i], t.TrackMinima[i], t.TrackMaxima[i]);
    SetDouble(host::TrackOptions[i], std::strtod(unit.c_str(), nullptr));
  }
  SetDouble(host::RangeCheckOption, s.RangeCheck ? 1.0 : 0.0);
  SetDouble(host::SphericalOption, s.Spherical ? 1.0 : 0.0);
  SetText(host::SequenceOption, s.Sequence);
  SetDouble(frei0r_plugin::FrameRateOption, frameRateUnit);
}

tools::Picture Instance::Update(const tools::Picture& in, double time) {
  tools::Picture out = in;
  // Prefilling the output with a fixed byte makes pixels the plug-in fails to write differ from
  // the input, so they are not mistaken for pixels it copied. The input must have four channels
  // and the size given to the constructor, since only bare pointers are passed on.
  std::fill(out.Pixels.begin(), out.Pixels.end(), uint8_t{0xA5});
  LoadPlugin().Update(handle_, time, reinterpret_cast<const uint32_t*>(in.Pixels.data()),
                      reinterpret_cast<uint32_t*>(out.Pixels.data()));
  return out;
}

// Uses the same formula as the loader's Picture, with the casts wrapping at 256. For example, x
// 100, y 10, seed 1 gives red 317, stored as 61, then green 95, blue 117 and alpha 121.
tools::Picture TestPicture(int32_t width, int32_t height, int seed) {
  tools::Picture p;
  p.Width = width;
  p.Height = height;
  p.Channels = 4;
  p.Pixels.resize(static_cast<size_t>(width) * height * 4);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* q = &p.Pixels[(static_cast<size_t>(y) * width + x) * 4];
      q[0] = static_cast<uint8_t>(x * 3 + seed * 17);
      q[1] = static_cast<uint8_t>(y * 5 + x / 7 + seed * 31);
      q[2] = static_cast<uint8_t>((x ^ y) + seed * 7);
      q[3] = static_cast<uint8_t>(x + 2 * y + seed);
    }
  }
  return p;
}

tools::Picture Reference(const tools::Picture& in, const Settings& s, int32_t frame) {
  // A new session for each call means that no state carries over from one frame to the next.
  tools::Session session(tools::LoadRegistration());
  for (int i = 0; i < TrackCount; ++i) session.SetTrack(i, s.Track[i]);
  session.SetCheck(CheckRangeCheck, s.RangeCheck);
  session.SetCheck(CheckSpherical, s.Spherical);
  if (!s.Sequence.empty()) session.LoadSequence(s.Sequence, std::string());
  tools::Picture out = in;
  tools::RenderPicture(session, out, frame);
  return out;
}

::testing::AssertionResult SamePixels(const tools::Picture& expected,
                                      const tools::Picture& actual) {
  // Sizes are compared first because the loop below indexes both pixel arrays with one counter and
  // derives coordinates from the shared width.
  if (expected.Width != actual.Width || expected.Height != actual.Height ||
      expected.Channels != actual.Channels) {
    return ::testing::AssertionFailure() << "the pictures differ in size or channels";
  }
  const int c = expected.Channels;
  for (size_t i = 0; i < expected.Pixels.size(); ++i) {
    if (expected.Pixels[i] == actual.Pixels[i]) continue;
    // Turns a byte offset back into a position. With width 320 and four channels, byte 1290 is
    // pixel 322, reported as (2, 1), channel 2.
    const size_t pixel = i / c;
    return ::testing::AssertionFailure()
           << "pixel (" << pixel % expected.Width << ", " << pixel / expected.Width << ") channel "
           << i % c << ": expected " << int{expected.Pixels[i]} << ", got "
           << int{actual.Pixels[i]};
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult KeepsInput(const tools::Picture& in, const tools::Picture& out,
                                      int32_t top, int32_t bottom) {
  for (int32_t y = 0; y < in.Height; ++y) {
    for (int32_t x = 0; x < in.Width; ++x) {
      const size_t at = (static_cast<size_t>(y) * in.Width + x) * 4;
      const bool rowKept = y < top || y >= bottom;
      // Rows from top up to but not including bottom may change colour, so only alpha, byte 3, is
      // checked there; in other rows all four bytes must match. With top 60 and bottom 160, rows
      // 59 and 160 are checked in full, rows 60 and 159 for alpha alone.
      for (int k = rowKept ? 0 : 3; k < 4; ++k) {
        if (in.Pixels[at + k] != out.Pixels[at + k]) {
          return ::testing::AssertionFailure()
                 << "pixel (" << x << ", " << y << ") channel " << k << " changed from "
                 << int{in.Pixels[at + k]} << " to " << int{out.Pixels[at + k]};
        }
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// Works only while a test is running, since the path is built from the current test's name. The
// folder is emptied on each call, so asking twice for the same name within a test discards what
// was written there.
std::string Folder(const std::string& name) {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string test = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : test) {
    // Parameterised tests have slashes in their names, which would otherwise create nested
    // folders.
    if (c == '/') c = '_';
  }
  const std::filesystem::path folder =
      std::filesystem::path(std::string(TOLVANE_TEST_TMP)) / test / name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder.string();
}

tools::Picture ReadPng(const std::string& path) {
  tools::Picture p = tools::DecodePicture(ReadFile(path));
  if (p.Channels != 4) throw std::runtime_error(path + " has no alpha");
  return p;
}

void WritePng(const std::string& path, const tools::Picture& picture) {
  WriteFile(path, tools::EncodePicture(picture, tools::PictureKind::Png));
}

std::string SequenceCsv(const std::vector<std::vector<int32_t>>& steps) {
  std::string csv;
  for (const auto& step : steps) {
    for (size_t i = 0; i < step.size(); ++i) csv += (i > 0 ? ", " : "") + std::to_string(step[i]);
    csv += "\r\n";
  }
  return csv;
}

// Runs a program without a shell, waits for it and returns its exit code. A result of -1 means
// that it could not be started or did not exit normally, for instance when a signal ended it.
int Run(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
        const std::string& out, const std::string& err) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // The name keeps its equals sign, so an override of PATH= does not also remove a variable such
    // as PATH_EXTRA=. Inherited entries that are overridden are dropped, which leaves no
    // duplicates for the child to choose between.
    const std::string name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const std::string& extra : environment) replaced |= extra.rfind(name, 0) == 0;
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), environment.begin(), environment.end());
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  // These pointers refer to the strings inside env, so env must be complete before this loop;
  // adding to it later could move them.
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.empty() ? "/dev/null" : out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.empty() ? "/dev/null" : err.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp reports failure through its return value, and pid is then not usable for waiting.
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::vector<std::string> HostEnvironment(bool hostLeaks) {
  std::vector<std::string> env = {"FREI0R_PATH=" + std::string(TOLVANE_FREI0R_DIR)};
  const std::string preload = TOLVANE_HOST_PRELOAD;
  if (!preload.empty()) {
    env.push_back("LD_PRELOAD=" + preload);
    if (hostLeaks) env.push_back("ASAN_OPTIONS=detect_leaks=0");
    // With the sanitizer runtime preloaded, a library constructor that binds its text
    // domain while MLT scans its plug-in folders (the system's frei0r collection, the
    // LADSPA plug-ins) deadlocks in glibc; melt then sees only this plug-in.
    env.push_back("MLT_FREI0R_PLUGIN_PATH=" + std::string(TOLVANE_FREI0R_DIR));
    env.push_back("LADSPA_PATH=/nonexistent");
  }
  return env;
}

std::string ToolPath() { return TOLVANE_TOOL; }

std::vector<std::string> RenderOptions(const Settings& s) {
  std::vector<std::string> options;
  for (int i = 0; i < TrackCount; ++i) {
    options.push_back(std::string("--") + host::TrackOptions[i]);
    options.push_back(std::to_string(s.Track[i]));
  }
  options.insert(options.end(),
                 {std::string("--") + host::RangeCheckOption, s.RangeCheck ? "on" : "off",
                  std::string("--") + host::SphericalOption, s.Spherical ? "on" : "off"});
  if (!s.Sequence.empty()) {
    options.push_back(std::string("--") + host::SequenceOption);
    // The sequence option is left out when there is no file, whereas the tracks and both switches
    // are always spelled out, even at their defaults.
    options.push_back(s.Sequence);
  }
  return options;
}

// Each match of the pattern in the text, as its groups.
std::vector<std::vector<std::string>> Matches(const std::string& text, const std::string& pattern) {
  std::vector<std::vector<std::string>> all;
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
       ++it) {
    std::vector<std::string> groups;
    // Starts at 1 to skip the whole match, so element 0 of each result is the pattern's first
    // group. A group that took no part gives an empty string.
    for (size_t g = 1; g < it->size(); ++g) groups.push_back((*it)[g].str());
    all.push_back(groups);
  }
  return all;
}

Fields Attributes(const std::string& text) {
  Fields fields;
  // For example, width="320" is stored as 320 under width. Values are taken as they stand up to
  // the next double quote, with no entities decoded.
  for (const auto& m : Matches(text, R"RE(([\w-]+)="([^"]*)")RE")) fields[m[0]] = m[1];
  return fields;
}

}  // namespace frei0r_test
