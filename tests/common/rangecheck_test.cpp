// The range-check view through the whole filter: the rectangle at half its luma, the
// lobes at a quarter, chroma and everything else untouched.
#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/support/Random.h"
#include "tests/support/RenderFixture.h"

namespace {

using support::Params;

// Turns the view on after the base fixture has set itself up, so the tests below only choose the
// rectangle and the frame.
class RangeCheck : public support::RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    SetRangeCheck(true);
  }
};

// Derives chroma from the position, so that an altered or moved pixel shows up: in a 640 by 480
// frame Cb runs from -320 to 319 and Cr from 200 down to -279, both signs included.
PixelYC Chroma(int32_t x, int32_t y, int16_t luma) {
  return {luma, static_cast<int16_t>(x - 320), static_cast<int16_t>(200 - y)};
}

// Both ends are inclusive: {50, 50} is one column.
struct Span {
  int32_t First;
  int32_t Last;
};

// The set merges overlapping spans, so a column named twice compares equal to one found once in
// the frame.
std::set<int32_t> Columns(const std::vector<Span>& spans) {
  std::set<int32_t> columns;
  for (const Span& s : spans) {
    for (int32_t x = s.First; x <= s.Last; ++x) columns.insert(x);
  }
  return columns;
}

struct QuarterRow {
  // Counted from the top of the frame, not of the rectangle: with the rectangle starting at row
  // 400, frame row 460 is its row 60.
  int32_t FrameRow;
  std::vector<Span> Quartered;  // frame columns
};

struct ShadeCase {
  const char* Name;
  // Left, top, width, height, the two apex settings and the spherical switch, in that order.
  Params P;
  Span HalvedRows;     // frame rows of the rectangle inside the frame
  Span HalvedColumns;  // and its frame columns
  std::vector<QuarterRow> Rows;
};

// Each lobe is made of elliptic quarters around its centre, with half-widths truncated. By default
// the centres are columns 50 and 150 on row 60: row 20 is 40 rows away, 50 * sqrt(1 - (40/60)^2)
// is 37.3, so the first span is 50 - 37 to 50 + 37, or 13 to 87. An apex moves the centre but not
// the lobe's outer edges: with 90 and -50 the centre is column 95, row 30, and row 100 reaches 59
// columns left but 3 right, giving 36 to 98.
const ShadeCase ShadeCases[] = {
    {"defaults",
     {0, 0, 200, 120, 0, 0, 1},
     {0, 119},
     {0, 199},
     {
         {0, {{50, 50}, {150, 150}}},
         {1, {{41, 59}, {141, 159}}},
         {119, {{41, 59}, {141, 159}}},
         {20, {{13, 87}, {113, 187}}},
         {40, {{3, 97}, {103, 197}}},
         {60, {{0, 199}}},  // column 100 lies in both spans and is halved once
         {90, {{7, 93}, {107, 193}}},
         {118, {{38, 62}, {138, 162}}},
     }},
    {"apex 90 and -50",
     {0, 0, 200, 120, 90, -50, 1},
     {0, 119},
     {0, 199},
     {
         {0, {{95, 95}, {195, 195}}},
         {30, {{0, 199}}},
         {100, {{36, 98}, {136, 198}}},
     }},
    {"clipped at the right edge",
     {500, 0, 200, 120, 0, 0, 1},
     {0, 119},
     {500, 639},
     {
         {60, {{500, 639}}},
         {0, {{550, 550}}},
     }},
    {"clipped at the bottom",
     {0, 400, 200, 120, 0, 0, 1},
     {400, 479},
     {0, 199},
     {
         {400, {{50, 50}, {150, 150}}},
         {460, {{0, 199}}},  // the centre row
         {479, {{3, 97}, {103, 197}}},
     }},
};

TEST_F(RangeCheck, RectangleAtHalfLobesAtAQuarter) {
  for (const ShadeCase& c : ShadeCases) {
    SetParams(c.P);
    // The stride of 645 leaves five pixels of padding after the 640 visible ones in each row.
    host::Frame frame(640, 480, 645);
    frame.Fill([](int32_t x, int32_t y) { return Chroma(x, y, 1000); });
    RenderAndCompare(c.P, true, frame, c.Name);
    for (int32_t y = 0; y < 480; ++y) {
      for (int32_t x = 0; x < 640; ++x) {
        const bool inRectangle = y >= c.HalvedRows.First && y <= c.HalvedRows.Last &&
                                 x >= c.HalvedColumns.First && x <= c.HalvedColumns.Last;
        const PixelYC p = frame.At(x, y);
        // Inside the rectangle this accepts either shade; which columns are quartered is settled
        // row by row below.
        ASSERT_TRUE(inRectangle ? (p.Y == 500 || p.Y == 250) : p.Y == 1000)
            << c.Name << ": pixel (" << x << ", " << y << ") luma " << p.Y;
        ASSERT_TRUE(p.Cb == x - 320 && p.Cr == 200 - y)
            << c.Name << ": chroma of pixel (" << x << ", " << y << ")";
      }
    }
    for (const QuarterRow& row : c.Rows) {
      // Collected over the full frame width and compared as a set, so a missing column fails as
      // much as an extra one.
      std::set<int32_t> quartered;
      for (int32_t x = 0; x < 640; ++x) {
        if (frame.At(x, row.FrameRow).Y == 250) quartered.insert(x);
      }
      EXPECT_EQ(quartered, Columns(row.Quartered)) << c.Name << ", row " << row.FrameRow;
    }
  }
}

