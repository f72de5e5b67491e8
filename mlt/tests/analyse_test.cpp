// Kdenlive's Analyse button on the effect, as Kdenlive runs its filter job: the clip's
// producer with a copy of the filter, the effect's parameters and the job's own
// (filterparams), written out by MLT's XML consumer; a <consumer> of the job's parameters
// put in; melt over it; the filter's "rect" read back from the XML melt writes. On a clip
// with a known motion the keyframes found follow it, and the user's keyframes stay.
#include <cmath>
#include <cstdlib>

#include "mlt/tests/MltTest.h"
#include "tests/support/TrackClip.h"

namespace mlt_test {
namespace {

using frei0r_test::Attributes;
using frei0r_test::Fields;
using frei0r_test::Matches;
using frei0r_test::ReadFile;
using frei0r_test::WriteFile;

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
// the filter with every parameter, then the consumer element Kdenlive adds.
std::string JobDocument(const std::string& clip, int frames, const Fields& job,
                        const std::vector<std::pair<std::string, std::string>>& params,
                        const std::string& destination) {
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
         "</property>\n    <property name=\"mlt_service\">avformat</property>\n    <filter "
         "id=\"filter0\" out=\"" +
         std::to_string(frames - 1) + "\">\n" + filter + "    </filter>\n  </producer>\n</mlt>\n";
}

// The keys of an animated rectangle as frame -> x y w h, from the text MLT writes (time
// values at 25 frames a second, or frame numbers).
std::map<int, std::vector<double>> KeysOf(const std::string& text) {
  std::map<int, std::vector<double>> keys;
  for (const auto& m :
       Matches(text, R"((?:^|;)([0-9:.]+)[|~]?=(-?[\d.]+) (-?[\d.]+) (-?[\d.]+) (-?[\d.]+))")) {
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

TEST(Analyse, KdenlivesFilterJobFillsTheRectanglesKeyframesAlongTheMotion) {
  const std::string path = tools::InstalledPhotoPath();
  ASSERT_FALSE(path.empty()) << "the test photo of python-matplotlib-data is missing";
  tools::ClipSpec motion;
  motion.Width = 480;
  motion.Height = 360;
  motion.ObjectWidth = 120;
  motion.ObjectHeight = 90;
  const tools::TrackClip clip(tools::ReadPhoto(path), motion);
  constexpr int Frames = 30;
  const std::string folder = frei0r_test::Folder("analyse");
  std::string y4m = tools::Y4mHeaderFor(motion.Width, motion.Height);
  for (int n = 0; n < Frames; ++n) y4m += tools::Y4mFrameOf(clip.Frame(n));
  WriteFile(folder + "/clip.y4m", y4m);

  const Fields job = FilterJob();
  EXPECT_EQ(job.at("filtertag"), "tolvane");
  const std::string key = JobParam("key");
  EXPECT_EQ(key, "results");
  const tools::TrackBox first = clip.BoxOnObject(0, 100, 70);
  const tools::TrackBox again = clip.BoxOnObject(20, 100, 70);
  auto text = [](const tools::TrackBox& b) {
    return std::to_string(b.X) + " " + std::to_string(b.Y) + " " + std::to_string(b.Width) + " " +
           std::to_string(b.Height) + " 1";
  };
  for (const int every : {1, 5}) {
    SCOPED_TRACE(every);
    // The effect's parameters as Kdenlive passes them, all but the key: the user's two
    // keyframes of the rectangle among them.
    const std::vector<std::pair<std::string, std::string>> params = {
        {"rect", "00:00:00.000=" + text(first) + ";00:00:00.800=" + text(again)},
        {"apex-x", "0"},
        {"apex-y", "0"},
        {"range-check", "1"},
        {"spherical", "1"},
        {"follow-sequence", "0"},
        {"sequence", ""},
        {"track-every", std::to_string(every)}};
    const std::string source = folder + "/source" + std::to_string(every) + ".mlt";
    const std::string destination = folder + "/result" + std::to_string(every) + ".mlt";
    WriteFile(source, JobDocument(folder + "/clip.y4m", Frames, job, params, destination));
    const std::string err = folder + "/melt" + std::to_string(every) + ".err";
    ASSERT_EQ(frei0r_test::Run({"melt", "progress=1", source}, MeltEnvironment(), "", err), 0)
        << ReadFile(err);
    // Kdenlive takes the property of the filter it marked.
    const std::string result = ReadFile(destination);
    const auto filters = Matches(result, R"(<filter[^>]*>([^]*?)</filter>)");
    std::string rect;
    for (const auto& f : filters) {
      if (f[0].find("kdenlive-analysis") == std::string::npos) continue;
      rect = Matches(f[0], "<property name=\"" + key + "\">([^<]*)</property>").at(0).at(0);
    }
    const auto keys = KeysOf(rect);
    ASSERT_FALSE(keys.empty()) << result;
    for (int n = 0; n < Frames; n += every) {
      SCOPED_TRACE(n);
      ASSERT_EQ(keys.count(n), 1u) << rect;
      const tools::TrackBox want = n == 0 ? first : n == 20 ? again : clip.BoxOnObject(n, 100, 70);
      const std::vector<double>& got = keys.at(n);
      const double tolerance = n == 0 || n == 20 ? 0 : 1.5;  // the user's keys stay as they are
      EXPECT_NEAR(got[0], want.X, tolerance);
      EXPECT_NEAR(got[1], want.Y, tolerance);
      EXPECT_EQ(got[2], want.Width);
      EXPECT_EQ(got[3], want.Height);
    }
    EXPECT_EQ(keys.size(), static_cast<size_t>((Frames + every - 1) / every)) << rect;
    EXPECT_NE(ReadFile(err).find("tolvane (MLT filter): tracked"), std::string::npos)
        << ReadFile(err);
  }
}

}  // namespace
}  // namespace mlt_test
