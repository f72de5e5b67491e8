// Kdenlive's Analyse button on the effect, as Kdenlive runs its filter job: the clip's
// producer with a copy of the filter, the effect's parameters and the job's own
// (filterparams), written out by MLT's XML consumer; a <consumer> of the job's parameters
// put in; melt over it; the filter's "results" read back from the XML melt writes. The
// filter hands the frames to `tolvane sequence track` in a process of its own. On a clip
// with a known motion the keyframes found follow it both ways from each key, the user's
// keyframes stay, a frame the tracker lost gets none; a tracker that cannot start, fails,
// dies or writes garbage is one line in the job's log, and the job ends.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>

#include "mlt/tests/MltTest.h"
#include "tests/support/TrackClip.h"

namespace mlt_test {
namespace {

using frei0r_test::Attributes;
using frei0r_test::Fields;
using frei0r_test::Matches;
using frei0r_test::ReadFile;
using frei0r_test::WriteFile;
namespace fs = std::filesystem;

// The filter job of the Kdenlive description: its filter, parameters and consumer.
Fields FilterJob() {
  const std::string xml = ReadFile(std::string(TOLVANE_DESCRIPTIONS) + "/kdenlive/tolvane.xml");
  return Attributes(Matches(xml, R"(<parameter (type="filterjob"[^>]*)>)").at(0).at(0));
}
std::string JobParam(const std::string& name) {
  const std::string xml = ReadFile(std::string(TOLVANE_DESCRIPTIONS) + "/kdenlive/tolvane.xml");
  return Matches(xml, "<jobparam name=\"" + name + "\">([^<]*)</jobparam>").at(0).at(0);
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  for (const auto& m : Matches(text, R"((\S+))")) words.push_back(m[0]);
  return words;
}

// The source document as MLT's XML consumer writes Kdenlive's job: the producer, and on it
// the filter with every parameter, then the consumer element Kdenlive adds. With the job's
// "relativeInOut" Kdenlive leaves the filter's in and out unset (it works on the whole
// clip), and MLT writes none. Kdenlive passes the clip's own effects on to the job's
// producer ahead of the job's filter: `effect`, when not empty, is the clip's Tolvane
// effect with these parameters.
using Params = std::vector<std::pair<std::string, std::string>>;
std::string JobDocument(const std::string& clip, int frames, const Fields& job,
                        const Params& params, const std::string& destination,
                        const Params& effect = {}) {
  const bool relative = JobParam("relativeInOut") == "1";
  std::string own;
  if (!effect.empty()) {
    own = "    <filter id=\"filter0\">\n      <property name=\"mlt_service\">tolvane</property>\n";
    for (const auto& [name, value] : effect) {
      own += "      <property name=\"" + name + "\">" + value + "</property>\n";
    }
    own += "      <property name=\"kdenlive_id\">tolvane</property>\n    </filter>\n";
  }
  std::string filter;
  auto property = [&](const std::string& name, const std::string& value) {
    filter += "      <property name=\"" + name + "\">" + value + "</property>\n";
  };
  property("mlt_service", job.at("filtertag"));
  for (const auto& [name, value] : params) property(name, value);
  for (const std::string& word : Words(job.at("filterparams"))) {
    property(word.substr(0, word.find('=')), word.substr(word.find('=') + 1));
  }
  property("kdenlive:id", "kdenlive-analysis");
  std::string consumer = "  <consumer mlt_service=\"xml\"";
  for (const std::string& word : Words(job.at("consumerparams"))) {
    consumer +=
        " " + word.substr(0, word.find('=')) + "=\"" + word.substr(word.find('=') + 1) + "\"";
  }
  consumer += " resource=\"" + destination + "\" store=\"kdenlive\"/>\n";
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<mlt LC_NUMERIC=\"C\" version=\"7.12.0\" "
         "root=\"/tmp\">\n  <profile description=\"test\" width=\"480\" height=\"360\" "
         "progressive=\"1\" sample_aspect_num=\"1\" sample_aspect_den=\"1\" "
         "display_aspect_num=\"4\" display_aspect_den=\"3\" frame_rate_num=\"25\" "
         "frame_rate_den=\"1\" colorspace=\"601\"/>\n" +
         consumer + "  <producer id=\"producer0\" in=\"0\" out=\"" + std::to_string(frames - 1) +
         "\">\n    <property name=\"resource\">" + clip +
         "</property>\n    <property name=\"mlt_service\">avformat</property>\n" + own +
         "    <filter id=\"filter1\"" +
         (relative ? std::string() : " out=\"" + std::to_string(frames - 1) + "\"") + ">\n" +
         filter + "    </filter>\n  </producer>\n</mlt>\n";
}

// The keys of an animated rectangle as frame -> x y w h, from the text MLT writes (time
// values at 25 frames a second, or frame numbers).
std::map<int, std::vector<double>> KeysOf(const std::string& text) {
  std::map<int, std::vector<double>> keys;
  for (const auto& m : Matches(
           text, R"((?:^|;)([0-9:.]+)[|~]?=(-?[\d.]+)%? (-?[\d.]+)%? (-?[\d.]+)%? (-?[\d.]+)%?)")) {
    int frame = 0;
    if (m[0].find(':') != std::string::npos) {
      int h = 0, min = 0;
      double s = 0;
      std::sscanf(m[0].c_str(), "%d:%d:%lf", &h, &min, &s);
      frame = static_cast<int>(std::lround(((h * 60 + min) * 60 + s) * 25));
    } else {
      frame = std::atoi(m[0].c_str());
    }
    keys[frame] = {std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])};
  }
  return keys;
}

