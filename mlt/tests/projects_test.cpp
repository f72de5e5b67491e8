// The MLT filter in melt: projects as Kdenlive and Shotcut save them, with keyframes,
// the checkboxes and a sequence file, at 25 and 29.97 frames a second; a sequence at the
// usual frame rates; each frame against the command line's render of the same picture
// with the equivalent sequence, one step per frame.
#include <cmath>
#include <filesystem>

#include "host/Module.h"
#include "mlt/tests/MltTest.h"

namespace mlt_test {
namespace {

using frei0r_test::ReadPng;
using frei0r_test::Reference;
using frei0r_test::SamePixels;
using frei0r_test::SequenceCsv;
using frei0r_test::WriteFile;

constexpr int Frames = 10;
// melt may leave its last picture half-written as it stops: the clips run two frames on.
constexpr int ClipFrames = Frames + 2;

// One keyframe: its frame and values; discrete holds them until the next key.
struct Key {
  int Frame;
  std::vector<double> Values;
  bool Discrete = false;
};

// The values at frame n as MLT interpolates the keys: linearly, or held after a discrete
// key; before the first key and after the last their values stand.
std::vector<double> ValuesAt(const std::vector<Key>& keys, int n) {
  if (n <= keys.front().Frame) return keys.front().Values;
  for (size_t i = 0; i + 1 < keys.size(); ++i) {
    const Key& a = keys[i];
    const Key& b = keys[i + 1];
    if (n >= b.Frame) continue;
    if (a.Discrete) return a.Values;
    std::vector<double> v(a.Values.size());
    for (size_t k = 0; k < v.size(); ++k) {
      v[k] = a.Values[k] + (b.Values[k] - a.Values[k]) * (n - a.Frame) / (b.Frame - a.Frame);
    }
    return v;
  }
  return keys.back().Values;
}

// The keys as the editors write an animated property: time=values, "|=" for discrete.
std::string AnimationText(const std::vector<Key>& keys, Rate rate, const std::string& tail) {
  std::string text;
  for (const Key& key : keys) {
    if (!text.empty()) text += ";";
    text += TimeOf(key.Frame, rate) + (key.Discrete ? "|=" : "=");
    for (size_t k = 0; k < key.Values.size(); ++k) {
      char number[32];
      std::snprintf(number, sizeof number, "%s%g", k == 0 ? "" : " ", key.Values[k]);
      text += number;
    }
    text += tail;
  }
  return text;
}

using Properties = std::vector<std::pair<std::string, std::string>>;

std::string PropertiesXml(const Properties& properties, const std::string& indent) {
  std::string xml;
  for (const auto& [name, value] : properties) {
    xml += indent + "<property name=\"" + name + "\">" + value + "</property>\n";
  }
  return xml;
}

std::string ProfileXml(Rate rate) {
  return "  <profile description=\"test\" width=\"320\" height=\"240\" progressive=\"1\" "
         "sample_aspect_num=\"1\" sample_aspect_den=\"1\" display_aspect_num=\"4\" "
         "display_aspect_den=\"3\" frame_rate_num=\"" +
         std::to_string(rate.Num) + "\" frame_rate_den=\"" + std::to_string(rate.Den) +
         "\" colorspace=\"601\"/>\n";
}

// Kdenlive's layout: the bin's producer, the clip's effect on its timeline entry.
std::string KdenliveProject(const std::string& clip, Rate rate, const std::string& service,
                            const Properties& filter) {
  const std::string out = TimeOf(ClipFrames - 1, rate);
  return "<?xml version='1.0' encoding='utf-8'?>\n<mlt LC_NUMERIC=\"C\" version=\"7.12.0\">\n" +
         ProfileXml(rate) + "  <producer id=\"producer0\" in=\"00:00:00.000\" out=\"" + out +
         "\">\n" +
         PropertiesXml({{"length", std::to_string(ClipFrames)},
                        {"resource", clip},
                        {"mlt_service", "avformat-novalidate"},
                        {"kdenlive:id", "2"}},
                       "    ") +
         "  </producer>\n  <playlist id=\"main_bin\">\n" +
         PropertiesXml({{"kdenlive:docproperties.version", "1.04"}, {"xml_retain", "1"}}, "    ") +
         "    <entry producer=\"producer0\" in=\"00:00:00.000\" out=\"" + out +
         "\"/>\n  </playlist>\n  <playlist id=\"playlist0\">\n    <entry producer=\"producer0\" "
         "in=\"00:00:00.000\" out=\"" +
         out + "\">\n" + PropertiesXml({{"kdenlive:id", "2"}}, "      ") +
         "      <filter id=\"filter0\">\n" +
         PropertiesXml({{"mlt_service", service}, {"kdenlive_id", service}}, "        ") +
         PropertiesXml(filter, "        ") +
         "      </filter>\n    </entry>\n  </playlist>\n  <tractor id=\"tractor0\" "
         "in=\"00:00:00.000\" out=\"" +
         out + "\">\n    <track producer=\"playlist0\"/>\n  </tractor>\n</mlt>\n";
}

// Shotcut's layout: the clip as a chain carrying its filter, on a playlist of the tractor.
std::string ShotcutProject(const std::string& clip, Rate rate, const std::string& service,
                           const Properties& filter) {
  const std::string out = TimeOf(ClipFrames - 1, rate);
  return "<?xml version=\"1.0\" standalone=\"no\"?>\n<mlt LC_NUMERIC=\"C\" version=\"7.12.0\" "
         "title=\"Shotcut version 22.12.21\" producer=\"main_bin\">\n" +
         ProfileXml(rate) + "  <playlist id=\"main_bin\">\n" +
         PropertiesXml({{"xml_retain", "1"}}, "    ") +
         "  </playlist>\n  <chain id=\"chain0\" out=\"" + out + "\">\n" +
         PropertiesXml({{"length", std::to_string(ClipFrames)},
                        {"resource", clip},
                        {"mlt_service", "avformat-novalidate"},
                        {"shotcut:caption", "clip.nut"}},
                       "    ") +
         "    <filter id=\"filter0\" out=\"" + out + "\">\n" +
         PropertiesXml({{"mlt_service", service},
                        {"shotcut:filter", service == "tolvane" ? "tolvane" : "tolvane_frei0r"}},
                       "      ") +
         PropertiesXml(filter, "      ") +
         "    </filter>\n  </chain>\n  <playlist id=\"playlist0\">\n" +
         PropertiesXml({{"shotcut:video", "1"}, {"shotcut:name", "V1"}}, "    ") +
         "    <entry producer=\"chain0\" in=\"00:00:00.000\" out=\"" + out +
         "\"/>\n  </playlist>\n  <tractor id=\"tractor0\" shotcut=\"1\" in=\"00:00:00.000\" "
         "out=\"" +
         out + "\">\n    <track producer=\"playlist0\"/>\n  </tractor>\n</mlt>\n";
}

using Step = std::vector<int32_t>;  // frame, the six trackbars, spherical

// Every frame melt wrote against the command line's render of the input picture as that
// frame, following the equivalent sequence.
void ExpectFollows(const std::string& folder, const std::vector<Step>& equivalent) {
  Settings follow;  // the live values never apply: every frame has its step
  follow.RangeCheck = false;
  follow.Sequence = folder + "/equivalent.csv";
  WriteFile(follow.Sequence, SequenceCsv(equivalent));
  for (int n = 0; n < Frames; ++n) {
    SCOPED_TRACE(n);
    const tools::Picture in = ReadPng(Numbered(folder, "in", n));
    EXPECT_TRUE(SamePixels(Reference(in, follow, n), ReadPng(Numbered(folder, "out", n))));
  }
}

// Trackbar values from interpolated ones, as the filter takes them: the nearest integer,
// or for the MLT filter's rectangle the integer part, as Kdenlive shows it (`cut`).
Step StepOf(int frame, const std::vector<double>& rect, double apexX, double apexY, bool spherical,
            bool cut = false) {
  Step s = {frame};
  for (double v : rect) s.push_back(static_cast<int32_t>(cut ? std::trunc(v) : std::round(v)));
  s.push_back(static_cast<int32_t>(std::round(apexX)));
  s.push_back(static_cast<int32_t>(std::round(apexY)));
  s.push_back(spherical ? 1 : 0);
  return s;
}

struct Editor {
  const char* Name;
  std::string (*Project)(const std::string&, Rate, const std::string&, const Properties&);
  bool Spherical;  // the checkbox in this project
};

TEST(Projects, EveryFrameFollowsTheKeyframesThenTheSequence) {
  const std::vector<Key> rect = {
      {0, {20, 10, 120, 80}}, {4, {100, 62, 160, 100}, true}, {7, {0, 120, 300, 120}}};
  const std::vector<Key> apexX = {{0, {-60}}, {9, {90}}};
  const std::vector<Step> steps = {{8, 150, 100, 170, 140, 90, 0, 1},
                                   {9, 0, 0, 600, 250, -90, 90, 1}};
  for (const Editor& editor :
       {Editor{"Kdenlive", KdenliveProject, true}, Editor{"Shotcut", ShotcutProject, false}}) {
    for (const Rate rate : {Rate{25, 1}, Rate{30000, 1001}}) {
      SCOPED_TRACE(std::string(editor.Name) + " at " + rate.Name());
      const std::string folder =
          frei0r_test::Folder(std::string(editor.Name) + std::to_string(rate.Num));
      const std::string clip = MakeClip(folder, rate, ClipFrames);
      WriteFile(folder + "/steps.csv", SequenceCsv(steps));
      const Properties filter = {{"rect", AnimationText(rect, rate, " 1")},
                                 {"apex-x", AnimationText(apexX, rate, "")},
                                 {"apex-y", "25"},
                                 {"range-check", "0"},
                                 {"spherical", editor.Spherical ? "1" : "0"},
                                 {"sequence", folder + "/steps.csv"}};
      WriteFile(folder + "/project.mlt", editor.Project(clip, rate, "tolvane", filter));
      Melt(folder, {folder + "/project.mlt"});
      std::vector<Step> equivalent;
      for (int n = 0; n < steps.front()[0]; ++n) {
        equivalent.push_back(
            StepOf(n, ValuesAt(rect, n), ValuesAt(apexX, n)[0], 25, editor.Spherical, true));
      }
      equivalent.insert(equivalent.end(), steps.begin(), steps.end());
      ExpectFollows(folder, equivalent);
    }
  }
}

// The project's root, as both editors write it on the document's element.
std::string WithRoot(std::string xml, const std::string& root) {
  return xml.insert(xml.find("<mlt ") + 5, "root=\"" + root + "\" ");
}

// Projects that name their files relative to the root, as the editors save them, rendered
// by melt from another folder (the build's); with the follow checkbox unset (projects
// saved before it), off, and on as MLT's booleans are written. Between its keys the
// rectangle has fractions, which the filter cuts off as Kdenlive shows it.
TEST(Projects, ARelativeSequenceIsTakenFromTheRootWhileFollowingIsOn) {
  const std::vector<Key> rect = {{0, {20, 10, 120, 80}}, {3, {30, 20, 130, 90}}};
  const std::vector<Step> steps = {{6, 150, 100, 170, 140, 90, 0, 1},
                                   {8, 0, 0, 600, 250, -90, 90, 1}};
  const Rate rate{25, 1};
  const struct {
    const char* Follow;  // null: no such property
    bool Follows;
  } cases[] = {{nullptr, true}, {"0", false}, {"yes", true}};
  for (const Editor& editor :
       {Editor{"Kdenlive", KdenliveProject, true}, Editor{"Shotcut", ShotcutProject, true}}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(editor.Name) + " follow " + (c.Follow ? c.Follow : "unset"));
      const std::string folder =
          frei0r_test::Folder(std::string("root-") + editor.Name + (c.Follow ? c.Follow : "unset"));
      MakeClip(folder, rate, ClipFrames);
      std::filesystem::create_directory(folder + "/media");
      WriteFile(folder + "/media/steps.csv", SequenceCsv(steps));
      Properties filter = {{"rect", AnimationText(rect, rate, " 1")},
                           {"apex-y", "-20"},
                           {"range-check", "0"},
                           {"sequence", "media/steps.csv"}};
      if (c.Follow != nullptr) filter.push_back({"follow-sequence", c.Follow});
      WriteFile(folder + "/project.mlt",
                WithRoot(editor.Project("clip.nut", rate, "tolvane", filter), folder));
      Melt(folder, {folder + "/project.mlt"});
      std::vector<Step> equivalent;
      for (int n = 0; n < (c.Follows ? steps.front()[0] : Frames); ++n) {
        equivalent.push_back(StepOf(n, ValuesAt(rect, n), 0, -20, true, true));
      }
      if (c.Follows) equivalent.insert(equivalent.end(), steps.begin(), steps.end());
      ExpectFollows(folder, equivalent);
    }
  }
}

