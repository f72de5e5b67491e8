// What the frame and lifecycle tests need from the host side: frames whose pixels
// show a colour round trip, the step count as the settings window shows it, and steps
// keyed in or loaded the way a user does it. Only the host side is used, so these
// run against the linked module natively and against Tolvane.auf under Wine.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "Cp932Expected.h"
#include "host/Buttons.h"
#include "tests/support/Fixture.h"

namespace probe {

inline constexpr uint32_t Command = host::CommandMessage;
using host::LoadButton;
using host::RecordButton;
using host::UndoButton;

// A pixel that no round trip through PixelBGR leaves as it was everywhere: the luma
// and both chroma components vary with the position.
inline PixelYC Texture(int32_t x, int32_t y) {
  return {static_cast<int16_t>(200 + (x * 37 + y * 91) % 3600),
          static_cast<int16_t>((x * 13 + y * 7) % 1400 - 700),
          static_cast<int16_t>((x * 5 + y * 29) % 1400 - 700)};
}

inline host::Frame Textured(int32_t width, int32_t height, int32_t stride = -1) {
  host::Frame frame(width, height, stride);
  frame.Fill(Texture);
  return frame;
}

inline host::Frame Flat(int32_t width, int32_t height, int16_t luma) {
  host::Frame frame(width, height);
  frame.Fill([luma](int32_t, int32_t) { return PixelYC{luma, 0, 0}; });
  return frame;
}

inline bool Same(const PixelYC& a, const PixelYC& b) {
  return a.Y == b.Y && a.Cb == b.Cb && a.Cr == b.Cr;
}

inline bool SameStorage(const host::Frame& a, const host::Frame& b) {
  const std::vector<PixelYC>& x = a.Storage();
  const std::vector<PixelYC>& y = b.Storage();
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i) {
    if (!Same(x[i], y[i])) return false;
  }
  return true;
}

inline PixelYC RoundTripped(const PixelYC& p) { return host::RgbToYcPixel(host::YcToRgbPixel(p)); }

inline intptr_t Address(const void* p) { return reinterpret_cast<intptr_t>(p); }

// One keyed-in step, in record order.
struct Step {
  int32_t Frame, StartX, StartY, Width, Height, ApexX, ApexY, Spherical;
};

inline void PrintTo(const Step& s, std::ostream* os) {
  *os << "{" << s.Frame << ", " << s.StartX << ", " << s.StartY << ", " << s.Width << ", "
      << s.Height << ", " << s.ApexX << ", " << s.ApexY << ", " << s.Spherical << "}";
}

// Sets the trackbars and "spherical" to a step's values (its frame is not live).
inline void SetLive(host::Host& editor, const Step& s) {
  const int32_t track[TrackCount] = {s.StartX, s.StartY, s.Width, s.Height, s.ApexX, s.ApexY};
  for (int i = 0; i < TrackCount; ++i) editor.Track[i] = track[i];
  editor.Check[CheckSpherical] = s.Spherical;
}

// The step count in the window title. A load whose dialog is cancelled changes
// nothing but rewrites the title, so it reads the count without touching it.
// -1 when the title is not the module's.
inline int32_t ShownStepCount(host::Host& editor, HWND window) {
  editor.LoadAnswers.clear();
  editor.WndProc(window, Command, LoadButton, 0);
  const std::string prefix = cp932::TitleStep0.substr(0, cp932::TitleStep0.size() - 2);
  const std::string title = support::WindowText(window);
  if (title.size() < prefix.size() + 2 || title.compare(0, prefix.size(), prefix) != 0 ||
      title.back() != ')') {
    return -1;
  }
  const std::string digits = title.substr(prefix.size(), title.size() - prefix.size() - 1);
  char* end = nullptr;
  const long count = std::strtol(digits.c_str(), &end, 10);
  return end != nullptr && *end == '\0' ? static_cast<int32_t>(count) : -1;
}

// Presses "key in" at the step's frame with the step's settings; the live values are
// restored afterwards.
inline void KeyIn(host::Host& editor, HWND window, const Step& s) {
  int32_t track[TrackCount];
  for (int i = 0; i < TrackCount; ++i) track[i] = editor.Track[i];
  const int32_t spherical = editor.Check[CheckSpherical];
  const int32_t frame = editor.CurrentFrame;
  SetLive(editor, s);
  editor.CurrentFrame = s.Frame;
  editor.WndProc(window, Command, RecordButton, 0);
  for (int i = 0; i < TrackCount; ++i) editor.Track[i] = track[i];
  editor.Check[CheckSpherical] = spherical;
  editor.CurrentFrame = frame;
}

// Writes the steps to a sequence file and loads it with "load".
inline void LoadSteps(host::Host& editor, HWND window, const std::vector<Step>& steps) {
  std::string text;
  for (const Step& s : steps) {
    char line[160];
    std::snprintf(line, sizeof line, "%ld, %ld, %ld, %ld, %ld, %ld, %ld, %ld\n", long{s.Frame},
                  long{s.StartX}, long{s.StartY}, long{s.Width}, long{s.Height}, long{s.ApexX},
                  long{s.ApexY}, long{s.Spherical});
    text += line;
  }
  const std::string path = support::ScratchPath("steps.csv");
  support::WriteFile(path, text);
  editor.LoadAnswers = {path};
  editor.WndProc(window, Command, LoadButton, 0);
}

// The usual set-up plus a settings window, the owner of the title and messages.
class EditorTest : public support::ModuleTest {
 protected:
  void SetUp() override {
    support::ModuleTest::SetUp();
    if (HasFatalFailure()) return;
    window = support::MakeSettingsWindow("settings");
    editor->Live.Window = window;
  }
  void TearDown() override {
    support::ModuleTest::TearDown();
    if (window != nullptr) support::DestroySettingsWindow(window);
  }

  HWND window = nullptr;
};

}  // namespace probe