std::string RectText(const tools::TrackBox& b) {
  return std::to_string(b.X) + " " + std::to_string(b.Y) + " " + std::to_string(b.Width) + " " +
         std::to_string(b.Height) + " 1";
}

// A clip of 30 frames of a textured object moving over a background the other way, written
// as YUV4MPEG2 for MLT's avformat producer.
struct MotionClip {
  explicit MotionClip(const std::string& name, int coverFrom = -1, double coverSpeed = 6) {
    motion.Width = 480;
    motion.Height = 360;
    motion.ObjectWidth = 120;
    motion.ObjectHeight = 90;
    motion.CoverFrom = coverFrom;
    motion.CoverSpeed = coverSpeed;
    clip =
        std::make_unique<tools::TrackClip>(tools::ReadPhoto(tools::InstalledPhotoPath()), motion);
    folder = frei0r_test::Folder(name);
    path = folder + "/clip.y4m";
    std::string y4m = tools::Y4mHeaderFor(motion.Width, motion.Height);
    for (int n = 0; n < Frames; ++n) y4m += tools::Y4mFrameOf(clip->Frame(n));
    WriteFile(path, y4m);
  }
  tools::TrackBox Box(int n) const { return clip->BoxOnObject(n, 100, 70); }

  static constexpr int Frames = 30;
  tools::ClipSpec motion;
  std::unique_ptr<tools::TrackClip> clip;
  std::string folder;
  std::string path;
};

// What TOLVANE_TOOL is set to for the real tracker: nothing, so that the filter finds the
// build's tool beside itself; in a sanitized build, where melt runs with the sanitizers'
// shared runtime preloaded and the tool has its own linked in, a script that starts the
// tool without the preload.
std::string RealTool() {
  if (std::string(TOLVANE_HOST_PRELOAD).empty()) return "";
  const std::string path = frei0r_test::Folder("analyse-tool") + "/tolvane";
  WriteFile(path, "#!/bin/sh\nunset LD_PRELOAD\nexec '" + frei0r_test::ToolPath() + "' \"$@\"\n");
  chmod(path.c_str(), 0755);
  return path;
}

// What one run of the filter job gave: "results" of the filter Kdenlive marked (none when
// the filter did not set it), melt's standard error and its exit status.
struct JobRun {
  std::optional<std::string> Results;
  std::string Log;
  int Status = -1;
};

