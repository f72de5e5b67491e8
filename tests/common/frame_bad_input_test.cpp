// Frames of any size and loaded steps with any values: the module never writes
// outside the frame or outside the rows of the rectangle, range-check mode changes
// only the luma of the rectangle's pixels (halved at most twice), a step whose
// geometry overflows draws nothing, and the callback always returns 1.
#include <climits>

#include "tests/common/HostProbe.h"

namespace {

using probe::Step;

// Loaded steps; step i applies from frame i.
const std::vector<Step> Loaded = {
    {0, 0, 0, 200, 120, 0, 0, 1},                 // the defaults
    {1, -50, -20, 200, 120, 0, 0, 1},             // negative start
    {2, 0, 0, 200, 400, 0, 0, 1},                 // taller than a band
    {3, 0, 0, 3000, 120, 0, 0, 1},                // wider than a band
    {4, 2000, 0, 1000, 100, 30, 0, 1},            // past the band's end
    {5, 0, 0, 200, 120, 100, 0, 1},               // right semi-axis 0
    {6, 0, 0, 200, 120, -100, -100, 1},           // left and up 0
    {7, 0, 0, 200, 120, 500, -300, 1},            // centres outside
    {8, 0, 0, 0, 0, 0, 0, 1},                     // empty
    {9, 0, 0, -200, -120, 0, 0, 1},               // negative size
    {10, 0, 0, INT32_MAX, INT32_MAX, 90, 90, 1},  // products overflow
    {11, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MAX, 1},
    {12, -1, -1, INT32_MAX, 10, 0, 0, 1},           // 3 x Width overflows
    {13, 5, 5, 1000000, 1000000, 90, -90, 1},       // huge but exact
    {14, 0, 0, 40, 30, 90, 90, 7},                  // smallest, odd flag
    {15, 10, 3, 1, 1, 0, 0, 1},                     // one pixel
    {16, 0, -300, 50, 310, 0, 0, 1},                // rows past the band
    {17, -100000, 0, 100040, 30, 0, 0, 1},          // far left, reaching in
    {18, 0, 0, 200, 120, INT32_MIN, INT32_MIN, 1},  // apex overflows
    {19, INT32_MIN, 0, 200, 120, 0, 0, 1},          // far edge below zero
    {20, 0, 0, 200, 120, 0, 0, -1},                 // negative flag
};

// The steps whose geometry does not fit in 32 bits: they leave every frame as it was.
bool Overflows(const Step& s) {
  return s.Frame == 10 || s.Frame == 11 || s.Frame == 12 || s.Frame == 18;
}

struct Shape {
  int32_t Width, Height, Stride;
};

const Shape Shapes[] = {{0, 0, -1}, {1, 1, -1},   {0, 5, -1},     {5, 0, -1},     {1, 300, -1},
                        {7, 3, 9},  {64, 48, -1}, {640, 480, -1}, {3000, 3, 3003}};

bool Inside(int64_t value, int64_t start, int64_t size) {
  return value >= start && value < start + size;
}

// All steps are loaded; each case follows one of them.
class BadInput : public probe::EditorTest, public ::testing::WithParamInterface<Step> {};

TEST_P(BadInput, NothingOutsideTheRectangleRowsChanges) {
  const Step& s = GetParam();
  probe::LoadSteps(*editor, window, Loaded);
  ASSERT_EQ(probe::ShownStepCount(*editor, window), static_cast<int32_t>(Loaded.size()));
  editor->Check[CheckFollowSequence] = 1;
  editor->CurrentFrame = s.Frame;

  for (int32_t rangeCheck : {1, 0}) {
    editor->Check[CheckRangeCheck] = rangeCheck;
    for (const Shape& shape : Shapes) {
      SCOPED_TRACE(::testing::Message() << "range check " << rangeCheck << ", frame " << shape.Width
                                        << "x" << shape.Height);
      host::Frame frame = probe::Textured(shape.Width, shape.Height, shape.Stride);
      const host::Frame before = frame;
      ASSERT_EQ(editor->Proc(frame), 1);
      ASSERT_TRUE(host::GuardsIntact(frame));
      if (Overflows(s)) {
        ASSERT_TRUE(probe::SameStorage(frame, before));
        continue;
      }
      for (int32_t y = 0; y < shape.Height; ++y) {
        for (int32_t x = 0; x < shape.Width; ++x) {
          const PixelYC& now = frame.At(x, y);
          const PixelYC& was = before.At(x, y);
          const bool row = Inside(y, s.StartY, s.Height);
          const bool column = Inside(x, s.StartX, s.Width);
          if (!row || (rangeCheck != 0 && !column) || (rangeCheck == 0 && x >= 2730)) {
            ASSERT_TRUE(probe::Same(now, was)) << "pixel " << x << ", " << y;
          } else if (rangeCheck != 0) {
            const int16_t half = static_cast<int16_t>(was.Y / 2);
            ASSERT_TRUE(now.Y == was.Y || now.Y == half || now.Y == half / 2)
                << "pixel " << x << ", " << y;
            ASSERT_TRUE(now.Cb == was.Cb && now.Cr == was.Cr) << "pixel " << x << ", " << y;
          }
        }
      }
    }
  }
}

std::string StepName(const ::testing::TestParamInfo<Step>& info) {
  return "Step" + std::to_string(info.param.Frame);
}

INSTANTIATE_TEST_SUITE_P(Loaded, BadInput, ::testing::ValuesIn(Loaded), StepName);

}  // namespace
