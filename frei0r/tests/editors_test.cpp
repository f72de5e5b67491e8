// The frei0r plug-in's descriptions for the editors on Windows (frei0r/kdenlive,
// frei0r/shotcut) against the plug-in's own parameter list and the module's trackbars:
// the same names and labels, and every value the editors show passes to the plug-in as
// the parameter whose trackbar value is the one shown, so neither can drift.
#include <cmath>
#include <cstdio>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "frei0r/tests/Frei0rTest.h"
#include "host/Controls.h"
#include "host/Module.h"
#include "host/Text.h"

namespace frei0r_test {
namespace {

// Takes a path relative to the source tree, whose root is the macro TOLVANE_SOURCE_DIR, so the
// tests read the descriptions from the tree itself.
std::string Source(const std::string& path) {
  return ReadFile(std::string(TOLVANE_SOURCE_DIR) + "/" + path);
}

// The plug-in's parameters by name, with their frei0r types.
std::map<std::string, int> PluginParameters() {
  // The plug-in info has to come first, as its num_params bounds the indexes asked for below. A
  // name listed twice would leave one entry, holding the later type.
  const Plugin& plugin = LoadPlugin();
  f0r_plugin_info_t info{};
  plugin.GetPluginInfo(&info);
  std::map<std::string, int> params;
  for (int i = 0; i < info.num_params; ++i) {
    f0r_param_info_t param{};
    plugin.GetParamInfo(&param, i);
    params[param.name] = param.type;
  }
  return params;
}

// A value as MLT writes a double into a project: six significant digits.
double AsWritten(double x) {
  char text[32];
  // For example 1.0 / 3 comes back as 0.333333, so whatever is checked through here has to survive
  // an error in the seventh digit.
  std::snprintf(text, sizeof text, "%g", x);
  return std::strtod(text, nullptr);
}

double Number(const std::string& text) {
  size_t used = 0;
  // std::stod stops at the first character it can't use, so "12px" would pass as 12; comparing the
  // length used with the text's length catches that. Text with no number at all throws, which
  // fails the test.
  const double value = std::stod(text, &used);
  EXPECT_EQ(used, text.size()) << text;
  return value;
}

TEST(KdenliveDescription, HasThePluginsParametersInTheModulesUnits) {
  const FilterTable& t = *host::LoadModule();
  const std::string xml = Source("frei0r/kdenlive/frei0r_tolvane.xml");
  const Fields effect = Attributes(Matches(xml, R"(<effect ([^>]*)>)").at(0).at(0));
  EXPECT_EQ(effect.at("tag"), "frei0r.tolvane");
  EXPECT_EQ(effect.at("id"), "frei0r.tolvane");
  std::map<std::string, std::pair<Fields, std::string>> shown;  // by name: attributes, label
  for (const auto& m : Matches(xml, R"(<parameter ([^>]*)>\s*<name>([^<]*)</name>)")) {
    const Fields a = Attributes(m[0]);
    shown[a.at("name")] = {a, m[1]};
  }
  std::map<std::string, int> params = PluginParameters();
  std::set<std::string> names;
  for (const auto& [name, type] : params) names.insert(name);
  std::set<std::string> described;
  for (const auto& [name, p] : shown) described.insert(name);
  EXPECT_EQ(described, names);

  // Each trackbar shown from 0: value × factor is the trackbar value above its minimum.
  for (int i = 0; i < TrackCount; ++i) {
    SCOPED_TRACE(host::TrackOptions[i]);
    ASSERT_EQ(shown.count(host::TrackOptions[i]), 1u);
    const auto& [a, label] = shown[host::TrackOptions[i]];
    const int32_t minimum = t.TrackMinima[i], maximum = t.TrackMaxima[i];
    const std::string offset = minimum > 0   ? " - " + std::to_string(minimum)
                               : minimum < 0 ? " + " + std::to_string(-minimum)
                                             : "";
    EXPECT_EQ(label, host::ControlTitle(t.TrackLabels, i) + offset);
    EXPECT_EQ(params[host::TrackOptions[i]], F0R_PARAM_DOUBLE);
    EXPECT_EQ(a.at("type"), "animated");
    EXPECT_EQ(a.at("suffix"), i < TrackApexX ? "px" : "%");
    const double factor = Number(a.at("factor"));
    const double low = Number(a.at("min")), high = Number(a.at("max"));
    const double fallback = Number(a.at("default"));
    EXPECT_EQ(frei0r_plugin::TrackFromUnit(low / factor, minimum, maximum), minimum);
    EXPECT_EQ(frei0r_plugin::TrackFromUnit(high / factor, minimum, maximum), maximum);
    EXPECT_EQ(frei0r_plugin::TrackFromUnit(fallback, minimum, maximum), t.TrackDefaults[i]);
    EXPECT_NEAR(fallback * factor, t.TrackDefaults[i] - minimum, 1e-9);
    // Every value shown, as written into the project, is the trackbar value it shows.
    int wrong = 0;
    for (int s = static_cast<int>(low); s <= static_cast<int>(high); ++s) {
      if (frei0r_plugin::TrackFromUnit(AsWritten(s / factor), minimum, maximum) != minimum + s)
        ++wrong;
    }
    EXPECT_EQ(wrong, 0);
  }
  const std::pair<std::string, int> checks[] = {{host::RangeCheckOption, CheckRangeCheck},
                                                {host::SphericalOption, CheckSpherical}};
  for (const auto& [name, check] : checks) {
    SCOPED_TRACE(name);
    const auto& [a, label] = shown[name];
    EXPECT_EQ(params[name], F0R_PARAM_BOOL);
    EXPECT_EQ(a.at("type"), "bool");
    EXPECT_EQ(label, host::ControlTitle(t.CheckLabels, check));
    EXPECT_EQ(a.at("default"), std::to_string(t.CheckDefaults[check]));
  }
  EXPECT_EQ(params[host::SequenceOption], F0R_PARAM_STRING);
  EXPECT_EQ(shown[host::SequenceOption].first.at("type"), "url");
  EXPECT_EQ(shown[host::SequenceOption].second,
            host::ControlTitle(t.CheckLabels, CheckFollowSequence));
  // The frame rate in frames per second: value × 1000, 25 by default.
  const Fields& rate = shown[frei0r_plugin::FrameRateOption].first;
  EXPECT_EQ(params[frei0r_plugin::FrameRateOption], F0R_PARAM_DOUBLE);
  EXPECT_EQ(rate.at("type"), "constant");
  EXPECT_EQ(Number(rate.at("factor")), frei0r_plugin::FrameRateScale);
  EXPECT_EQ(Number(rate.at("default")), frei0r_plugin::DefaultFrameRateUnit);
  EXPECT_EQ(rate.at("suffix"), "fps");
  EXPECT_LE(Number(rate.at("max")) / frei0r_plugin::FrameRateScale, 1.0);
}

// units.js as Shotcut runs it (here in node): the value the panel sets for each trackbar
// value, and the trackbar value it shows for a parameter value.
std::string RunUnits(const std::string& folder) {
  const std::string script = folder + "/units_test.js";
  WriteFile(script,
            "const fs = require('fs');\n"
            "const text = fs.readFileSync(process.argv[2], 'utf8').replace(/^\\.pragma.*$/m, '');\n"
            "const Units = new Function(text + '; return { tracks, toUnit, fromUnit, "
            "frameRateUnit };')();\n"
            "const out = [];\n"
            "Units.tracks.forEach((t, i) => {\n"
            "  for (let v = t.minimum - 2; v <= t.maximum + 2; ++v) {\n"
            "    const x = Units.toUnit(t, v);\n"
            "    out.push(['to', i, v, x, Units.fromUnit(t, x)].join(' '));\n"
            "  }\n"
            "  for (const x of [NaN, -1, -0.25, 0.3, 0.75, 1, 1.5])\n"
            "    out.push(['from', i, x, Units.fromUnit(t, x)].join(' '));\n"
            "});\n"
            "out.push('rate ' + Units.frameRateUnit(30000 / 1001));\n"
            "console.log(out.join('\\n'));\n");
  const std::string out = folder + "/units.txt";
  EXPECT_EQ(Run({"node", script,
                 std::string(TOLVANE_SOURCE_DIR) + "/frei0r/shotcut/tolvane_frei0r/units.js"},
                {}, out, folder + "/node.err"),
            0)
      << ReadFile(folder + "/node.err");
  return ReadFile(out);
}

TEST(ShotcutPanel, HasThePluginsParametersAndConvertsTheModulesUnits) {
  const FilterTable& t = *host::LoadModule();
  std::map<std::string, int> params = PluginParameters();
  std::set<std::string> seen;
  const std::string units = Source("frei0r/shotcut/tolvane_frei0r/units.js");
  const auto tracks = Matches(
      units, R"(\{ property: '([^']*)', label: '([^']*)', minimum: (-?\d+), maximum: (-?\d+), )"
             R"(defaultValue: (-?\d+), suffix: '([^']*)' \})");
  ASSERT_EQ(tracks.size(), static_cast<size_t>(TrackCount));
  for (int i = 0; i < TrackCount; ++i) {
    const auto& m = tracks[i];
    SCOPED_TRACE(m[0]);
    EXPECT_EQ(m[0], host::TrackOptions[i]);
    EXPECT_EQ(params[m[0]], F0R_PARAM_DOUBLE);
    EXPECT_EQ(m[1], host::ControlTitle(t.TrackLabels, i));
    EXPECT_EQ(m[2], std::to_string(t.TrackMinima[i]));
    EXPECT_EQ(m[3], std::to_string(t.TrackMaxima[i]));
    EXPECT_EQ(m[4], std::to_string(t.TrackDefaults[i]));
    seen.insert(m[0]);
  }

  // Every trackbar value (and two past each end, held in range) goes to a parameter whose
  // trackbar value is that one, and reads back as it; the panel reads any parameter as
  // the plug-in does.
  std::istringstream lines(RunUnits(Folder("shotcut-units")));
  int converted = 0, read = 0;
  double rate = 0;
  for (std::string line; std::getline(lines, line);) {
    SCOPED_TRACE(line);
    std::istringstream in(line);
    std::string kind;
    in >> kind;
    if (kind == "rate") {
      in >> rate;
      continue;
    }
    int i = 0;
    std::string x;
    in >> i >> x;
    ASSERT_TRUE(i >= 0 && i < TrackCount);
    const int32_t minimum = t.TrackMinima[i], maximum = t.TrackMaxima[i];
    if (kind == "to") {
      const int32_t value = static_cast<int32_t>(std::stoi(x));
      std::string unit;
      int32_t back = 0;
      in >> unit >> back;
      const int32_t held = std::min(std::max(value, minimum), maximum);
      EXPECT_EQ(frei0r_plugin::TrackFromUnit(AsWritten(Number(unit)), minimum, maximum), held);
      EXPECT_EQ(back, held);
      ++converted;
    } else {
      int32_t shown = 0;
      in >> shown;
      EXPECT_EQ(shown,
                frei0r_plugin::TrackFromUnit(x == "NaN" ? NAN : Number(x), minimum, maximum));
      ++read;
    }
  }
  int expected = 0;
  for (int i = 0; i < TrackCount; ++i) expected += t.TrackMaxima[i] - t.TrackMinima[i] + 5;
  EXPECT_EQ(converted, expected);
  EXPECT_EQ(read, 7 * TrackCount);
  EXPECT_DOUBLE_EQ(rate, 30000.0 / 1001 / frei0r_plugin::FrameRateScale);

  const std::string ui = Source("frei0r/shotcut/tolvane_frei0r/ui.qml");
  const std::pair<std::string, int> checks[] = {{host::RangeCheckOption, CheckRangeCheck},
                                                {host::SphericalOption, CheckSpherical}};
  for (const auto& [name, check] : checks) {
    SCOPED_TRACE(name);
    const auto c =
        Matches(ui, "\\{ property: '" + name + R"(', label: '([^']*)', defaultValue: (\d+) \})");
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(params[name], F0R_PARAM_BOOL);
    EXPECT_EQ(c[0][0], host::ControlTitle(t.CheckLabels, check));
    EXPECT_EQ(c[0][1], std::to_string(t.CheckDefaults[check]));
    seen.insert(name);
  }
  const auto sequence = Matches(
      ui, R"(sequenceProperty: '([^']*)'\s*readonly property string sequenceLabel: '([^']*)')");
  ASSERT_EQ(sequence.size(), 1u);
  EXPECT_EQ(sequence[0][0], host::SequenceOption);
  EXPECT_EQ(sequence[0][1], host::ControlTitle(t.CheckLabels, CheckFollowSequence));
  seen.insert(sequence[0][0]);
  EXPECT_EQ(Matches(ui, R"(frameRateProperty: '([^']*)')").at(0).at(0),
            frei0r_plugin::FrameRateOption);
  seen.insert(frei0r_plugin::FrameRateOption);
  std::set<std::string> names;
  for (const auto& [name, type] : params) names.insert(name);
  EXPECT_EQ(seen, names);

  // Shotcut's keyframes: the six trackbars, each a parameter from 0 to 1.
  const std::string meta = Source("frei0r/shotcut/tolvane_frei0r/meta.qml");
  EXPECT_EQ(Matches(meta, R"(mlt_service: '([^']*)')").at(0).at(0), "frei0r.tolvane");
  const auto keyed =
      Matches(meta, R"(Parameter \{\s*name: '([^']*)'\s*property: '([^']*)'\s*isCurve: true\s*)"
                    R"(minimum: (\S+)\s*maximum: (\S+)\s*\})");
  ASSERT_EQ(keyed.size(), static_cast<size_t>(TrackCount));
  for (int i = 0; i < TrackCount; ++i) {
    SCOPED_TRACE(keyed[i][1]);
    EXPECT_EQ(keyed[i][0], host::ControlTitle(t.TrackLabels, i));
    EXPECT_EQ(keyed[i][1], host::TrackOptions[i]);
    EXPECT_EQ(keyed[i][2], "0");
    EXPECT_EQ(keyed[i][3], "1");
  }
}

// MLT's frei0r filter, given a "threads" property, hands the plug-in slices of the frame as
// if each were a frame, and the module would draw its rectangle in each: neither editor's
// description may set it.
TEST(EditorDescriptions, SetNoThreads) {
  for (const char* path :
       {"frei0r/kdenlive/frei0r_tolvane.xml", "frei0r/shotcut/tolvane_frei0r/ui.qml",
        "frei0r/shotcut/tolvane_frei0r/meta.qml", "frei0r/shotcut/tolvane_frei0r/vui.qml"}) {
    SCOPED_TRACE(path);
    const std::string text = Source(path);
    ASSERT_FALSE(text.empty());
    EXPECT_TRUE(Matches(text, R"re(name="threads"|['"]threads['"]\s*[,)])re").empty());
  }
}

}  // namespace
}  // namespace frei0r_test
