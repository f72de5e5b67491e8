// The spherical warp through the whole filter: every frame pixel's colour names its
// position, so after the round trip each pixel tells which source it was copied from.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tests/support/Random.h"
#include "tests/support/RenderFixture.h"

namespace {

using support::At;
using support::Black;
using support::Params;
using support::Position;

constexpr Params Defaults{0, 0, 200, 120, 0, 0, 1};

class Warp : public support::RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    SetRangeCheck(false);
  }
};

struct Mapping {
  Position Destination;  // frame position
  Position Source;       // frame position, or Black
};

struct WarpCase {
  const char* Name;
  Params P;
  int32_t FrameWidth;
  int32_t FrameHeight;
  std::vector<Mapping> Mappings;
};

const WarpCase WarpCases[] = {
    {"defaults",
     Defaults,
     640,
     480,
     {
         {At(50, 60), At(50, 60)},     // the left centre maps to itself
         {At(150, 60), At(150, 60)},   // and so does the right one
         {At(75, 60), At(64, 60)},     // rho 0.5: the exact source column is 64.55
         {At(25, 60), At(35, 60)},     // its mirror image truncates the other way
         {At(10, 60), At(15, 60)},     //
         {At(0, 60), At(0, 60)},       // rim: 0.159 truncates to 0
         {At(99, 60), At(98, 60)},     //
         {At(100, 60), At(100, 60)},   // both lobes; the right lobe's copy stays
         {At(70, 40), At(62, 47)},     // upper half
         {At(30, 90), At(35, 81)},     // lower half
         {At(50, 0), At(50, 0)},       // the tip of the upper half
         {At(50, 119), At(50, 118)},   // the last row
         {At(120, 100), At(122, 97)},  // right lobe
         {At(175, 20), At(172, 24)},   //
         {At(0, 0), At(0, 0)},         // in neither lobe
         {At(200, 60), At(200, 60)},   // both lobes reach it, but it lies past ClipWidth
     }},
    {"clipped at the right edge",
     {500, 0, 200, 120, 0, 0, 1},
     640,
     480,
     {
         {At(639, 60), Black},        // rectangle column 139 takes column 147
         {At(630, 60), Black},        // 130 takes 140, frame column 640
         {At(620, 60), At(629, 60)},  // 120 takes 129, a real pixel
         {At(550, 60), At(550, 60)},  // the left centre
         {At(499, 60), At(499, 60)},  // left of the rectangle
     }},
    {"clipped at the bottom, centre row below the frame",
     {0, 400, 200, 120, 0, 50, 1},  // CentreY 90, ClipHeight 80
     640,
     480,
     {
         {At(50, 479), Black},        // rectangle row 79 takes row 88, below the frame
         {At(50, 400), At(50, 400)},  // the tip of the upper half
         {At(50, 399), At(50, 399)},  // above the rectangle
     }},
    {"any non-zero Spherical is on",
     {0, 0, 200, 120, 0, 0, -3},
     640,
     480,
     {
         {At(75, 60), At(64, 60)},
         {At(120, 100), At(122, 97)},
     }},
};

// The fixture itself: every position colour of the frames used here comes back from
// the host's round trip as it went in, so a pixel read back names its source.
TEST(PositionColours, SurviveTheRoundTrip) {
  for (int32_t y = 0; y < 1080; ++y) {
    for (int32_t x = 0; x < 3000; ++x) {
      const PixelYC yc = host::RgbToYcPixel(support::PositionColour(x, y));
      const PixelYC back = host::RgbToYcPixel(host::YcToRgbPixel(yc));
      ASSERT_TRUE(support::SamePixel(yc, back)) << "(" << x << ", " << y << ")";
      ASSERT_EQ(support::Decode(yc), At(x, y));
    }
  }
}

TEST_F(Warp, DestinationsTakeTheirSources) {
  for (const WarpCase& c : WarpCases) {
    SetParams(c.P);
    host::Frame frame(c.FrameWidth, c.FrameHeight);
    support::FillPositions(frame);
    RenderAndCompare(c.P, false, frame, c.Name);
    for (const Mapping& m : c.Mappings) {
      EXPECT_EQ(support::Decode(frame.At(m.Destination.X, m.Destination.Y)), m.Source)
          << c.Name << ", destination " << m.Destination;
    }
  }
}

