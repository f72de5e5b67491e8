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
std::string MakeClip(const std::string& folder, int count = Frames,
                     const std::string& size = "320x240", const std::string& rate = "25") {
  const std::string pattern = folder + "/in_%03d.png";
  const int status =
      Run({"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
           "testsrc2=size=" + size + ":rate=" + rate +
               ",format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='mod(X+3*Y+40*N,256)'",
           "-frames:v", std::to_string(count), pattern});
  EXPECT_EQ(status, 0) << "ffmpeg could not make the clip";
  return pattern;
}

// The command line's frei0r-params with the settings' options and `extra` ones.
std::string Frei0rParams(const Settings& s, const std::string& folder,
                         const std::vector<std::string>& extra = {}) {
  std::vector<std::string> argv = {ToolPath(), "frei0r-params"};
  for (const std::string& option : RenderOptions(s)) argv.push_back(option);
  argv.insert(argv.end(), extra.begin(), extra.end());
  const std::string out = folder + "/params.txt";
  EXPECT_EQ(Run(argv, {}, out), 0);
  std::string params = ReadFile(out);
  while (!params.empty() && params.back() == '\n') params.pop_back();
  return params;
}

std::string FfmpegFilter(const Settings& s, const std::string& folder) {
  return "frei0r=filter_name=tolvane:filter_params=" + Frei0rParams(s, folder);
}

