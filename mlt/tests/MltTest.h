// What the MLT filter's tests share, beside the frei0r plug-in's test support: an MLT
// repository with the build's filter, melt runs, clips at a frame rate, and keyframes
// written as the editors write them.
#pragma once

#include <string>
#include <vector>

#include "frei0r/tests/Frei0rTest.h"

namespace mlt_test {

using frei0r_test::Settings;

// A frame rate as MLT profiles give it.
struct Rate {
  int Num;
  int Den;
  double Fps() const { return static_cast<double>(Num) / Den; }
  std::string Name() const;
};

// A folder of MLT modules, the test's own: the system's, with the build's
// libmlttolvane.so in place of an installed one.
std::string Repository();
// The environment melt needs to load the build's filter (and the frei0r plug-in).
std::vector<std::string> MeltEnvironment();

// An MLT profile of width × height at the rate, as a file in the folder.
std::string WriteProfile(const std::string& folder, int width, int height, Rate rate);
// A clip of `frames` RGBA frames of `size` at the rate (ffmpeg's test pattern with an alpha
// varying over the picture), and each of its frames as in_NNN.png (frame n is n + 1).
std::string MakeClip(const std::string& folder, Rate rate, int frames,
                     const std::string& size = "320x240");
std::string Numbered(const std::string& folder, const std::string& stem, int frame);

// Runs melt on the arguments, writing every frame as out_NNN.png in the folder; the
// profile first. Returns melt's standard error.
std::string Melt(const std::string& folder, const std::vector<std::string>& arguments,
                 const std::vector<std::string>& consumerOptions = {"real_time=-1"});

// The time of frame n as Kdenlive and Shotcut write keyframes and in and out points:
// hh:mm:ss.mmm, the milliseconds rounded.
std::string TimeOf(int frame, Rate rate);

}  // namespace mlt_test
