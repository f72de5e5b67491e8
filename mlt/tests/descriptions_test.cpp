// Kdenlive's effect description and Shotcut's filter panel against the filter's own
// parameter list, the metadata the built filter registers with MLT: the same names,
// labels, ranges and defaults, so that neither can drift from the module.
#include <framework/mlt.h>

#include <filesystem>
#include <map>
#include <regex>

#include "mlt/Properties.h"
#include "mlt/tests/MltTest.h"

// MLT's framework leaves 944 bytes behind after mlt_factory_close, whatever it loaded; and
// the in-process tests (preview_test.cpp) load all of MLT's modules, whose libraries leave
// allocations of their own that LeakSanitizer finds in modules already closed by then, with
// no name to suppress them by. In a sanitized build this program therefore looks for no
// leaks (the melt it runs is told its own options); the frei0r plug-in's own
// freeing is checked by frei0r/tests/cycles_test.sh under valgrind.
extern "C" const char* __lsan_default_suppressions() { return "leak:libmlt-7.so\n"; }
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace mlt_test {
namespace {

using frei0r_test::Attributes;
using frei0r_test::Fields;
using frei0r_test::Matches;

// The filter's parameters by identifier, each with its fields, as MLT gives them.
std::map<std::string, Fields> FilterParameters(std::string& title) {
  namespace fs = std::filesystem;
  // This repository holds the built filter alone, so the metadata cannot come from an installed
  // copy.
  const fs::path folder = frei0r_test::Folder("repository");
  fs::create_symlink(TOLVANE_MLT_MODULE, folder / "libmlttolvane.so");
  mlt_repository repository = mlt_factory_init(folder.c_str());
  EXPECT_NE(repository, nullptr);
  std::map<std::string, Fields> parameters;
  // EXPECT does not end the function, so the null cases are carried through and leave the map
  // empty.
  mlt_properties metadata =
      repository != nullptr
          ? mlt_repository_metadata(repository, mlt_service_filter_type, "tolvane")
          : nullptr;
  EXPECT_NE(metadata, nullptr);
  if (metadata != nullptr) {
    title = mlt_properties_get(metadata, "title");
    // The list hangs on the metadata as data, not text. Its entries are named "0", "1" and so on,
    // and are taken by position.
    auto list =
        static_cast<mlt_properties>(mlt_properties_get_data(metadata, "parameters", nullptr));
    for (int i = 0; list != nullptr && i < mlt_properties_count(list); ++i) {
      auto p = static_cast<mlt_properties>(mlt_properties_get_data_at(list, i, nullptr));
      Fields fields;
      // Numbers the filter set as integers are read as text here, so the tests compare them as
      // strings with what the descriptions hold.
      for (int k = 0; k < mlt_properties_count(p); ++k) {
        const char* value = mlt_properties_get_value(p, k);
        fields[mlt_properties_get_name(p, k)] = value != nullptr ? value : "";
      }
      parameters[fields["identifier"]] = fields;
    }
  }
  // Closing frees what MLT owns, so the title and all fields are copied into strings before this.
  mlt_factory_close();
  return parameters;
}

std::string Description(const std::string& path) {
  return frei0r_test::ReadFile(std::string(TOLVANE_DESCRIPTIONS) + "/" + path);
}

class Descriptions : public ::testing::Test {
 protected:
  // Runs before each test, so each one starts and closes MLT anew and may change its own map.
  void SetUp() override { params_ = FilterParameters(title_); }
  std::map<std::string, Fields> params_;
  std::string title_;
};

TEST_F(Descriptions, KdenlivesEffectHasTheFiltersParameters) {
  const std::string xml = Description("kdenlive/tolvane.xml");
  const Fields effect = Attributes(Matches(xml, R"(<effect ([^>]*)>)").at(0).at(0));
  EXPECT_EQ(effect.at("tag"), "tolvane");
  EXPECT_EQ(Matches(xml, R"(<effect[^>]*>\s*<name>([^<]*)</name>)").at(0).at(0), title_);
  const std::map<std::string, std::string> types = {{"rect", "animatedrect"},
                                                    {"integer", "animated"},
                                                    {"fixed integer", "constant"},
                                                    {"boolean", "bool"},
                                                    {"string", "url"}};
  std::set<std::string> seen;
  for (const auto& m : Matches(xml, R"(<parameter ([^>]*)>\s*<name[^>]*>([^<]*)</name>)")) {
    Fields a = Attributes(m[0]);
    SCOPED_TRACE(a["name"]);
    if (a["type"] == "filterjob") {  // Analyse: the job sets these properties of the filter
      EXPECT_EQ(a["filtertag"], "tolvane");
      for (const auto& w : Matches(a["filterparams"], R"((\S+)=\S*)")) {
        EXPECT_EQ(params_.count(w[0]), 1u) << w[0];
        seen.insert(w[0]);
      }
      for (const auto& k : Matches(xml, R"re(<jobparam name="(?:key|finalfilter)">([^<]*)<)re")) {
        EXPECT_TRUE(params_.count(k[0]) == 1 || k[0] == "tolvane") << k[0];
      }
      continue;
    }
    ASSERT_EQ(params_.count(a["name"]), 1u);
    Fields& p = params_[a["name"]];
    seen.insert(a["name"]);
    EXPECT_EQ(tolvane_mlt::MetadataText(m[1]), p["title"]);
    const bool animated = p.count("animation") != 0 && p["animation"] == "yes";
    EXPECT_EQ(a["type"],
              types.at(p["type"] == "integer" && !animated ? "fixed integer" : p["type"]));
    EXPECT_EQ(a["default"], p["default"]);
    if (p["type"] == "integer") {
      EXPECT_EQ(a["min"], p["minimum"]);
      EXPECT_EQ(a["max"], p["maximum"]);
      EXPECT_EQ(a["suffix"] == "%" ? std::string(tolvane_mlt::PercentUnit) : a["suffix"],
                p["unit"]);
    }
  }
  // Hidden parameters (Analyse's results) have no label.
  for (const auto& m : Matches(xml, R"re(<parameter type="hidden" name="([^"]*)")re")) {
    EXPECT_EQ(params_.count(m[0]), 1u) << m[0];
    seen.insert(m[0]);
  }
  EXPECT_EQ(seen.size(), params_.size());
}

TEST_F(Descriptions, ShotcutsPanelHasTheFiltersParameters) {
  const std::string ui = Description("shotcut/tolvane/ui.qml");
  // The four fields of the rectangle, in order, then the apex trackbars.
  std::string rectLabels, rectDefaults, rectMinima, rectMaxima;
  std::set<std::string> seen;
  const auto tracks = Matches(
      ui, R"(\{ property: '([^']*)', field: '([^']*)', label: '([^']*)', minimum: (-?\d+), )"
          R"(maximum: (-?\d+), defaultValue: (-?\d+))");
  ASSERT_EQ(tracks.size(), static_cast<size_t>(TrackCount));
  const char* fields[] = {"x", "y", "width", "height"};
  for (size_t i = 0; i < tracks.size(); ++i) {
    const auto& t = tracks[i];
    SCOPED_TRACE(t[2]);
    ASSERT_EQ(params_.count(t[0]), 1u);
    seen.insert(t[0]);
    if (i < 4) {
      EXPECT_EQ(t[0], "rect");
      EXPECT_EQ(t[1], fields[i]);
      const char* gap = i == 0 ? "" : " ";
      rectLabels += (i == 0 ? "" : ", ") + t[2];
      rectMinima += gap + t[3];
      rectMaxima += gap + t[4];
      rectDefaults += gap + t[5];
      continue;
    }
    Fields& p = params_[t[0]];
    EXPECT_EQ(tolvane_mlt::MetadataText(t[2]), p["title"]);
    EXPECT_EQ(t[3], p["minimum"]);
    EXPECT_EQ(t[4], p["maximum"]);
    EXPECT_EQ(t[5], p["default"]);
  }
  EXPECT_EQ(rectLabels, params_["rect"]["title"]);
  EXPECT_EQ(rectMinima, params_["rect"]["minimum"]);
  EXPECT_EQ(rectMaxima, params_["rect"]["maximum"]);
  EXPECT_EQ(rectDefaults, params_["rect"]["default"]);
  for (const auto& c :
       Matches(ui, R"(\{ property: '([^']*)', label: '([^']*)', defaultValue: (\d+) \})")) {
    SCOPED_TRACE(c[0]);
    ASSERT_EQ(params_.count(c[0]), 1u);
    seen.insert(c[0]);
    EXPECT_EQ(params_[c[0]]["type"], "boolean");
    EXPECT_EQ(tolvane_mlt::MetadataText(c[1]), params_[c[0]]["title"]);
    EXPECT_EQ(c[2], params_[c[0]]["default"]);
  }
  const auto sequence = Matches(
      ui, R"(sequenceProperty: '([^']*)'\s*readonly property string sequenceLabel: '([^']*)')");
  ASSERT_EQ(sequence.size(), 1u);
  ASSERT_EQ(params_.count(sequence[0][0]), 1u);
  seen.insert(sequence[0][0]);
  EXPECT_EQ(tolvane_mlt::MetadataText(sequence[0][1]), params_[sequence[0][0]]["title"]);
  // Shotcut 22.12 has no filter jobs: the analysis's properties are Kdenlive's alone.
  EXPECT_EQ(seen.size(), params_.size() - 3);
  EXPECT_EQ(seen.count("analyse") + seen.count("track-every") + seen.count("results"), 0u);

  // The keyframes Shotcut offers: every animated parameter, with its label and range.
  const std::string meta = Description("shotcut/tolvane/meta.qml");
  EXPECT_EQ(Matches(meta, R"(mlt_service: '([^']*)')").at(0).at(0), "tolvane");
  EXPECT_EQ(Matches(meta, R"(\n    name: '([^']*)')").at(0).at(0), title_);
  std::set<std::string> keyed;
  for (const auto& k :
       Matches(meta, R"(Parameter \{\s*name: '([^']*)'\s*property: '([^']*)'([^}]*)\})")) {
    SCOPED_TRACE(k[1]);
    ASSERT_EQ(params_.count(k[1]), 1u);
    keyed.insert(k[1]);
    Fields& p = params_[k[1]];
    EXPECT_EQ(k[0], p["title"]);
    if (p["type"] == "integer") {
      EXPECT_EQ(Matches(k[2], R"(minimum: (-?\d+))").at(0).at(0), p["minimum"]);
      EXPECT_EQ(Matches(k[2], R"(maximum: (-?\d+))").at(0).at(0), p["maximum"]);
    }
  }
  std::set<std::string> animated;
  for (const auto& [name, p] : params_) {
    // Analyse's results are Kdenlive's alone.
    if (name != "results" && p.count("animation") != 0 && p.at("animation") == "yes") {
      animated.insert(name);
    }
  }
  EXPECT_EQ(keyed, animated);
}

}  // namespace
}  // namespace mlt_test