// Runs Kdenlive's job on the clip with the user's rectangle keyframes `rect` (as Kdenlive
// writes them) every `every` frames; `environment` adds to melt's. melt runs under a
// time limit: a job that hangs fails here.
JobRun RunJob(const MotionClip& clip, const std::string& name, const std::string& rect, int every,
              const std::vector<std::string>& environment = {"TOLVANE_TOOL=" + RealTool()},
              const Params& effect = {}) {
  const Fields job = FilterJob();
  const std::string key = JobParam("key");
  // The effect's parameters as Kdenlive passes them, all but the key.
  const Params params = {{"rect", rect},     {"apex-x", "0"},
                         {"apex-y", "0"},    {"range-check", "1"},
                         {"spherical", "1"}, {"follow-sequence", "0"},
                         {"sequence", ""},   {"track-every", std::to_string(every)}};
  const std::string source = clip.folder + "/" + name + ".mlt";
  const std::string destination = clip.folder + "/" + name + "-result.mlt";
  WriteFile(source, JobDocument(clip.path, MotionClip::Frames, job, params, destination, effect));
  const std::string err = clip.folder + "/" + name + ".err";
  std::vector<std::string> env = MeltEnvironment();
  for (const std::string& entry : environment) {  // in place of melt's own, where it has it
    const std::string name = entry.substr(0, entry.find('=') + 1);
    std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
    env.push_back(entry);
  }
  JobRun run;
  run.Status = frei0r_test::Run({"timeout", "-s", "KILL", "120", "melt", "progress=1", source}, env,
                                "", err);
  run.Log = ReadFile(err);
  // Kdenlive takes the property of the filter it marked.
  const std::string result = ReadFile(destination);
  for (const auto& f : Matches(result, R"(<filter[^>]*>([^]*?)</filter>)")) {
    if (f[0].find("kdenlive-analysis") == std::string::npos) continue;
    const auto found = Matches(f[0], "<property name=\"" + key + "\">([^<]*)</property>");
    if (!found.empty()) run.Results = found.at(0).at(0);
  }
  return run;
}

// The filter's lines in melt's standard error.
std::vector<std::string> FilterLines(const std::string& log) {
  std::vector<std::string> lines;
  for (const auto& m : Matches(log, R"((tolvane \(MLT filter\): [^\n]*))")) lines.push_back(m[0]);
  return lines;
}

// The frames that get a keyframe: each key, and every `every` frames from the nearest key
// before (from the first key backwards before it).
std::set<int> KeyframesFor(const std::vector<int>& keys, int every, int frames) {
  std::set<int> want;
  for (int n = 0; n < frames; ++n) {
    int before = -1;
    for (const int k : keys) {
      if (k <= n) before = k;
    }
    if (before >= 0 ? (n - before) % every == 0 : (keys.front() - n) % every == 0) want.insert(n);
  }
  return want;
}

