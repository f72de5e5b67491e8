// Parameter sets loaded from a sequence file are not bounded by the trackbars. Loaded
// through the settings window's Load button, they must never crash the renderer nor
// change anything outside the frame, the rectangle's rows or (in range-check mode)
// the rectangle itself; within those limits the frame is what the transcription,
// with the renderer's choices for such values, says.
#include <climits>
#include <cstdio>
#include <string>

#include "host/Buttons.h"
#include "tests/support/RenderFixture.h"
#include "tests/support/TestPlatform.h"

namespace {

using support::Params;

constexpr uint32_t CommandMessage = host::CommandMessage;
constexpr uint32_t LoadButton = host::LoadButton;

class LoadedValues : public support::RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    window_ = support::MakeSettingsWindow("Zelvar");
    // Live values that never render on these frames, so only a loaded step can.
    SetParams({100000, 100000, 200, 120, 0, 0, 1});
    editor->Check[CheckFollowSequence] = 1;
    editor->CurrentFrame = 0;
  }
  void TearDown() override {
    support::DestroySettingsWindow(window_);
    RenderTest::TearDown();
  }

  // Loads a file whose first step (frame 0) holds the set; its second step lies far in
  // the future and only shows, in the step count, that both lines were read.
  void Load(const Params& p) {
    char line[160];
    std::snprintf(line, sizeof line, "0, %d, %d, %d, %d, %d, %d, %d\r\n", p.StartX, p.StartY,
                  p.Width, p.Height, p.ApexX, p.ApexY, p.Spherical);
    const std::string path = support::ScratchPath("loaded.csv");
    support::WriteFile(path, std::string(line) + "2000000000, 0, 0, 200, 120, 0, 0, 1\r\n");
    editor->LoadAnswers.push_back(path);
    ASSERT_EQ(editor->WndProc(window_, CommandMessage, LoadButton, 0), 1);
    const std::string title = support::WindowText(window_);
    ASSERT_GE(title.size(), 3u);
    ASSERT_EQ(title.substr(title.size() - 3), "=2)") << "the file was not loaded";
  }

  HWND window_ = nullptr;
};

struct LoadedCase {
  const char* Name;
  Params P;
  int32_t FrameWidth;
  int32_t FrameHeight;
  bool Unchanged;  // the geometry does not fit in 32 bits, or the rectangle misses the frame
};

const LoadedCase LoadedCases[] = {
    {"negative StartX", {-100, 0, 200, 120, 0, 0, 1}, 640, 480, false},
    {"negative StartY", {0, -60, 200, 120, 0, 0, 1}, 640, 480, false},
    {"negative and far outside", {-5000, -3000, 200, 120, 0, 0, 1}, 640, 480, false},
    {"Height above 256", {0, 100, 200, 400, 0, 0, 1}, 640, 720, false},
    {"Height above 256 from above the frame", {0, -100, 300, 600, 10, -20, 1}, 640, 720, false},
    {"StartX + Width beyond the band", {2600, 0, 600, 120, 0, 0, 1}, 3000, 300, false},
    {"StartX beyond the band", {2800, 10, 100, 120, 0, 0, 1}, 3000, 300, false},
    {"Width beyond the band", {100, 0, 5000, 120, 0, 0, 1}, 640, 480, false},
    {"RadiusRight 0", {0, 0, 200, 120, 100, 0, 1}, 640, 480, false},
    {"RadiusLeft below 0", {0, 0, 200, 120, -150, 0, 1}, 640, 480, false},
    {"RadiusDown 0", {0, 0, 200, 120, 0, 100, 1}, 640, 480, false},
    {"RadiusUp below 0", {0, 0, 200, 120, 0, -250, 1}, 640, 480, false},
    {"Width and Height 0", {10, 10, 0, 0, 0, 0, 1}, 640, 480, false},
    {"negative Width and Height", {300, 300, -200, -120, 0, 0, 1}, 640, 480, false},
    {"huge lobes", {0, 0, 100000, 100000, 0, 0, 1}, 640, 480, false},
    {"Width x ApexX overflows", {0, 0, INT32_MAX, 120, 90, 0, 1}, 640, 480, true},
    {"3 x Width overflows", {0, 0, 1000000000, 120, 0, 0, 1}, 640, 480, true},
    {"Height x ApexY overflows", {0, 0, 200, 2000000000, 0, 2, 1}, 640, 480, true},
    {"StartX + Width overflows", {100, 0, 2147483600, 120, 0, 0, 1}, 640, 480, true},
    {"every value the smallest int32",
     {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN},
     640,
     480,
     true},
    {"every value the largest int32",
     {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},
     640,
     480,
     true},
};

TEST_F(LoadedValues, ChangeNothingOutsideTheFrameAndTheRectanglesRows) {
  for (const LoadedCase& c : LoadedCases) {
    Load(c.P);
    if (HasFatalFailure()) return;
    for (const bool rangeCheck : {true, false}) {
      const std::string name = std::string(c.Name) + (rangeCheck ? ", range check" : ", warp");
      SetRangeCheck(rangeCheck);
      host::Frame frame(c.FrameWidth, c.FrameHeight, c.FrameWidth + 3);
      support::FillPositions(frame);
      const host::Frame before = frame;
      RenderAndCompare(c.P, rangeCheck, frame, name);
      if (c.Unchanged) {
        EXPECT_TRUE(support::SameStorage(frame, before)) << name;
        continue;
      }
      const int64_t top = c.P.StartY;
      const int64_t bottom = top + c.P.Height;  // exclusive
      const int64_t left = c.P.StartX;
      const int64_t right = left + c.P.Width;
      for (int32_t y = 0; y < c.FrameHeight; ++y) {
        const bool rectangleRow = y >= top && y < bottom;
        for (int32_t x = 0; x < c.FrameWidth; ++x) {
          const PixelYC& now = frame.At(x, y);
          const PixelYC& was = before.At(x, y);
          const bool mayChange = rectangleRow && (rangeCheck ? x >= left && x < right : true);
          ASSERT_TRUE(mayChange || support::SamePixel(now, was))
              << name << ": pixel (" << x << ", " << y << ")";
          if (rangeCheck) {
            ASSERT_TRUE(now.Cb == was.Cb && now.Cr == was.Cr)
                << name << ": chroma of pixel (" << x << ", " << y << ")";
          }
        }
      }
    }
  }
}

}  // namespace