// Runs ffmpeg over the clip with the filter graph; returns its output pattern. The
// pictures are read at `rate` frames a second.
std::string Ffmpeg(const std::string& folder, const std::string& clip, const std::string& graph,
                   const std::string& rate = "25") {
  const std::string out = folder + "/out_%03d.png";
  const std::string err = folder + "/ffmpeg.err";
  const int status = Run({"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-framerate", rate,
                          "-i", clip, "-vf", graph, "-pix_fmt", "rgba", out},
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

// melt's arguments for one frei0r.tolvane filter with these settings; melt passes the
// time in seconds, so the frame rate parameter is fps / 1000.
std::vector<std::string> MeltFilter(const Settings& s, double fps = 25) {
  const FilterTable& t = *host::LoadModule();
  std::vector<std::string> args = {"-filter", "frei0r.tolvane"};
  for (int i = 0; i < TrackCount; ++i) {
    args.push_back(std::string(host::TrackOptions[i]) + "=" +
                   frei0r_plugin::UnitTextForTrack(s.Track[i], t.TrackMinima[i], t.TrackMaxima[i]));
  }
  args.push_back(std::string(host::RangeCheckOption) + "=" + (s.RangeCheck ? "1" : "0"));
  args.push_back(std::string(host::SphericalOption) + "=" + (s.Spherical ? "1" : "0"));
  if (!s.Sequence.empty()) {
    char unit[32];
    std::snprintf(unit, sizeof unit, "%.17g", fps / frei0r_plugin::FrameRateScale);
    args.push_back(std::string(host::SequenceOption) + "=" + s.Sequence);
    args.push_back(std::string(frei0r_plugin::FrameRateOption) + "=" + unit);
  }
  return args;
}

// Under load melt has left a picture unreadable now and then, most likely the last one,
// written as it stops; its clips run two frames past the ones checked.
constexpr int MeltFrames = Frames + 2;

// A melt profile: frame size and rate.
struct Profile {
  int32_t Width = 320, Height = 240;
  int Numerator = 25, Denominator = 1;
};

// Runs melt over the clip in the profile with the filters' arguments.
void Melt(const std::string& folder, const std::string& clip,
          const std::vector<std::string>& filters, const Profile& p = Profile{}) {
  const std::string profile = folder + "/profile";
  WriteFile(profile, "description=test\nframe_rate_num=" + std::to_string(p.Numerator) +
                         "\nframe_rate_den=" + std::to_string(p.Denominator) + "\nwidth=" +
                         std::to_string(p.Width) + "\nheight=" + std::to_string(p.Height) +
                         "\nprogressive=1\nsample_aspect_num=1\nsample_aspect_den=1\n"
                         "display_aspect_num=" +
                         std::to_string(p.Width) +
                         "\ndisplay_aspect_den=" + std::to_string(p.Height) + "\ncolorspace=601\n");
  std::vector<std::string> argv = {"melt", "-quiet", "-profile", profile, "avformat:" + clip};
  argv.insert(argv.end(), filters.begin(), filters.end());
  // One rendering thread that drops no frame (with more, MLT's producer has been seen
  // to hand a rendering thread the next picture for the first frame).
  argv.insert(argv.end(), {"-consumer", "avformat:" + folder + "/out_%03d.png", "vcodec=png",
                           "pix_fmt=rgba", "real_time=-1"});
  const std::string err = folder + "/melt.err";
  EXPECT_EQ(Run(argv, HostEnvironment(true), "", err), 0) << ReadFile(err);
}

// One step a frame, each unlike its neighbours, for frames 0 to count - 1.
std::vector<Step> StepEveryFrame(int count) {
  std::vector<Step> steps;
  for (int n = 0; n < count; ++n) {
    steps.push_back({n, Warp(n % 24, n % 18, 40 + n % 20, 30 + n % 12, (n * 13) % 181 - 90,
                             (n * 7) % 181 - 90)});
  }
  return steps;
}

// Frames 0 to count - 1 the host wrote against the in-process render of each input
// frame with the step of its number.
void ExpectEveryStep(const std::string& folder, const std::vector<Step>& steps, int count) {
  for (int n = 0; n < count; ++n) {
    SCOPED_TRACE(n);
    const tools::Picture in = ReadPng(Numbered(folder, "in", n));
    ASSERT_TRUE(SamePixels(Reference(in, steps[static_cast<size_t>(n)].Controls, n),
                           ReadPng(Numbered(folder, "out", n))));
  }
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

// ffmpeg's milliseconds at 29.97 fps through the frame rate frei0r-params gives for
// --fps 30000/1001: every frame its own step (a frame number truncated rather than
// rounded is one short from frame 31 on).
TEST(Ffmpeg, FollowsAStepEveryFrameAt2997) {
  const std::string folder = Folder("clip");
  constexpr int count = 40;
  const std::string clip = MakeClip(folder, count, "64x48", "30000/1001");
  const std::vector<Step> steps = StepEveryFrame(count);
  Settings live = Warp(0, 0, 40, 30);
  live.Sequence = WriteSequence(folder + "/steps.csv", steps);
  Ffmpeg(folder, clip,
         "frei0r=filter_name=tolvane:filter_params=" +
             Frei0rParams(live, folder, {"--fps", "30000/1001"}),
         "30000/1001");
  ExpectEveryStep(folder, steps, count);
}

// The whole filter frei0r-params prints for a frame size, in ffmpeg, at widths that are
// not multiples of 16 (which ffmpeg hands the plug-in in padded rows) and one that is:
// every frame is the command line's, also where the rectangle runs past the right edge.
TEST(Ffmpeg, TheWholeFilterForAFrameSizeGivesTheCommandLinesFrames) {
  struct Size {
    int32_t Width, Height;
  };
  for (const Size size :
       {Size{1366, 768}, Size{1279, 719}, Size{641, 361}, Size{2, 2}, Size{320, 240}}) {
    const std::string text = std::to_string(size.Width) + "x" + std::to_string(size.Height);
    SCOPED_TRACE(text);
    const std::string folder = Folder("clip-" + text);
    const std::string clip = MakeClip(folder, 2, text);
    const int32_t right = std::max(0, size.Width - 150);
    for (const Settings& s : {Settings{}, Warp(right, size.Height / 4, 200, 120, 30, -20)}) {
      const std::string filter = Frei0rParams(s, folder, {"--size", text});
      EXPECT_EQ(filter.rfind("pad=", 0) == 0, size.Width % 16 != 0) << filter;
      Ffmpeg(folder, clip, filter);
      for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE(n);
        EXPECT_TRUE(SamePixels(ToolRender(folder, Numbered(folder, "in", n), {s}),
                               ReadPng(Numbered(folder, "out", n))));
      }
    }
  }
}

// A sequence in ffmpeg at the common frame sizes, through the filter frei0r-params gives
// for the size: padded to a multiple of 64 where ffmpeg would pass no time otherwise,
// every frame takes its step as `tolvane render` does, rectangles past the Windows
// editor's 1280 x 720 included. Without the padding, at 720 wide, the plug-in says once
// that it has no frame time.
TEST(Ffmpeg, FollowsASequenceAtTheCommonFrameSizes) {
  struct Size {
    int32_t Width, Height;
  };
  constexpr int count = 4;
  for (const Size size :
       {Size{720, 480}, Size{720, 576}, Size{1440, 1080}, Size{1366, 768}, Size{1920, 1080}}) {
    const std::string text = std::to_string(size.Width) + "x" + std::to_string(size.Height);
    SCOPED_TRACE(text);
    const std::string folder = Folder("clip-" + text);
    const std::string clip = MakeClip(folder, count, text);
    const int32_t w = size.Width, h = size.Height;
    const std::vector<Step> steps = {{1, Warp(w - 500, h / 2, 600, 250, 30, -20)},
                                     {2, Warp(w / 3, h - 200, 700, 256, -40, 60)},
                                     {3, Warp(w - 150, 10, 400, 200, 0, 0)}};
    Settings live = Warp(20, 30, 200, 120, 10, 10);
    live.Sequence = WriteSequence(folder + "/steps.csv", steps);
    const std::string filter = Frei0rParams(live, folder, {"--size", text});
    EXPECT_EQ(filter.find("pad=ceil(iw/64)*64") == 0, size.Width % 64 != 0) << filter;
    Ffmpeg(folder, clip, filter);
    EXPECT_EQ(ReadFile(folder + "/ffmpeg.err"), "");
    for (int n = 0; n < count; ++n) {
      SCOPED_TRACE(n);
      EXPECT_TRUE(SamePixels(ToolRender(folder, Numbered(folder, "in", n), {At(steps, live, n)}),
                             ReadPng(Numbered(folder, "out", n))));
    }
  }
}

// melt's time, position / fps, at 30, 60 and 29.97 fps with the frame rate fps / 1000:
// every frame its own step, up to the frames where a truncated frame number falls one
// short (123 at 30 and 60 fps, 61 at 29.97).
TEST(Melt, FollowsAStepEveryFrameAtEveryRate) {
  constexpr int count = 126;
  const std::vector<Step> steps = StepEveryFrame(count + 2);
  for (const Profile& p :
       {Profile{64, 48, 30, 1}, Profile{64, 48, 60, 1}, Profile{64, 48, 30000, 1001}}) {
    const std::string rate = std::to_string(p.Numerator) + "/" + std::to_string(p.Denominator);
    SCOPED_TRACE(rate);
    const std::string folder = Folder("clip");
    const std::string pictures = MakeClip(folder, count + 2, "64x48", rate);
    // As a video at its rate: melt reads numbered pictures at 25 fps whatever the profile.
    const std::string clip = folder + "/clip.mkv";
    ASSERT_EQ(frei0r_test::Run({"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-framerate",
                                rate, "-i", pictures, "-c:v", "ffv1", "-pix_fmt", "bgra", clip}),
              0);
    Settings live = Warp(0, 0, 40, 30);
    live.Sequence = WriteSequence(folder + "/steps.csv", steps);
    Melt(folder, clip, MeltFilter(live, static_cast<double>(p.Numerator) / p.Denominator), p);
    ExpectEveryStep(folder, steps, count);
  }
}

// GStreamer's frei0r-filter-tolvane at an odd width (GStreamer's RGBA rows are the
// frame's width, unpadded), with its time in seconds: every frame its own step.
TEST(GStreamer, FollowsAStepEveryFrameAtAnOddWidth) {
  const std::string folder = Folder("clip");
  constexpr int count = 6;
  const std::string pictures = MakeClip(folder, count, "641x361");
  const std::vector<Step> steps = StepEveryFrame(count);
  const std::string csv = WriteSequence(folder + "/steps.csv", steps);
  std::vector<std::string> env = HostEnvironment(true);
  env.push_back("GST_REGISTRY=" + folder + "/registry.bin");
  const std::string err = folder + "/gst.err";
  const int status = frei0r_test::Run({"gst-launch-1.0",
                                       "-q",
                                       "multifilesrc",
                                       "location=" + pictures,
                                       "index=1",
                                       "stop-index=" + std::to_string(count),
                                       "caps=image/png,framerate=25/1",
                                       "!",
                                       "pngdec",
                                       "!",
                                       "videoconvert",
                                       "!",
                                       "video/x-raw,format=RGBA",
                                       "!",
                                       "frei0r-filter-tolvane",
                                       "range-check=false",
                                       "sequence=" + csv,
                                       "frame-rate=0.025",
                                       "!",
                                       "videoconvert",
                                       "!",
                                       "pngenc",
                                       "!",
                                       "multifilesink",
                                       "location=" + folder + "/out_%03d.png",
                                       "index=1"},
                                      env, "", err);
  ASSERT_EQ(status, 0) << ReadFile(err);
  ExpectEveryStep(folder, steps, count);
}

}  // namespace
}  // namespace frei0r_test