TEST(Analyse, KdenlivesFilterJobFillsTheRectanglesKeyframesAlongTheMotionBothWaysFromEachKey) {
  ASSERT_FALSE(tools::InstalledPhotoPath().empty())
      << "the test photo of python-matplotlib-data is missing";
  const MotionClip clip("analyse");
  EXPECT_EQ(FilterJob().at("filtertag"), "tolvane");
  EXPECT_EQ(JobParam("key"), "results");
  const struct {
    const char* Name;
    std::vector<int> Keys;  // the user's keyframes of the rectangle, on the object
    int Every;
    const char* View;  // the clip's own Tolvane effect ahead of the job's filter: its view
  } cases[] = {
      {"two-keys-every-frame", {0, 20}, 1, nullptr},
      {"two-keys-every-5", {0, 20}, 5, nullptr},
      {"one-key-mid-clip-every-4", {15}, 4, nullptr},
      {"one-key-mid-clip-every-frame", {15}, 1, nullptr},
      // What the effect draws is not what is tracked: the shaded rectangle of the
      // range-check view stays where the key is, the warp bulges the picture.
      {"under-the-range-check-view", {15}, 1, "1"},
      {"under-the-warp-view", {0, 20}, 1, "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string rect;
    for (const int k : c.Keys) {
      rect += (rect.empty() ? "" : ";") + TimeOf(k, {25, 1}) + "=" + RectText(clip.Box(k));
    }
    const Params effect = c.View == nullptr ? Params{}
                                            : Params{{"rect", rect},
                                                     {"apex-x", "60"},
                                                     {"apex-y", "-40"},
                                                     {"range-check", c.View},
                                                     {"spherical", "1"}};
    const JobRun run = RunJob(clip, c.Name, rect, c.Every, {"TOLVANE_TOOL=" + RealTool()}, effect);
    ASSERT_EQ(run.Status, 0) << run.Log;
    ASSERT_TRUE(run.Results.has_value()) << run.Log;
    const auto keys = KeysOf(*run.Results);
    std::set<int> got;
    for (const auto& [frame, box] : keys) got.insert(frame);
    EXPECT_EQ(got, KeyframesFor(c.Keys, c.Every, MotionClip::Frames)) << *run.Results;
    for (const auto& [n, box] : keys) {
      SCOPED_TRACE(n);
      const tools::TrackBox want = clip.Box(n);
      const bool user = std::find(c.Keys.begin(), c.Keys.end(), n) != c.Keys.end();
      // The user's keys stay exactly; the tracked rectangle follows the object's place
      // and its size (which does not change here).
      const double place = user ? 0 : 1.5;
      const double size = user ? 0 : 3;
      EXPECT_NEAR(box[0], want.X, place);
      EXPECT_NEAR(box[1], want.Y, place);
      EXPECT_NEAR(box[2], want.Width, size);
      EXPECT_NEAR(box[3], want.Height, size);
    }
    const auto lines = FilterLines(run.Log);
    ASSERT_EQ(lines.size(), 1u) << run.Log;
    EXPECT_EQ(lines[0].find("tolvane (MLT filter): tracked " +
                            std::to_string(got.size() - c.Keys.size()) + " keyframes, one every " +
                            (c.Every == 1 ? "frame" : std::to_string(c.Every) + " frames")),
              0u)
        << lines[0];
    EXPECT_EQ(lines[0].find("lost"), std::string::npos) << lines[0];
  }
}

// A rectangle keyed in percent of the picture gets its tracked keyframes in percent too.
TEST(Analyse, ARectangleInPercentIsTrackedInPercent) {
  ASSERT_FALSE(tools::InstalledPhotoPath().empty());
  const MotionClip clip("analyse-percent");
  const tools::TrackBox b = clip.Box(0);
  char rect[128];
  std::snprintf(rect, sizeof rect, "%s=%.3f%% %.3f%% %.3f%% %.3f%% 1", TimeOf(0, {25, 1}).c_str(),
                b.X * 100.0 / 480, b.Y * 100.0 / 360, b.Width * 100.0 / 480,
                b.Height * 100.0 / 360);
  const JobRun run = RunJob(clip, "percent", rect, 3);
  ASSERT_EQ(run.Status, 0) << run.Log;
  ASSERT_TRUE(run.Results.has_value()) << run.Log;
  const auto keys = KeysOf(*run.Results);
  ASSERT_EQ(keys.size(), 10u) << *run.Results;
  for (const auto& [n, box] : keys) {
    SCOPED_TRACE(n);
    EXPECT_EQ(n % 3, 0);
    // The key lies up to a pixel off the object: its percentages, cut to whole pixels.
    EXPECT_NEAR(box[0] * 480 / 100, clip.Box(n).X, 2.5);
    EXPECT_NEAR(box[1] * 360 / 100, clip.Box(n).Y, 2.5);
    EXPECT_NEAR(box[2] * 480 / 100, clip.Box(n).Width, 3);
    EXPECT_NEAR(box[3] * 360 / 100, clip.Box(n).Height, 3);
  }
  EXPECT_EQ(Matches(*run.Results, R"(%)").size(), 40u) << *run.Results;
}

// A cover slides over the object and stays: the frames from where the tracker lost it get
// no keyframe, and the job's log names them.
TEST(Analyse, ALossGetsNoKeyframesAndIsReported) {
  ASSERT_FALSE(tools::InstalledPhotoPath().empty());
  const MotionClip clip("analyse-loss", 8, 12);
  const tools::TrackBox key = clip.Box(0);
  const int half = clip.clip->CoverReaches(key, 0, 0.5);
  const int hidden = clip.clip->CoverReaches(key, 0, 1.0);
  ASSERT_LT(hidden, MotionClip::Frames - 2);
  const JobRun run = RunJob(clip, "loss", TimeOf(0, {25, 1}) + "=" + RectText(key), 1);
  ASSERT_EQ(run.Status, 0) << run.Log;
  ASSERT_TRUE(run.Results.has_value()) << run.Log;
  const auto lines = FilterLines(run.Log);
  ASSERT_EQ(lines.size(), 1u) << run.Log;
  const auto lost =
      Matches(lines[0], R"(lost the rectangle and did not find it again in frames (\d+) to 29)");
  ASSERT_EQ(lost.size(), 1u) << lines[0];
  const int from = std::stoi(lost[0][0]);
  EXPECT_GE(from, half) << lines[0];
  EXPECT_LE(from, hidden) << lines[0];
  const auto keys = KeysOf(*run.Results);
  ASSERT_FALSE(keys.empty());
  EXPECT_EQ(keys.rbegin()->first, from - 1) << *run.Results;
  EXPECT_EQ(keys.size(), static_cast<size_t>(from)) << *run.Results;
  for (const auto& [n, box] : keys) {
    SCOPED_TRACE(n);
    EXPECT_NEAR(box[0], clip.Box(n).X, 3);
    EXPECT_NEAR(box[1], clip.Box(n).Y, 3);
  }
}

// A tracker that cannot be used: one line in the job's log, no results, and the job ends.
TEST(Analyse, ATrackerThatCannotStartFailsDiesOrWritesGarbageIsOneLineAndTheJobEnds) {
  ASSERT_FALSE(tools::InstalledPhotoPath().empty());
  const MotionClip clip("analyse-broken");
  auto script = [&](const std::string& name, const std::string& body) {
    const std::string path = clip.folder + "/" + name;
    WriteFile(path, "#!/bin/sh\n" + body + "\n");
    chmod(path.c_str(), 0755);
    return path;
  };
  const struct {
    const char* Name;
    std::string Tool;
    std::string Said;  // in the line, after "tolvane (MLT filter): "
  } cases[] = {
      {"missing", clip.folder + "/no-such-tool",
       "cannot start the tracker " + clip.folder + "/no-such-tool (TOLVANE_TOOL): No such file"},
      {"not-a-program", clip.path, "cannot start the tracker " + clip.path + " (TOLVANE_TOOL): "},
      {"fails-without-reading",
       script("fails", "echo 'tolvane: error: the key is wrong' >&2; exit 1"),
       "failed (exit status 1): the key is wrong"},
      {"reads-nothing-says-nothing", script("quiet", "exit 0"), "wrote no steps"},
      {"dies-while-reading", script("dies", "head -c 300000 > /dev/null; kill -9 $$"),
       "was stopped by signal 9"},
      // A megabyte on standard error before it reads a frame: fed by a filter that did not
      // read meanwhile, it would never get to read.
      {"talks-before-reading",
       script("talks", "head -c 1000000 /dev/zero | tr '\\0' x >&2; cat > /dev/null; echo 1"),
       "wrote what is no sequence (line 1: \"1\")"},
      {"writes-garbage", script("garbage", "cat > /dev/null; echo 'hello, world'"),
       "wrote what is no sequence (line 1: \"hello, world\")"},
      {"writes-steps-out-of-order",
       script("order", "cat > /dev/null; echo '5,1,1,100,70,0,0,1'; echo '3,1,1,100,70,0,0,1'"),
       "wrote what is no sequence (line 2: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const JobRun run = RunJob(clip, c.Name, TimeOf(0, {25, 1}) + "=" + RectText(clip.Box(0)), 1,
                              {"TOLVANE_TOOL=" + c.Tool});
    EXPECT_EQ(run.Status, 0) << run.Log;
    EXPECT_FALSE(run.Results.has_value()) << *run.Results;
    const auto lines = FilterLines(run.Log);
    ASSERT_EQ(lines.size(), 1u) << run.Log;
    EXPECT_NE(lines[0].find(c.Said), std::string::npos) << lines[0];
  }
}

// Installed (cmake --install), the filter runs the tool installed with it, beside it in
// the same prefix, with no TOLVANE_TOOL and no tolvane on PATH; here a tool that writes
// garbage stands in for it, and the filter's line names it.
TEST(Analyse, TheInstalledFilterRunsTheToolInstalledBesideIt) {
  ASSERT_FALSE(tools::InstalledPhotoPath().empty());
  const MotionClip clip("analyse-installed");
  const std::string prefix = clip.folder + "/prefix";
  const std::string log = clip.folder + "/install.txt";
  ASSERT_EQ(frei0r_test::Run({TOLVANE_CMAKE, "--install", TOLVANE_BUILD_DIR, "--prefix", prefix},
                             {}, log, log),
            0)
      << ReadFile(log);
  const std::string module = prefix + "/" + TOLVANE_MLT_MODULE_SUBDIR + "/libmlttolvane.so";
  const std::string tool = prefix + "/bin/tolvane";
  ASSERT_EQ(access(module.c_str(), R_OK), 0) << module;
  ASSERT_EQ(access(tool.c_str(), X_OK), 0) << tool;
  WriteFile(tool, "#!/bin/sh\ncat > /dev/null; echo installed\n");
  // An MLT folder of the system's modules and the installed filter.
  const std::string repository = clip.folder + "/repository";
  fs::create_directories(repository);
  for (const auto& entry : fs::directory_iterator(TOLVANE_MLT_SYSTEM_MODULES)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() == ".so" && name != "libmlttolvane.so") {
      fs::create_symlink(entry.path(), repository + "/" + name);
    }
  }
  fs::create_symlink(module, repository + "/libmlttolvane.so");
  const JobRun run =
      RunJob(clip, "installed", TimeOf(0, {25, 1}) + "=" + RectText(clip.Box(0)), 1,
             {"TOLVANE_TOOL=", "PATH=/usr/bin:/bin", "MLT_REPOSITORY=" + repository});
  EXPECT_EQ(run.Status, 0) << run.Log;
  const auto lines = FilterLines(run.Log);
  ASSERT_EQ(lines.size(), 1u) << run.Log;
  const std::string folder = module.substr(0, module.rfind('/'));
  const std::string named =
      fs::weakly_canonical(fs::path(folder) / TOLVANE_TOOL_BESIDE_INSTALLED_MODULE).string();
  EXPECT_NE(lines[0].find("wrote what is no sequence (line 1: \"installed\")"), std::string::npos)
      << lines[0];
  const size_t at = lines[0].find("the tracker ");
  ASSERT_NE(at, std::string::npos) << lines[0];
  const std::string path = lines[0].substr(at + 12, lines[0].find(" wrote") - at - 12);
  EXPECT_EQ(fs::weakly_canonical(path).string(), named) << lines[0];
  EXPECT_EQ(named, fs::weakly_canonical(tool).string());
}