// Odd negative values tell truncation from an arithmetic shift: -7 halves to -3, where a shift
// would give -4, and -1 becomes 0, not -1.
TEST_F(RangeCheck, HalvingTruncatesTowardZero) {
  struct Luma {
    int16_t Original;
    int16_t Half;
    int16_t Quarter;  // halved twice, each time by itself
  };
  const Luma lumas[] = {
      {1000, 500, 250},
      {7, 3, 1},
      {-7, -3, -1},
      {3, 1, 0},
      {1, 0, 0},
      {-1, 0, 0},
      {-3, -1, 0},
      {0, 0, 0},
      {32767, 16383, 8191},
      {-32768, -16384, -8192},
      {-4095, -2047, -1023},
  };
  // Signed, so that x % count stays in int32_t arithmetic. The 11 lumas repeat across the row, and
  // the 200 rectangle columns meet each of them at least 18 times.
  const int count = static_cast<int>(std::size(lumas));
  const Params p{0, 0, 200, 120, 0, 0, 1};
  SetParams(p);
  host::Frame frame(640, 480);
  frame.Fill([&](int32_t x, int32_t y) { return Chroma(x, y, lumas[x % count].Original); });
  RenderAndCompare(p, true, frame, "lumas");
  for (int32_t x = 0; x < 640; ++x) {
    const Luma& l = lumas[x % count];
    // Row 60 is the centre row, a lobe from column 0 to 199; row 0 holds only the
    // lobe columns 50 and 150; row 300 lies below the rectangle.
    EXPECT_EQ(frame.At(x, 60).Y, x < 200 ? l.Quarter : l.Original) << "row 60, column " << x;
    // Column 50 holds lumas[6], which is -3: as a lobe column it must read 0, where plain halving
    // would leave -1.
    const bool lobe = x == 50 || x == 150;
    EXPECT_EQ(frame.At(x, 0).Y, x < 200 ? (lobe ? l.Quarter : l.Half) : l.Original)
        << "row 0, column " << x;
    EXPECT_EQ(frame.At(x, 300).Y, l.Original) << "row 300, column " << x;
  }
}

TEST_F(RangeCheck, NoRoundTripAndSphericalChangesNothing) {
  host::Frame results[2] = {host::Frame(640, 480), host::Frame(640, 480)};
  for (int spherical = 0; spherical < 2; ++spherical) {
    SetParams({30, 20, 200, 120, 10, -10, spherical});
    host::Frame& frame = results[spherical];
    // The product reaches 639 * 479 = 306081, so the cast keeps its low 16 bits and the luma takes
    // both signs.
    frame.Fill([](int32_t x, int32_t y) { return Chroma(x, y, static_cast<int16_t>(x * y)); });
    // Drops earlier calls, so the two counts below cover this render alone.
    editor->Calls.clear();
    ASSERT_EQ(editor->Proc(frame), 1);
    EXPECT_EQ(editor->CountCalls("YcToRgb"), 0) << "Spherical " << spherical;
    EXPECT_EQ(editor->CountCalls("RgbToYc"), 0) << "Spherical " << spherical;
  }
  EXPECT_TRUE(support::SameStorage(results[0], results[1]));
  // Two untouched frames would also be equal; the rectangle's corner at 300 instead of 600 shows
  // that the view was drawn.
  EXPECT_EQ(results[0].At(30, 20).Y, (30 * 20) / 2);
}

TEST_F(RangeCheck, MatchesTheTranscriptionOnRandomSettings) {
  // The fixed seed, with the braced list below evaluated left to right, gives the same 60 cases on
  // each run.
  std::mt19937 random(7202);
  for (int i = 0; i < 60; ++i) {
    const int32_t width = support::Uniform(random, 16, 1280);
    const int32_t height = support::Uniform(random, 16, 720);
    // The start stays inside the frame, so at least the rectangle's first pixel is visible, while
    // its far edges may be clipped.
    const Params p{support::Uniform(random, 0, std::min(1279, width - 1)),
                   support::Uniform(random, 0, std::min(719, height - 1)),
                   support::Uniform(random, 40, 600),
                   support::Uniform(random, 30, 250),
                   support::Uniform(random, -90, 90),
                   support::Uniform(random, -90, 90),
                   support::Uniform(random, 0, 1)};
    SetParams(p);
    host::Frame frame(width, height, width + support::Uniform(random, 0, 2));
    frame.Fill([](int32_t x, int32_t y) {
      return PixelYC{static_cast<int16_t>(x * 7 - y * 13), static_cast<int16_t>(x),
                     static_cast<int16_t>(y)};
    });
    RenderAndCompare(p, true, frame, "case " + std::to_string(i));
    // Stops at the first failing case, whose number is in the label, instead of repeating the
    // report for the rest.
    if (HasFailure()) return;
  }
}

}  // namespace
