// What the key-in sequence tests share: a host with a settings window, the four
// buttons pressed through the window procedure, the step count read back from the
// window title, and the file's lines as the tests expect them.
#pragma once

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "Cp932Expected.h"
#include "host/Buttons.h"
#include "tests/support/Fixture.h"

namespace seqtest {

inline constexpr uint32_t RecordId = host::RecordButton;
inline constexpr uint32_t UndoId = host::UndoButton;
inline constexpr uint32_t LoadId = host::LoadButton;
inline constexpr uint32_t SaveId = host::SaveButton;
inline constexpr uint32_t CommandMessage = host::CommandMessage;

// Frame, StartX, StartY, Width, Height, ApexX, ApexY, Spherical.
using Step = std::array<int32_t, 8>;

// One line of the sequence file, as the tests expect it written.
inline std::string Line(const Step& s) {
  char text[160];
  std::snprintf(text, sizeof text, "%6d, %4d, %4d, %3d, %3d, %3d, %3d, %2d\r\n", s[0], s[1], s[2],
                s[3], s[4], s[5], s[6], s[7]);
  return text;
}

inline std::string Lines(const std::vector<Step>& steps) {
  std::string all;
  for (const Step& s : steps) all += Line(s);
  return all;
}

// A message format with the path standing for its %s.
inline std::string Expand(const std::string& format, const std::string& path) {
  const size_t at = format.find("%s");
  return at == std::string::npos ? format : format.substr(0, at) + path + format.substr(at + 2);
}

class SequenceTest : public support::ModuleTest {
 protected:
  void SetUp() override {
    support::ModuleTest::SetUp();
    window = support::MakeSettingsWindow("Zelvar");
    editor->Live.Window = window;
  }
  void TearDown() override {
    support::DestroySettingsWindow(window);
    support::ModuleTest::TearDown();
  }

  int32_t Press(uint32_t id) { return editor->WndProc(window, CommandMessage, id, 0); }

  // Sets the live values and the current frame to a step's, then keys it in.
  void Record(const Step& s) {
    editor->CurrentFrame = s[0];
    for (int i = 0; i < 6; ++i) editor->Track[i] = s[1 + i];
    editor->Check[1] = s[7];
    Press(RecordId);
  }

  // The step count as the window title shows it after a command that rewrites it
  // (a record refused because the filter is off changes nothing else); -1 when the
  // title is not the step-count title.
  int Count() {
    const int32_t active = editor->FilterActive;
    editor->FilterActive = 0;
    Press(RecordId);
    editor->FilterActive = active;
    return TitleCount();
  }
  int TitleCount() const {
    const std::string title = support::WindowText(window);
    const std::string& prefix = cp932::TitlePrefix;
    if (title.compare(0, prefix.size(), prefix) != 0 || title.back() != ')') return -1;
    const std::string digits = title.substr(prefix.size(), title.size() - prefix.size() - 1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stoi(digits);
  }

  // A scratch file name of this test, with nothing left there from an earlier run.
  std::string Fresh(const std::string& name) {
    const std::string path = support::ScratchPath(name);
    std::remove(path.c_str());
    std::remove((path + ".tmp").c_str());
    return path;
  }

  // Saves the table to `path` through the save button and returns the file's bytes.
  std::string SaveTo(const std::string& path) {
    editor->SaveAnswers.push_back(path);
    Press(SaveId);
    return support::ReadFile(path);
  }
  // The table as the save writes it, into a scratch file of its own.
  std::string Saved() { return SaveTo(Fresh("table.csv")); }

  void LoadFrom(const std::string& path) {
    editor->LoadAnswers.push_back(path);
    Press(LoadId);
  }
  // Writes `bytes` to a scratch file and loads it.
  void LoadBytes(const std::string& bytes) {
    const std::string path = Fresh("input.csv");
    support::WriteFile(path, bytes);
    LoadFrom(path);
  }

  HWND window = nullptr;
};

}  // namespace seqtest