// While analysing, the frames pass as they came, whether the tracker works or not. A
// filter of no set length (melt's -filter) hands the stream over when it closes.
TEST(Analyse, FramesPassUnchangedWhileAnalysing) {
  ASSERT_FALSE(tools::InstalledPhotoPath().empty());
  const MotionClip clip("analyse-frames");
  auto render = [&](const std::string& name, const std::vector<std::string>& filter,
                    const std::string& tool) {
    const std::string out = clip.folder + "/" + name + ".y4m";
    // With the profile given, melt makes the filter once (it probes a first one otherwise).
    const std::string profile = WriteProfile(clip.folder, 480, 360, {25, 1});
    std::vector<std::string> argv = {"timeout", "-s",       "KILL",  "120",
                                     "melt",    "-profile", profile, clip.path};
    argv.insert(argv.end(), filter.begin(), filter.end());
    argv.insert(argv.end(), {"-consumer", "avformat:" + out, "real_time=-1", "pix_fmt=yuv422p"});
    std::vector<std::string> env = MeltEnvironment();
    env.push_back("TOLVANE_TOOL=" + tool);
    const std::string err = clip.folder + "/" + name + ".err";
    EXPECT_EQ(frei0r_test::Run(argv, env, "", err), 0) << ReadFile(err);
    return std::make_pair(ReadFile(out), FilterLines(ReadFile(err)));
  };
  const std::string plain = render("plain", {}, RealTool()).first;
  ASSERT_GT(plain.size(), 100000u);
  const std::string rect = "rect=" + RectText(clip.Box(0));
  const auto tracked = render("tracked", {"-filter", "tolvane", "analyse=1", rect}, RealTool());
  EXPECT_EQ(tracked.first, plain);
  ASSERT_EQ(tracked.second.size(), 1u);
  EXPECT_EQ(tracked.second[0].find("tolvane (MLT filter): tracked 29 keyframes, one every frame"),
            0u)
      << tracked.second[0];
  const auto broken =
      render("no-tracker", {"-filter", "tolvane", "analyse=1", rect}, "/nonexistent");
  EXPECT_EQ(broken.first, plain);
  EXPECT_EQ(broken.second.size(), 1u);
}

}  // namespace
}  // namespace mlt_test