// Colours that do not all survive the round trip unchanged.
void FillVaried(host::Frame& frame) {
  frame.Fill([](int32_t x, int32_t y) {
    const uint32_t h = static_cast<uint32_t>(x) * 2654435761u ^ static_cast<uint32_t>(y) * 97u;
    return PixelYC{static_cast<int16_t>(h % 4097), static_cast<int16_t>((h >> 12) % 4097 - 2048),
                   static_cast<int16_t>((h >> 20) % 4097 - 2048)};
  });
}

TEST_F(Warp, SphericalOffGivesThePlainRoundTripOfTheRectanglesRows) {
  struct Case {
    const char* Name;
    Params P;
    int32_t FirstRow;  // frame rows [FirstRow, EndRow) go through the round trip
    int32_t EndRow;
  };
  const Case cases[] = {
      {"defaults", {0, 0, 200, 120, 0, 0, 0}, 0, 120},
      {"clipped at the bottom", {0, 400, 200, 120, 0, 0, 0}, 400, 480},
      {"clipped at the right edge", {600, 10, 200, 30, 0, 0, 0}, 10, 40},
  };
  for (const Case& c : cases) {
    SetParams(c.P);
    host::Frame frame(640, 480, 643);
    FillVaried(frame);
    const host::Frame before = frame;
    ASSERT_EQ(editor->Proc(frame), 1);
    EXPECT_TRUE(host::GuardsIntact(frame)) << c.Name;
    int changed = 0;
    for (int32_t y = 0; y < 480; ++y) {
      for (int32_t x = 0; x < 640; ++x) {
        const PixelYC original = before.At(x, y);
        const bool converted = y >= c.FirstRow && y < c.EndRow;
        const PixelYC expected =
            converted ? host::RgbToYcPixel(host::YcToRgbPixel(original)) : original;
        ASSERT_TRUE(support::SamePixel(frame.At(x, y), expected))
            << c.Name << ": pixel (" << x << ", " << y << ")";
        changed += support::SamePixel(expected, original) ? 0 : 1;
      }
    }
    EXPECT_GT(changed, 0) << c.Name << ": the fixture shows no round trip";
  }
}

// The warp against the transcription on random trackbar settings and frame sizes:
// 200 sets in four shards of 50, each shard its own test so that they can run side by
// side.
class WarpDifferential : public Warp, public ::testing::WithParamInterface<int> {};

TEST_P(WarpDifferential, MatchesTheTranscriptionOnRandomSettings) {
  std::mt19937 random(20240611 + GetParam());
  int uncertain = 0;
  for (int i = 0; i < 50; ++i) {
    const int32_t width = support::Uniform(random, 64, 1920);
    const int32_t height = support::Uniform(random, 48, 1080);
    const int32_t stride = width + support::Uniform(random, 0, 3);
    const Params p{support::Uniform(random, 0, std::min(1279, width - 1)),
                   support::Uniform(random, 0, std::min(719, height - 1)),
                   support::Uniform(random, 40, 600),
                   support::Uniform(random, 30, 250),
                   support::Uniform(random, -90, 90),
                   support::Uniform(random, -90, 90),
                   i % 16 == 15 ? 0 : 1};
    SetParams(p);
    host::Frame frame(width, height, stride);
    support::FillPositions(frame, p.StartY, p.StartY + p.Height);
    const std::string name = "case " + std::to_string(i) + " {" + std::to_string(p.StartX) + ", " +
                             std::to_string(p.StartY) + ", " + std::to_string(p.Width) + ", " +
                             std::to_string(p.Height) + ", " + std::to_string(p.ApexX) + ", " +
                             std::to_string(p.ApexY) + "} on " + std::to_string(width) + "x" +
                             std::to_string(height);
    uncertain += RenderAndCompare(p, false, frame, name);
    if (HasFailure()) return;
  }
  // Only a last-bit difference of the math library may move a pixel, and only where
  // a value lies within 1e-9 of a whole number: a handful at most.
  EXPECT_LT(uncertain, 20);
}

INSTANTIATE_TEST_SUITE_P(Shards, WarpDifferential, ::testing::Range(0, 4));

}  // namespace
