// The warp kernel on bands of its own, with guard bytes around both bands: which
// destinations it visits, and that it matches the transcription on in-range and on
// loaded parameter sets while touching nothing outside the bands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>

#include "tests/support/KernelBands.h"
#include "tests/support/Random.h"

namespace {

using reference::Params;

// What CodeAt gives for a pixel whose three bytes are all still 0xFF, as RunVisiting leaves them
// before the kernel runs.
constexpr uint32_t Unvisited = 0xFFFFFF;

// ExpectSameAsTranscription copies a whole run and then warps the two separately, so a copy must
// have bands of its own.
struct KernelRun {
  support::GuardedBand source;
  support::GuardedBand target;
};

// The columns of rectangle row r that the warp wrote, with the target band
// pre-filled with a colour no source pixel has (the kernel never reads the target).
std::set<int64_t> VisitedColumns(const KernelRun& run, int32_t startX, int64_t r) {
  std::set<int64_t> columns;
  for (int64_t x = 0; x < reference::BandPixels; ++x) {
    // The scan covers the full band row, so a write outside the rectangle shows up as well, as a
    // negative or too large column. With startX 10, band pixel 12 is column 2.
    if (support::CodeAt(run.target.Data(), x, r) != Unvisited) columns.insert(x - startX);
  }
  return columns;
}

// Both ends of a span count, so {41, 59} gives 19 columns; overlapping spans merge in the set.
std::set<int64_t> Columns(std::initializer_list<std::pair<int64_t, int64_t>> spans) {
  std::set<int64_t> columns;
  for (const auto& [first, last] : spans) {
    for (int64_t c = first; c <= last; ++c) columns.insert(c);
  }
  return columns;
}

void RunVisiting(KernelRun& run, const Params& p, int32_t frameWidth, int32_t frameHeight) {
  support::FillPositions(run.source.Data());
  // A copy of the source would not do here: a pixel that takes its colour from its own position
  // would then look unvisited.
  std::memset(run.target.Data(), 0xFF, reference::BandBytes);
  const reference::Geometry g = reference::ComputeGeometry(p, frameWidth, frameHeight);
  WarpLobes(p.StartX, p.Spherical, support::ModuleGeometry(g), run.source.Data(),
            run.target.Data());
}

// The bits are compared because the factor must be exactly the double of 3.14 / 180, not of pi /
// 180. At the rim the profile's angle is (90 + 270) * K = 6.28, just short of a full turn, so the
// scale there is about 0.9968 instead of 1, which can move a truncated source coordinate by a
// pixel.
TEST(WarpKernel, DegreeFactorIsThreePointOneFourOverOneEighty) {
  uint64_t bits;
  std::memcpy(&bits, &DegreeFactor, sizeof bits);
  EXPECT_EQ(bits, 0x3F91DCF4D98B0955u);
  std::memcpy(&bits, &reference::K, sizeof bits);
  EXPECT_EQ(bits, 0x3F91DCF4D98B0955u);
}

// The lobes are centred on columns 50 and 150, with semi-axes of 50 columns and 60 rows. Row 1 is
// 59 rows from the centre row, so a lobe reaches 50 * sqrt(1 - (59/60)^2) = 9.09 columns each way,
// 41 to 59. Row 40, 20 rows away, reaches 47.1, giving 3 to 97. Row 0 holds only the tips; the
// lower tips would fall on row 120, but the rectangle ends at 119.
TEST(WarpKernel, LobeColumnsOfTheDefaults) {
  KernelRun run;
  RunVisiting(run, {0, 0, 200, 120, 0, 0, 1}, 640, 480);
  struct Case {
    int64_t Row;
    std::set<int64_t> Columns;
  };
  const Case cases[] = {
      {0, Columns({{50, 50}, {150, 150}})},
      {1, Columns({{41, 59}, {141, 159}})},
      {119, Columns({{41, 59}, {141, 159}})},
      {40, Columns({{3, 97}, {103, 197}})},
      // Both lobes reach column 200 on the centre row, but ClipWidth ends at 199.
      {60, Columns({{0, 199}})},
      {120, {}},
      {255, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VisitedColumns(run, 0, c.Row), c.Columns) << "row " << c.Row;
  }
  EXPECT_TRUE(run.source.GuardsIntact());
  EXPECT_TRUE(run.target.GuardsIntact());
}

TEST(WarpKernel, SmallestSemiAxisGivesOneColumnLeftOfCentreOnTheCentreRowOnly) {
  // Width 40, ApexX -90: LeftCentreX 1, RadiusLeft 1, RightCentreX 21, RadiusRight 19.
  KernelRun run;
  const Params p{0, 0, 40, 30, -90, 0, 1};
  RunVisiting(run, p, 640, 480);
  const int64_t centreRow = 15;
  for (int64_t r = 0; r < 30; ++r) {
    const std::set<int64_t> visited = VisitedColumns(run, 0, r);
    // Stops the test before the next line dereferences begin() of an empty set.
    ASSERT_FALSE(visited.empty()) << "row " << r;
    EXPECT_EQ(*visited.begin(), r == centreRow ? 0 : 1) << "row " << r;
    // Column 20 is the right rim of the left lobe (1 + 19) and the left rim of the right lobe (21
    // - 1), so only the centre row reaches it. One row away the left lobe gets 19 * sqrt(1 -
    // 1/225) = 18.96 columns, which ends at column 19.
    EXPECT_EQ(visited.count(20), r == centreRow ? 1u : 0u) << "row " << r;
    EXPECT_EQ(visited.count(21), 1u) << "row " << r;
  }
}

TEST(WarpKernel, OffOrTooSmallSemiAxisLeavesTheTargetAlone) {
  struct Case {
    const char* Name;
    Params P;
  };
  // Each case changes a single value of the default set, so one condition alone has to stop the
  // warp. The formulas divide by the semi-axes, so a zero one must not get as far as the pixels.
  const Case cases[] = {
      {"spherical off", {0, 0, 200, 120, 0, 0, 0}},
      {"RadiusRight 0", {0, 0, 200, 120, 100, 0, 1}},
      {"RadiusLeft 0", {0, 0, 200, 120, -100, 0, 1}},
      {"RadiusRight negative", {0, 0, 200, 120, 150, 0, 1}},
      {"RadiusDown 0", {0, 0, 200, 120, 0, 100, 1}},
      {"RadiusUp negative", {0, 0, 200, 120, 0, -150, 1}},
      {"Width 0", {0, 0, 0, 120, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    KernelRun run;
    RunVisiting(run, c.P, 640, 480);
    for (int64_t r = 0; r < reference::BandRows; ++r) {
      ASSERT_TRUE(VisitedColumns(run, 0, r).empty()) << c.Name << ", row " << r;
    }
  }
}

// Runs the kernel and the transcription on bands of positions and compares the whole
// allocations; a difference is allowed only where the transcription came within 1e-9
// of a whole number.
void ExpectSameAsTranscription(const Params& p, int32_t frameWidth, int32_t frameHeight,
                               const std::string& name, int* uncertain = nullptr) {
  const reference::Geometry g = reference::ComputeGeometry(p, frameWidth, frameHeight);
  // An ASSERT here leaves only this helper, not the test that called it.
  ASSERT_TRUE(g.Fits) << name;
  KernelRun product;
  support::FillPositions(product.source.Data());
  // The target starts as the same positions as the source, so a pixel the kernel wrongly skips
  // holds its own code and a failure message shows that.
  std::memcpy(product.target.Data(), product.source.Data(), reference::BandBytes);
  // Copied before either side runs, so both start from identical bytes, guards included.
  KernelRun expected = product;
  std::vector<uint8_t> nearWhole(reference::BandRows * reference::BandPixels, 0);
  WarpLobes(p.StartX, p.Spherical, support::ModuleGeometry(g), product.source.Data(),
            product.target.Data());
  reference::Warp(p.StartX, p.Spherical, g, expected.source.Data(), expected.target.Data(),
                  &nearWhole);
  // Shows that the kernel left its source band and the guards around it unwritten.
  EXPECT_EQ(product.source.Block(), expected.source.Block()) << name;
  EXPECT_TRUE(product.target.GuardsIntact()) << name;
  if (product.target.Block() == expected.target.Block()) return;
  int differences = 0;
  for (int64_t r = 0; r < reference::BandRows; ++r) {
    const uint8_t* a = product.target.Data() + r * reference::BandRowBytes;
    const uint8_t* b = expected.target.Data() + r * reference::BandRowBytes;
    // The two bytes that follow the last whole pixel of a row belong to no pixel, so nearWhole
    // cannot excuse a difference in them.
    ASSERT_EQ(std::memcmp(a + reference::BandPixels * 3, b + reference::BandPixels * 3, 2), 0)
        << name << ": the bytes after row " << r;
    for (int64_t x = 0; x < reference::BandPixels; ++x) {
      if (std::memcmp(a + x * 3, b + x * 3, 3) == 0) continue;
      ++differences;
      // Source coordinates are truncated to whole numbers, so a tiny rounding difference near one,
      // such as 41.9999999999 against 42.0, picks the neighbouring pixel.
      ASSERT_TRUE(nearWhole[r * reference::BandPixels + x])
          << name << ": band pixel " << x << ", row " << r << " holds code "
          << support::CodeAt(a, x, 0) << ", expected " << support::CodeAt(b, x, 0);
    }
  }
  if (uncertain != nullptr) *uncertain += differences;
}

TEST(WarpKernel, MatchesTranscriptionOnTheEdgeCases) {
  struct Case {
    const char* Name;
    Params P;
    int32_t FrameWidth;
    int32_t FrameHeight;
  };
  const Case cases[] = {
      {"defaults", {0, 0, 200, 120, 0, 0, 1}, 640, 480},
      {"largest, apex 90", {0, 0, 600, 250, 90, 90, 1}, 1280, 720},
      {"largest, apex -90", {0, 0, 600, 250, -90, -90, 1}, 1280, 720},
      {"odd width 43", {10, 5, 43, 31, 0, 0, 1}, 640, 480},
      {"width mod 4 is 3", {0, 0, 203, 121, 7, -3, 1}, 640, 480},
      {"clipped right", {500, 0, 200, 120, 0, 0, 1}, 640, 480},
      {"clipped bottom", {0, 400, 200, 120, 0, 50, 1}, 640, 480},
      {"far corner of the trackbars", {1279, 719, 600, 250, -90, 90, 1}, 1920, 1080},
      // Loaded values: the kernel skips what falls outside the bands.
      {"negative StartX", {-100, 0, 200, 120, 0, 0, 1}, 640, 480},
      {"very negative StartX", {-700000000, 0, 700000100, 120, 0, 0, 1}, 640, 480},
      {"negative StartY", {0, -60, 200, 120, 0, 0, 1}, 640, 480},
      {"StartX + Width beyond the band", {2600, 0, 600, 120, 0, 0, 1}, 3000, 480},
      {"StartX beyond the band", {2800, 0, 100, 120, 0, 0, 1}, 3000, 480},
      {"Height above 256", {0, 0, 200, 400, 0, 0, 1}, 640, 720},
      {"Height above 256, off centre", {0, 0, 300, 600, -40, 70, 1}, 640, 720},
      {"huge lobes", {0, 0, 100000, 100000, 0, 0, 1}, 640, 480},
      {"huge lobes, wide frame", {-50000, -40000, 100000, 100000, 30, -20, 1}, 3000, 480},
      {"apex far beyond 90", {0, 0, 200, 120, 99, -99, 1}, 640, 480},
      {"any non-zero Spherical", {0, 0, 200, 120, 0, 0, -7}, 640, 480},
  };
  // No counter is passed, so excused differences go unreported here, and a case that fails does
  // not keep the later ones from running.
  for (const Case& c : cases) ExpectSameAsTranscription(c.P, c.FrameWidth, c.FrameHeight, c.Name);
}

TEST(WarpKernel, MatchesTranscriptionOnRandomParameterSets) {
  std::mt19937 random(0x5EED);
  int inRange = 0;
  int loaded = 0;
  int uncertain = 0;
  while (inRange + loaded < 300) {
    Params p;
    int32_t frameWidth;
    int32_t frameHeight;
    // Turns 0, 3, 6 and so on take loaded sets, which makes 100 of them and 200 in range.
    const bool fromTrackbars = (inRange + loaded) % 3 != 0;
    if (fromTrackbars) {
      frameWidth = support::Uniform(random, 64, 1920);
      frameHeight = support::Uniform(random, 48, 1080);
      p = support::TrackbarParams(random, frameWidth, frameHeight, 1);
    } else {
      // Mostly small frames, since loaded lobes tend to cover all of them; now and then
      // one wider than the band.
      frameWidth = support::Uniform(random, 1, loaded % 10 == 0 ? 4000 : 640);
      frameHeight = support::Uniform(random, 1, 400);
      p = support::AnyParams(random, 1);
      // A rejected set is not counted, so the same turn draws again until one warps.
      if (!support::Warps(p, frameWidth, frameHeight)) continue;
    }
    const std::string name = std::string(fromTrackbars ? "in range" : "loaded") + " {" +
                             std::to_string(p.StartX) + ", " + std::to_string(p.StartY) + ", " +
                             std::to_string(p.Width) + ", " + std::to_string(p.Height) + ", " +
                             std::to_string(p.ApexX) + ", " + std::to_string(p.ApexY) + "} on " +
                             std::to_string(frameWidth) + "x" + std::to_string(frameHeight);
    ExpectSameAsTranscription(p, frameWidth, frameHeight, name, &uncertain);
    // Without this the loop would carry on after a fatal failure in the helper.
    if (HasFatalFailure()) return;
    ++(fromTrackbars ? inRange : loaded);
  }
  // The same math library serves both sides here, so nothing is left to chance.
  EXPECT_EQ(uncertain, 0);
}

}  // namespace
