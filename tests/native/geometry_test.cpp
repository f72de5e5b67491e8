// The lobe geometry of one frame: truncating 32-bit quotients, each by itself, the
// clipping at the frame's right and bottom edges, and loaded values whose 32-bit
// arithmetic would overflow, which leave nothing to draw.
#include <gtest/gtest.h>

#include <climits>

#include "render/Render.h"

namespace {

// The geometry as the table gives it; Valid false leaves the rest unread.
struct Expected {
  bool Valid;
  // The centres are offsets within the rectangle and ignore clipping: with StartX 600 on the
  // 640-wide frame only ClipWidth drops, to 40, while LeftCentreX stays 50.
  int32_t ClipWidth, ClipHeight, LeftCentreX, RightCentreX, CentreY;
  // In the valid rows RadiusLeft equals LeftCentreX and RadiusRight is Width / 2 less LeftCentreX;
  // RadiusUp equals CentreY and RadiusDown is Height less CentreY.
  double RadiusLeft, RadiusRight, RadiusUp, RadiusDown;
};

struct GeometryCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* Name;
  EffectParams Params;  // StartX, StartY, Width, Height, ApexX, ApexY, Spherical
  Expected Want;        // on a 640 x 480 frame
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as raw bytes.
void PrintTo(const GeometryCase& c, std::ostream* os) { *os << c.Name; }

constexpr Expected Overflows = {false, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// The centres are Width / 4 and 3 * Width / 4, both moved by ApexX * Width / 400, with each
// quotient cut toward zero by itself. NegativeShiftOfOne starts from 50 and 150, and -402 / 400
// gives -1, hence 49 and 149. CentreY is Height / 2 plus ApexY * Height / 200: ShiftTowardZeroY
// has 15 + (-210 / 200) = 14. The triple-width rows sit on either side of the 32-bit limit: 3 *
// 715827882 is 2147483646 and fits, 3 * 715827883 is 2147483649 and does not.
const GeometryCase Cases[] = {
    {"Defaults", {0, 0, 200, 120, 0, 0, 1}, {true, 200, 120, 50, 150, 60, 50, 50, 60, 60}},
    {"ApexRight", {0, 0, 200, 120, 90, 0, 1}, {true, 200, 120, 95, 195, 60, 95, 5, 60, 60}},
    {"ApexLeft", {0, 0, 200, 120, -90, 0, 1}, {true, 200, 120, 5, 105, 60, 5, 95, 60, 60}},
    {"ShiftTowardZeroX", {0, 0, 40, 120, -9, 0, 1}, {true, 40, 120, 10, 30, 60, 10, 10, 60, 60}},
    {"ShiftTowardZeroY", {0, 0, 200, 30, 0, -7, 1}, {true, 200, 30, 50, 150, 14, 50, 50, 14, 16}},
    {"NegativeShiftOfOne",
     {0, 0, 201, 120, -2, 0, 1},
     {true, 201, 120, 49, 149, 60, 49, 51, 60, 60}},
    {"WidthMod4Is2", {0, 0, 42, 120, 0, 0, 1}, {true, 42, 120, 10, 31, 60, 10, 11, 60, 60}},
    {"WidthMod4Is3", {0, 0, 43, 120, 0, 0, 1}, {true, 43, 120, 10, 32, 60, 10, 11, 60, 60}},
    {"Largest", {0, 0, 600, 250, 90, 90, 1}, {true, 600, 250, 285, 585, 237, 285, 15, 237, 13}},
    {"ClippedRight", {600, 0, 200, 120, 0, 0, 1}, {true, 40, 120, 50, 150, 60, 50, 50, 60, 60}},
    {"ReachesRightEdge",
     {440, 0, 200, 120, 0, 0, 1},
     {true, 200, 120, 50, 150, 60, 50, 50, 60, 60}},
    {"ShortOfRightEdge",
     {439, 0, 200, 120, 0, 0, 1},
     {true, 200, 120, 50, 150, 60, 50, 50, 60, 60}},
    {"ClippedBottom", {0, 400, 200, 120, 0, 0, 1}, {true, 200, 80, 50, 150, 60, 50, 50, 60, 60}},
    {"ReachesBottom", {0, 360, 200, 120, 0, 0, 1}, {true, 200, 120, 50, 150, 60, 50, 50, 60, 60}},
    {"NegativeStart", {-50, -20, 200, 120, 0, 0, 1}, {true, 200, 120, 50, 150, 60, 50, 50, 60, 60}},
    {"LoadedHugeButExact",
     {0, 0, 1000000, 1000000, 90, 90, 1},
     {true, 640, 480, 475000, 975000, 950000, 475000, 25000, 950000, 50000}},
    {"LoadedTripleWidthFits",
     {0, 0, 715827882, 30, 3, 0, 1},
     {true, 640, 30, 184325679, 542239620, 15, 184325679, 173588262, 15, 15}},
    {"LoadedTripleWidthOverflows", {0, 0, 715827883, 30, 0, 0, 1}, Overflows},
    {"LoadedApexProductOverflows", {0, 0, 100000000, 30, 90, 0, 1}, Overflows},
    {"LoadedHeightProductOverflows", {0, 0, 200, 100000000, 0, -90, 1}, Overflows},
    {"LoadedFarEdgeOverflows", {INT32_MAX - 10, 0, 200, 120, 0, 0, 1}, Overflows},
    {"LoadedExtremes",
     {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MAX, 1},
     Overflows},
};

class Geometry : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(Geometry, MatchesTheTable) {
  const GeometryCase& c = GetParam();
  const LobeGeometry g = ComputeLobeGeometry(c.Params, 640, 480);
  const Expected& w = c.Want;
  // Fatal on a mismatch, so the fields below are compared only when both sides agree that the
  // geometry is valid.
  ASSERT_EQ(g.Valid, w.Valid);
  if (!w.Valid) return;
  EXPECT_EQ(g.ClipWidth, w.ClipWidth);
  EXPECT_EQ(g.ClipHeight, w.ClipHeight);
  EXPECT_EQ(g.LeftCentreX, w.LeftCentreX);
  EXPECT_EQ(g.RightCentreX, w.RightCentreX);
  EXPECT_EQ(g.CentreY, w.CentreY);
  // Exact equality works on these doubles because the expected radii are whole numbers that a
  // double holds without rounding.
  EXPECT_EQ(g.RadiusLeft, w.RadiusLeft);
  EXPECT_EQ(g.RadiusRight, w.RadiusRight);
  EXPECT_EQ(g.RadiusUp, w.RadiusUp);
  EXPECT_EQ(g.RadiusDown, w.RadiusDown);
}

INSTANTIATE_TEST_SUITE_P(Cases, Geometry, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<GeometryCase>& info) {
                           return std::string(info.param.Name);
                         });

}  // namespace
