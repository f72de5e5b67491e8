// tolvane.so inside the real hosts, ffmpeg and melt (MLT), found through FREI0R_PATH,
// against `tolvane render` of the same frames as PNG pictures.
#include <cstdlib>

#include "frei0r/tests/Frei0rTest.h"

namespace frei0r_test {
namespace {

constexpr int Frames = 8;

// File n + 1 of a numbered set of pictures is frame n, as ffmpeg and melt number them.
std::string Numbered(const std::string& folder, const std::string& stem, int frame) {
  char name[32];
  std::snprintf(name, sizeof name, "%s_%03d.png", stem.c_str(), frame + 1);
  return folder + "/" + name;
}

// Frames of ffmpeg's test pattern with an alpha that varies over the picture.
std::string MakeClip(const std::string& folder, int count = Frames) {
  const std::string pattern = folder + "/in_%03d.png";
  const int status = Run({"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                          "testsrc2=size=320x240:rate=25,format=rgba,"
                          "geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='mod(X+3*Y+40*N,256)'",
                          "-frames:v", std::to_string(count), pattern});
  EXPECT_EQ(status, 0) << "ffmpeg could not make the clip";
  return pattern;
}

std::string Frei0rParams(const Settings& s, const std::string& folder) {
  std::vector<std::string> argv = {ToolPath(), "frei0r-params"};
  for (const std::string& option : RenderOptions(s)) argv.push_back(option);
  const std::string out = folder + "/params.txt";
  EXPECT_EQ(Run(argv, {}, out), 0);
  std::string params = ReadFile(out);
  while (!params.empty() && params.back() == '\n') params.pop_back();
  return params;
}

std::string FfmpegFilter(const Settings& s, const std::string& folder) {
  return "frei0r=filter_name=tolvane:filter_params=" + Frei0rParams(s, folder);
}

// Runs ffmpeg over the clip with the filter graph; returns its output pattern.
std::string Ffmpeg(const std::string& folder, const std::string& clip, const std::string& graph) {
  const std::string out = folder + "/out_%03d.png";
  const std::string err = folder + "/ffmpeg.err";
  const int status = Run({"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-i", clip, "-vf",
                          graph, "-pix_fmt", "rgba", out},
                         HostEnvironment(), "", err);
  EXPECT_EQ(status, 0) << ReadFile(err);
  return out;
}

// `tolvane render` of one picture with each of the settings in turn.
tools::Picture ToolRender(const std::string& folder, const std::string& in,
                          const std::vector<Settings>& chain) {
  std::string from = in;
  for (size_t i = 0; i < chain.size(); ++i) {
    const std::string to = folder + "/render" + std::to_string(i) + ".png";
    std::vector<std::string> argv = {ToolPath(), "render", from, "-o", to};
    for (const std::string& option : RenderOptions(chain[i])) argv.push_back(option);
    EXPECT_EQ(Run(argv), 0);
    from = to;
  }
  return ReadPng(from);
}

// Every frame the host wrote against `tolvane render` of the input frame with the
// settings chain(n) gives, one after the other.
template <typename Chain>
void ExpectRendered(const std::string& folder, Chain chain) {
  for (int n = 0; n < Frames; ++n) {
    SCOPED_TRACE(n);
    EXPECT_TRUE(SamePixels(ToolRender(folder, Numbered(folder, "in", n), chain(n)),
                           ReadPng(Numbered(folder, "out", n))));
  }
}

// The settings a sequence's steps give at each frame: the last step at or before it.
struct Step {
  int32_t Frame;
  Settings Controls;
};
Settings At(const std::vector<Step>& steps, const Settings& live, int32_t frame) {
  Settings s = live;
  s.Sequence.clear();
  for (const Step& step : steps) {
    if (step.Frame <= frame) s = step.Controls;
  }
  return s;
}

std::string WriteSequence(const std::string& path, const std::vector<Step>& steps) {
  std::vector<std::vector<int32_t>> rows;
  for (const Step& step : steps) {
    std::vector<int32_t> row = {step.Frame};
    row.insert(row.end(), step.Controls.Track, step.Controls.Track + TrackCount);
    row.push_back(step.Controls.Spherical ? 1 : 0);
    rows.push_back(row);
  }
  WriteFile(path, SequenceCsv(rows));
  return path;
}

Settings Flat(Settings s) {
  s.Spherical = false;
  return s;
}

const std::vector<Step> FirstSteps = {{1, Warp(20, 10, 120, 80, 0, 0)},
                                      {3, Warp(100, 60, 160, 100, 40, -30)},
                                      {5, Flat(Warp(0, 0, 200, 120))},
                                      {6, Warp(0, 0, 600, 250, -90, 90)}};
const std::vector<Step> SecondSteps = {{2, Warp(150, 100, 170, 140, 90, 0)},
                                       {4, Warp(0, 120, 320, 120, -50, 50)}};

TEST(Ffmpeg, EveryFrameIsTheCommandLines) {
  const std::string folder = Folder("clip");
  const std::string clip = MakeClip(folder);
  for (const Settings& s : {Settings{}, Warp(40, 30, 200, 120, 30, -20)}) {
    const std::string out = Ffmpeg(folder, clip, FfmpegFilter(s, folder));
    for (int n = 0; n < Frames; ++n) {
      SCOPED_TRACE(n);
      const tools::Picture in = ReadPng(Numbered(folder, "in", n));
      const tools::Picture got = ReadPng(Numbered(folder, "out", n));
      EXPECT_TRUE(SamePixels(ToolRender(folder, Numbered(folder, "in", n), {s}), got));
      EXPECT_TRUE(
          KeepsInput(in, got, s.Track[TrackStartY], s.Track[TrackStartY] + s.Track[TrackHeight]));
      EXPECT_NE(in.Pixels, got.Pixels);
    }
  }
}

// ffmpeg's time (milliseconds) through the frame rate frei0r-params computes, with a
// file whose name needs ffmpeg's escapes.
TEST(Ffmpeg, FollowsASequenceByTheTime) {
  const std::string folder = Folder("clip");
  const std::string clip = MakeClip(folder);
  const std::string odd = Folder("a: b,c [d]; e'f|g\\h ");
  Settings live = Warp(60, 60, 200, 120, -30, 30);
  live.Sequence = WriteSequence(odd + "/steps.csv", FirstSteps);
  Ffmpeg(folder, clip, FfmpegFilter(live, folder));
  ExpectRendered(folder, [&](int n) { return std::vector<Settings>{At(FirstSteps, live, n)}; });
}

// Two instances in one graph, each with its own settings and its own sequence.
TEST(Ffmpeg, TwoInstancesInOneGraph) {
  const std::string folder = Folder("clip");
  const std::string clip = MakeClip(folder);
  Settings first = Warp(60, 60, 200, 120, -30, 30);
  first.Sequence = WriteSequence(folder + "/first.csv", FirstSteps);
  Settings second = Warp(10, 100, 300, 100, 20, 20);
  second.Sequence = WriteSequence(folder + "/second.csv", SecondSteps);
  Ffmpeg(folder, clip, FfmpegFilter(first, folder) + "," + FfmpegFilter(second, folder));
  ExpectRendered(folder, [&](int n) {
    return std::vector<Settings>{At(FirstSteps, first, n), At(SecondSteps, second, n)};
  });
}

// melt's arguments for one frei0r.tolvane filter with these settings.
std::vector<std::string> MeltFilter(const Settings& s) {
  const FilterTable& t = *host::LoadModule();
  std::vector<std::string> args = {"-filter", "frei0r.tolvane"};
  for (int i = 0; i < TrackCount; ++i) {
    args.push_back(std::string(host::TrackOptions[i]) + "=" +
                   host::UnitTextForTrack(s.Track[i], t.TrackMinima[i], t.TrackMaxima[i]));
  }
  args.push_back(std::string(host::RangeCheckOption) + "=" + (s.RangeCheck ? "1" : "0"));
  args.push_back(std::string(host::SphericalOption) + "=" + (s.Spherical ? "1" : "0"));
  if (!s.Sequence.empty()) {
    args.push_back(std::string(host::SequenceOption) + "=" + s.Sequence);
    args.push_back(std::string(host::FrameRateOption) + "=0.025");  // 25 fps, time in seconds
  }
  return args;
}

// Under load melt has left a picture unreadable now and then, most likely the last one,
// written as it stops; its clips run two frames past the ones checked.
constexpr int MeltFrames = Frames + 2;

// Runs melt over the clip in a 320x240 25 fps profile with the filters' arguments.
void Melt(const std::string& folder, const std::string& clip,
          const std::vector<std::string>& filters) {
  const std::string profile = folder + "/profile";
  WriteFile(profile,
            "description=320x240 25 fps\nframe_rate_num=25\nframe_rate_den=1\nwidth=320\n"
            "height=240\nprogressive=1\nsample_aspect_num=1\nsample_aspect_den=1\n"
            "display_aspect_num=4\ndisplay_aspect_den=3\ncolorspace=601\n");
  std::vector<std::string> argv = {"melt", "-quiet", "-profile", profile, "avformat:" + clip};
  argv.insert(argv.end(), filters.begin(), filters.end());
  // One rendering thread that drops no frame (with more, MLT's producer has been seen
  // to hand a rendering thread the next picture for the first frame).
  argv.insert(argv.end(), {"-consumer", "avformat:" + folder + "/out_%03d.png", "vcodec=png",
                           "pix_fmt=rgba", "real_time=-1"});
  const std::string err = folder + "/melt.err";
  EXPECT_EQ(Run(argv, HostEnvironment(true), "", err), 0) << ReadFile(err);
}

TEST(Melt, FollowsASequenceWhereItChanges) {
  const std::string folder = Folder("clip");
  const std::string clip = MakeClip(folder, MeltFrames);
  Settings live = Warp(60, 60, 200, 120, -30, 30);
  live.Sequence = WriteSequence(folder + "/steps.csv", FirstSteps);
  Melt(folder, clip, MeltFilter(live));
  ExpectRendered(folder, [&](int n) { return std::vector<Settings>{At(FirstSteps, live, n)}; });
}

TEST(Melt, TwoFiltersOnOneTrack) {
  const std::string folder = Folder("clip");
  const std::string clip = MakeClip(folder, MeltFrames);
  Settings first = Warp(0, 0, 600, 250, 60, -60);
  Settings second = Warp(10, 100, 300, 100, 20, 20);
  second.Sequence = WriteSequence(folder + "/second.csv", SecondSteps);
  std::vector<std::string> filters = MeltFilter(first);
  for (const std::string& arg : MeltFilter(second)) filters.push_back(arg);
  Melt(folder, clip, filters);
  ExpectRendered(folder, [&](int n) {
    return std::vector<Settings>{first, At(SecondSteps, second, n)};
  });
}

}  // namespace
}  // namespace frei0r_test