// A project without a root attribute (written by hand, or by an older editor) takes a
// relative sequence from its own folder, as MLT's XML reader takes its clips, whether melt
// is given its name or "xml:" and its name; with a root, from the root, also through
// "xml:".
TEST(Projects, ARelativeSequenceWithoutARootIsTakenFromTheProjectsFolder) {
  const std::vector<Key> rect = {{0, {20, 10, 120, 80}}};
  const std::vector<Step> steps = {{2, 150, 100, 170, 140, 90, 0, 1}};
  const Rate rate{25, 1};
  const struct {
    const char* Name;
    const char* Prefix;
    bool Root;
  } cases[] = {{"plain", "", false}, {"xml", "xml:", false}, {"xml-root", "xml:", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string folder = frei0r_test::Folder(std::string("no-root-") + c.Name);
    std::filesystem::create_directory(folder + "/media");
    WriteFile(folder + "/media/steps.csv", SequenceCsv(steps));
    const Properties filter = {{"rect", AnimationText(rect, rate, " 1")},
                               {"range-check", "0"},
                               {"sequence", "media/steps.csv"},
                               {"follow-sequence", "1"}};
    const std::string project =
        ShotcutProject(MakeClip(folder, rate, ClipFrames), rate, "tolvane", filter);
    WriteFile(folder + "/project.mlt", c.Root ? WithRoot(project, folder) : project);
    Melt(folder, {c.Prefix + folder + "/project.mlt"});
    std::vector<Step> equivalent;
    for (int n = 0; n < steps.front()[0]; ++n) {
      equivalent.push_back(StepOf(n, ValuesAt(rect, n), 0, 0, true, true));
    }
    equivalent.insert(equivalent.end(), steps.begin(), steps.end());
    ExpectFollows(folder, equivalent);
  }
}

// The checkboxes take what MLT's own boolean properties take; an empty rectangle is the
// default one.
TEST(Melt, BooleansAsMltWritesThemAndAnEmptyRectangle) {
  const struct {
    const char* Value;
    bool On;
  } cases[] = {{"1", true},  {"yes", true}, {"true", true},   {"On", true},
               {"0", false}, {"no", false}, {"false", false}, {"off", false}};
  const Rate rate{25, 1};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Value);
    const std::string folder = frei0r_test::Folder(std::string("bool-") + c.Value);
    const std::string clip = MakeClip(folder, rate, 4);
    Melt(folder,
         {"-profile", WriteProfile(folder, 320, 240, rate), clip, "-filter", "tolvane",
          "rect=", std::string("range-check=") + c.Value, std::string("spherical=") + c.Value});
    Settings settings;  // the default rectangle
    settings.RangeCheck = c.On;
    settings.Spherical = c.On;
    for (int n = 0; n < 2; ++n) {
      SCOPED_TRACE(n);
      const tools::Picture in = ReadPng(Numbered(folder, "in", n));
      EXPECT_TRUE(SamePixels(Reference(in, settings, n), ReadPng(Numbered(folder, "out", n))));
    }
  }
}

