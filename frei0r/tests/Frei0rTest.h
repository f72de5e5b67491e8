// What the plug-in's tests share: the plug-in loaded as a frei0r host loads it, RGBA
// pictures with an alpha pattern, the reference the command line renders, and real
// host programs (ffmpeg, melt, tolvane) run with their output in files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "frei0r/Params.h"
#include "host/Controls.h"
#include "tests/support/Fixture.h"
#include "tools/video/Picture.h"

extern "C" {
#include <frei0r.h>
}

namespace frei0r_test {

// The settings of one filter, as the command line takes them.
struct Settings {
  int32_t Track[TrackCount] = {0, 0, 200, 120, 0, 0};
  bool RangeCheck = true;
  bool Spherical = true;
  std::string Sequence;
};
Settings Warp(int32_t startX, int32_t startY, int32_t width, int32_t height, int32_t apexX = 0,
              int32_t apexY = 0);

// tolvane.so, opened with dlopen from the build's plug-in folder.
struct Plugin {
  int (*Init)();
  void (*GetPluginInfo)(f0r_plugin_info_t*);
  void (*GetParamInfo)(f0r_param_info_t*, int);
  f0r_instance_t (*Construct)(unsigned, unsigned);
  void (*Destruct)(f0r_instance_t);
  void (*SetParam)(f0r_instance_t, f0r_param_t, int);
  void (*GetParam)(f0r_instance_t, f0r_param_t, int);
  void (*Update)(f0r_instance_t, double, const uint32_t*, uint32_t*);
  int Index(const std::string& name) const;
};
const Plugin& LoadPlugin();

// One instance of the plug-in with typed setters.
class Instance {
 public:
  Instance(unsigned width, unsigned height);
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;
  void SetDouble(const std::string& name, double value);
  void SetText(const std::string& name, const std::string& value);
  double GetDouble(const std::string& name) const;
  std::string GetText(const std::string& name) const;
  // The settings through the parameters, as ffmpeg's filter_params would set them.
  void Apply(const Settings& settings, double frameRateUnit = frei0r_plugin::DefaultFrameRateUnit);
  tools::Picture Update(const tools::Picture& in, double time);
  f0r_instance_t Handle() const { return handle_; }

 private:
  f0r_instance_t handle_;
};

// An RGBA picture: a smooth colour pattern with an alpha that varies per pixel.
tools::Picture TestPicture(int32_t width, int32_t height, int seed = 0);
// What the command line's render gives for the picture as frame `frame`, in-process.
tools::Picture Reference(const tools::Picture& in, const Settings& settings, int32_t frame = 0);

// RGBA equality with the first differing pixel in the message.
::testing::AssertionResult SamePixels(const tools::Picture& expected, const tools::Picture& actual);
// Alpha as in the input everywhere, and input bytes in every row outside [top, bottom).
::testing::AssertionResult KeepsInput(const tools::Picture& in, const tools::Picture& out,
                                      int32_t top, int32_t bottom);

// A folder for the test's files (made afresh).
std::string Folder(const std::string& name);
using support::ReadFile;
using support::WriteFile;
tools::Picture ReadPng(const std::string& path);
void WritePng(const std::string& path, const tools::Picture& picture);
// One line per step: frame, start x, start y, width, height, apex x, apex y, spherical.
std::string SequenceCsv(const std::vector<std::vector<int32_t>>& steps);

// Standard error of the calls `work` makes.
template <typename F>
std::string StandardErrorOf(F work) {
  const std::string path = Folder("stderr") + "/err.txt";
  std::fflush(stderr);
  const int saved = dup(2);
  FILE* file = std::fopen(path.c_str(), "w");
  dup2(fileno(file), 2);
  work();
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::fclose(file);
  return ReadFile(path);
}

// Runs a program with extra environment entries; its standard output and error go to
// `out` and `err` (or /dev/null). Returns the exit status, or -1 when it did not exit.
int Run(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {},
        const std::string& out = "", const std::string& err = "");
// The environment a frei0r host needs to find the build's plug-in, and, in a sanitized
// build, the sanitizers' runtime the plug-in expects in the process. For a host that
// leaves some of its own allocations unfreed at exit (melt) leaks are not looked for.
std::vector<std::string> HostEnvironment(bool hostLeaks = false);
std::string ToolPath();
// The command line's render options for the settings.
std::vector<std::string> RenderOptions(const Settings& settings);

// Each match of the pattern in the text, as its groups; and the name="value" attributes
// of an element's text, for reading the editors' descriptions.
using Fields = std::map<std::string, std::string>;
std::vector<std::vector<std::string>> Matches(const std::string& text, const std::string& pattern);
Fields Attributes(const std::string& text);

}  // namespace frei0r_test
