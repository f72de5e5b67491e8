// How the filter reads the texts a project file holds: the checkboxes as MLT's own
// properties take them, the project's root from an MLT document, a sequence path against
// it, and one interpolated value as a trackbar's.
#include "mlt/Properties.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

TEST(Properties, ACheckboxReadsAsMltTakesBooleans) {
  const struct {
    const char* Text;
    bool Absent;
    bool On;
  } cases[] = {
      {nullptr, true, true}, {nullptr, false, false}, {"", true, true},       {"  ", false, false},
      {"\t", true, true},    {"1", false, true},      {"0", true, false},     {"2", false, true},
      {"-1", false, true},   {"0.0", true, false},    {"0.5", false, true},   {"yes", false, true},
      {" yes", false, true}, {"On ", false, true},    {"TRUE", false, true},  {"no", true, false},
      {"Off", true, false},  {"false ", true, false}, {"maybe", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text != nullptr ? std::string("'") + c.Text + "'" : std::string("null"));
    EXPECT_EQ(tolvane_mlt::Switch(c.Text, c.Absent), c.On);
  }
}

TEST(Properties, TheRootIsTheMltElementsAttribute) {
  const struct {
    const char* Document;
    const char* Root;
  } cases[] = {
      {"<?xml version='1.0'?>\n<mlt LC_NUMERIC=\"C\" version=\"7.0\" root=\"/home/u/clip\" "
       "producer=\"main\">",
       "/home/u/clip"},
      {"<mlt root='/a b'>", "/a b"},
      {"<mlt\n  root = \"/spaced\"\n>", "/spaced"},
      // Entities decoded, each standing for one character.
      {"<mlt root=\"/x/&amp;y/&lt;z&gt;/&quot;q&quot;/&apos;s\">", "/x/&y/<z>/\"q\"/'s"},
      // Another attribute that ends in "root" is not the root.
      {"<mlt docroot=\"/wrong\" root=\"/right\">", "/right"},
      {"<mlt docroot=\"/wrong\">", ""},
      {"<mlt version=\"7\">", ""},
      {"<mlt version=\"7\"><property name=\"root\">/no</property>", ""},
      {"<mlt root=\"/unterminated", ""},
      {"<producer root=\"/not-mlt\">", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Document);
    EXPECT_EQ(tolvane_mlt::XmlRootOf(c.Document), c.Root);
  }
}

TEST(Properties, ARelativeSequenceIsTakenFromTheRoot) {
  const struct {
    const char* Path;
    const char* Root;
    const char* Resolved;
  } cases[] = {
      {"steps.csv", "/proj", "/proj/steps.csv"},
      {"steps.csv", "/proj/", "/proj/steps.csv"},
      {"sub/steps.csv", "/proj", "/proj/sub/steps.csv"},
      {"/abs/steps.csv", "/proj", "/abs/steps.csv"},
      {"steps.csv", "", "steps.csv"},
      {"", "/proj", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Path) + " in " + c.Root);
    EXPECT_EQ(tolvane_mlt::ResolvedPath(c.Path, c.Root), c.Resolved);
  }
}

// Rounded to the nearest, halves away from zero, and held within the range.
TEST(Properties, AnInterpolatedValueIsTheNearestTrackbarValue) {
  const struct {
    double Value;
    int32_t Expected;
  } cases[] = {
      {6.5, 7},      {-6.5, -7},   {6.49, 6},           {-6.49, -6}, {6.67, 7},
      {-16.67, -17}, {89.6, 90},   {90.4, 90},          {90.6, 90},  {-90.6, -90},
      {1000, 90},    {-1000, -90}, {std::nan(""), -90},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Value);
    EXPECT_EQ(tolvane_mlt::TrackValue(c.Value, -90, 90), c.Expected);
  }
}

}  // namespace
