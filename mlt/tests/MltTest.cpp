// Support of the MLT filter's tests; see MltTest.h.
#include "mlt/tests/MltTest.h"

#include <cmath>
#include <cstdio>
#include <filesystem>

namespace mlt_test {

namespace fs = std::filesystem;

// Prepares the inputs of a melt run and performs it. Repository builds a module folder of links,
// which MeltEnvironment puts in the environment that Melt runs with; WriteProfile and MakeClip
// write a profile and a clip into the caller's folder. MakeClip's and Melt's PNG files count from
// 001, and Numbered turns a frame index into such a name.
std::string Rate::Name() const {
  return Den == 1 ? std::to_string(Num) : std::to_string(Num) + "/" + std::to_string(Den);
}

std::string Repository() {
  const fs::path path = frei0r_test::Folder("repository");
  for (const auto& entry : fs::directory_iterator(TOLVANE_MLT_SYSTEM_MODULES)) {
    const std::string name = entry.path().filename().string();
    // An installed libmlttolvane.so is passed over so that the module under test can take its
    // name; a link already there would make the create_symlink below throw.
    if (entry.path().extension() == ".so" && name != "libmlttolvane.so") {
      fs::create_symlink(entry.path(), path / name);
    }
  }
  fs::create_symlink(TOLVANE_MLT_MODULE, path / "libmlttolvane.so");
  return path.string();
}

std::vector<std::string> MeltEnvironment() {
  std::vector<std::string> env = frei0r_test::HostEnvironment(true);
  env.push_back("MLT_REPOSITORY=" + Repository());
  return env;
}

std::string WriteProfile(const std::string& folder, int width, int height, Rate rate) {
  const std::string path = folder + "/profile";
  frei0r_test::WriteFile(path, "description=test\nframe_rate_num=" + std::to_string(rate.Num) +
                                   "\nframe_rate_den=" + std::to_string(rate.Den) + "\nwidth=" +
                                   std::to_string(width) + "\nheight=" + std::to_string(height) +
                                   "\nprogressive=1\nsample_aspect_num=1\nsample_aspect_den=1\n"
                                   "display_aspect_num=4\ndisplay_aspect_den=3\ncolorspace=601\n");
  return path;
}

std::string Numbered(const std::string& folder, const std::string& stem, int frame) {
  char name[32];
  // Frame 0 is file 001.
  std::snprintf(name, sizeof name, "%s_%03d.png", stem.c_str(), frame + 1);
  return folder + "/" + name;
}

std::string MakeClip(const std::string& folder, Rate rate, int frames, const std::string& size) {
  const std::string clip = folder + "/clip.nut";
  // Alpha differs by pixel and frame: at X=10, Y=20, N=5 it is 270 mod 256, or 14.
  const std::string source = "testsrc2=size=" + size + ":rate=" + rate.Name() +
                             ",format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':"
                             "a='mod(X+3*Y+40*N,256)'";
  EXPECT_EQ(frei0r_test::Run({"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                              source, "-frames:v", std::to_string(frames), "-c:v", "png", clip}),
            0);
  // The stills are decoded from the finished clip, so they hold its pixels.
  EXPECT_EQ(frei0r_test::Run({"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-i", clip,
                              "-pix_fmt", "rgba", folder + "/in_%03d.png"}),
            0);
  return clip;
}

std::string Melt(const std::string& folder, const std::vector<std::string>& arguments,
                 const std::vector<std::string>& consumerOptions) {
  std::vector<std::string> argv = {"melt", "-quiet"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  argv.insert(argv.end(),
              {"-consumer", "avformat:" + folder + "/out_%03d.png", "vcodec=png", "pix_fmt=rgba"});
  // These come last because melt applies properties to the service named before them, here the
  // consumer.
  argv.insert(argv.end(), consumerOptions.begin(), consumerOptions.end());
  const std::string err = folder + "/melt.err";
  EXPECT_EQ(frei0r_test::Run(argv, MeltEnvironment(), "", err), 0) << frei0r_test::ReadFile(err);
  return frei0r_test::ReadFile(err);
}

std::string TimeOf(int frame, Rate rate) {
  // Rounded to the nearest millisecond: frame 100 at 30000/1001 is 3336.67 ms, giving
  // "00:00:03.337". The 1000.0 keeps the division from truncating.
  const long ms = std::lround(frame * 1000.0 * rate.Den / rate.Num);
  char text[32];
  std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld.%03ld", ms / 3600000, ms / 60000 % 60,
                ms / 1000 % 60, ms % 1000);
  return text;
}

}  // namespace mlt_test