// A sequence with a step on every frame from frame 2 on, at each usual rate, with no
// rate given anywhere; before it the rectangle in fractions of the picture applies.
TEST(Rates, TheSequenceFollowsTheProjectsFrameNumbers) {
  std::vector<Step> steps;
  for (int n = 2; n < Frames; ++n)
    steps.push_back({n, 12 * n, 5 * n, 60 + 9 * n, 50, 10 * n - 40, 0, 1});
  for (const Rate rate :
       {Rate{24, 1}, Rate{25, 1}, Rate{30, 1}, Rate{30000, 1001}, Rate{50, 1}, Rate{60, 1}}) {
    SCOPED_TRACE(rate.Name());
    const std::string folder = frei0r_test::Folder("rate" + std::to_string(rate.Num));
    const std::string clip = MakeClip(folder, rate, ClipFrames);
    WriteFile(folder + "/steps.csv", SequenceCsv(steps));
    Melt(folder, {"-profile", WriteProfile(folder, 320, 240, rate), clip, "-filter", "tolvane",
                  "rect=12.5% 25% 50% 50%", "range-check=0", "sequence=" + folder + "/steps.csv"});
    std::vector<Step> equivalent = {{0, 40, 60, 160, 120, 0, 0, 1}};
    equivalent.insert(equivalent.end(), steps.begin(), steps.end());
    ExpectFollows(folder, equivalent);
  }
}

// Rectangles where the Windows editor's trackbars cannot go, on 1080p and 4K: drawn where
// the rectangle says, as tolvane render draws them; a rectangle taller than the module's
// 256 rows is said once, in one line, and drawn 256 rows tall.
TEST(Melt, TheRectangleGoesAnywhereOnTheFrame) {
  constexpr int count = 2;
  const struct {
    int Width, Height;
    const char* Rect;
    Settings Drawn;
    const char* Said;
  } cases[] = {
      {1920, 1080, "1500 800 380 260", frei0r_test::Warp(1500, 800, 380, 256, 20, -30),
       "tolvane (MLT filter): a rectangle 260 rows tall is more than the module holds; it is drawn "
       "256 rows "
       "tall\n"},
      {3840, 2160, "3000 1950 2000 240", frei0r_test::Warp(3000, 1950, 2000, 240, 20, -30), ""},
  };
  for (const auto& c : cases) {
    const std::string size = std::to_string(c.Width) + "x" + std::to_string(c.Height);
    SCOPED_TRACE(size);
    const std::string folder = frei0r_test::Folder("anywhere-" + size);
    const std::string clip = MakeClip(folder, Rate{25, 1}, count + 2, size);
    const std::string said =
        Melt(folder, {"-profile", WriteProfile(folder, c.Width, c.Height, Rate{25, 1}), clip,
                      "-filter", "tolvane", std::string("rect=") + c.Rect, "apex-x=20",
                      "apex-y=-30", "range-check=0"});
    EXPECT_EQ(said, c.Said);
    Settings drawn = c.Drawn;
    drawn.RangeCheck = false;
    for (int n = 0; n < count; ++n) {
      SCOPED_TRACE(n);
      const tools::Picture in = ReadPng(Numbered(folder, "in", n));
      EXPECT_TRUE(SamePixels(Reference(in, drawn, n), ReadPng(Numbered(folder, "out", n))));
    }
  }
}

// With several render threads (and so, in MLT's frei0r filter, an instance each) a file
// that cannot be used is named once.
TEST(Melt, AnUnusableSequenceIsReportedOncePerFile) {
  for (const char* service : {"tolvane", "frei0r.tolvane"}) {
    SCOPED_TRACE(service);
    const std::string folder = frei0r_test::Folder(service);
    const std::string clip = MakeClip(folder, Rate{25, 1}, ClipFrames);
    const std::string missing = folder + "/missing.csv";
    const std::string said = Melt(folder,
                                  {"-profile", WriteProfile(folder, 320, 240, Rate{25, 1}), clip,
                                   "-filter", service, "sequence=" + missing},
                                  {"real_time=-4"});
    size_t count = 0;
    const std::string line = "cannot use the sequence " + missing;
    for (size_t at = said.find(line); at != std::string::npos; at = said.find(line, at + 1)) {
      ++count;
    }
  }
}

}  // namespace
}  // namespace mlt_test
