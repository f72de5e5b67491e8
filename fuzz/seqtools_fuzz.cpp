// Any file through the sequence tools: check, tween and shift, as `tolvane sequence`
// runs them. The file is loaded through the module's load button (from the stand-in's
// memory), and the check's own reading of the bytes must give exactly the steps the
// module loaded. Then:
//   tween  at most 10000 steps, frames ascending, and at every frame where following
//          the input changes the tweened table follows the same settings;
//   shift  following the result at a frame f gives what following the input gives at
//          f - by, at every frame where either table changes and next to it;
// and a result saved through the module's save button loads back the same.
//
// Input: byte 0 bit 0 picks the easing, bits 1-7 the tween's step (`every`, 1 to 128,
// or from bytes 1-4 when they are 0); bytes 1-4 the shift (little-endian int32, doubled
// when byte 0 is odd, so shifts beyond int32 are tried); the rest is the file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/standin/Host.h"
#include "platform/standin/Standin.h"
#include "plugin/WorkingMemory.h"
#include "sequence/Sequence.h"
#include "tools/Session.h"
#include "tools/sequence/SequenceTools.h"

namespace {

constexpr char MemoryFolder[] = "/memory/";
constexpr size_t RoundTripLimit = 1000;  // steps; longer results are only checked in memory

host::Host& Editor() {
  static host::Host* editor = [] {
    auto* made = new host::Host(host::LoadModule());
    made->RecordCalls = false;
    if (made->Init() != 1) std::abort();
    Standin::UseMemoryFiles(MemoryFolder);
    return made;
  }();
  return *editor;
}

void Check(bool good, const char* what) {
  if (good) return;
  std::fprintf(stderr, "seqtools_fuzz: %s\n", what);
  std::abort();
}

using Steps = std::vector<SequenceRecord>;

bool Same(const Steps& a, const SequenceRecord* b, size_t count) {
  return a.size() == count && (count == 0 || std::memcmp(a.data(), b, count * sizeof *b) == 0);
}

// Loads `file` through the module into its table.
void Load(host::Host& editor, const std::string& file) {
  const std::string path = std::string(MemoryFolder) + "input.csv";
  Standin::MemoryFiles()[path] = file;
  editor.LoadAnswers.push_back(path);
  Check(LoadSequence(&editor.Live, editor.Edit()) == 1, "the module did not load the file");
}

// Saves `steps` through the module's save button and loads the file back.
void RoundTrip(host::Host& editor, const Steps& steps) {
  if (steps.size() > RoundTripLimit) return;
  std::copy(steps.begin(), steps.end(), SequenceStorage);
  RecordCount = static_cast<int32_t>(steps.size());
  const std::string path = std::string(MemoryFolder) + "output.csv";
  editor.SaveAnswers.push_back(path);
  Check(SaveSequence(&editor.Live, editor.Edit()) == 1, "the module did not save");
  editor.LoadAnswers.push_back(path);
  Check(LoadSequence(&editor.Live, editor.Edit()) == 1, "the module did not load its own file");
  Check(Same(steps, SequenceStorage, static_cast<size_t>(RecordCount)),
        "a saved result loads back otherwise");
}

// All seven settings, written out here so that the tools' own comparison is not the
// oracle of its own results.
bool SameSettings(const SequenceRecord& a, const SequenceRecord& b) {
  return std::memcmp(&a.StartX, &b.StartX, sizeof a - offsetof(SequenceRecord, StartX)) == 0;
}

bool SameFollowed(const SequenceRecord* a, const SequenceRecord* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return SameSettings(*a, *b);
}

void CheckTween(const Steps& steps, const Steps& tweened) {
  Check(tweened.size() <= static_cast<size_t>(SequenceCapacity), "more steps than the table takes");
  for (size_t i = 1; i < tweened.size(); ++i) {
    Check(tweened[i - 1].Frame < tweened[i].Frame, "tweened frames not ascending");
  }
  // Frames ascend, so the step followed at a frame is the last one at or before it. At
  // every frame of a step where following the input changes, the tween follows the same.
  for (const SequenceRecord& s : steps) {
    const SequenceRecord* followed = tools::FollowedAt(steps, s.Frame);
    if (s.Frame > INT32_MIN && SameFollowed(followed, tools::FollowedAt(steps, s.Frame - 1))) {
      continue;
    }
    const auto after = std::upper_bound(
        tweened.begin(), tweened.end(), s.Frame,
        [](int32_t frame, const SequenceRecord& step) { return frame < step.Frame; });
    Check(after != tweened.begin() && SameSettings(*(after - 1), *followed),
          "the tween does not follow the input's settings where they change");
  }
}

void CheckShift(const Steps& steps, const Steps& shifted, int64_t by) {
  std::vector<int64_t> frames = {0, 1};
  for (const SequenceRecord& s : steps) frames.push_back(int64_t{s.Frame} + by);
  for (const SequenceRecord& s : shifted) frames.push_back(s.Frame);
  for (const int64_t at : frames) {
    for (int64_t f = at - 1; f <= at + 1; ++f) {
      if (f < 0 || f > INT32_MAX) continue;
      Check(SameFollowed(tools::FollowedAt(shifted, f), tools::FollowedAt(steps, f - by)),
            "the shifted table follows other settings");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const bool smooth = (data[0] & 1) != 0;
  int32_t by32;
  std::memcpy(&by32, data + 1, sizeof by32);
  const int64_t by = (data[0] & 1) != 0 ? int64_t{by32} * 2 : by32;
  const int64_t every = data[0] >> 1 != 0 ? (data[0] >> 1) : 1 + (static_cast<uint32_t>(by32) >> 8);
  const std::string file(reinterpret_cast<const char*>(data + 5), size - 5);

  host::Host& editor = Editor();
  Load(editor, file);
  const Steps steps(SequenceStorage, SequenceStorage + RecordCount);

  static const tools::ControlNames names = {
      {"X", "Y", "W", "H", "AX", "AY", "S"},
      {"start-x", "start-y", "width", "height", "apex-x", "apex-y", "spherical"}};
  const tools::TrackRanges ranges = tools::RangesOf(editor.Live);
  const tools::CheckResult checked = tools::CheckSequence(file, ranges, names);
  Check(Same(checked.Steps, steps.data(), steps.size()),
        "the check reads other steps than the module");
  Check(checked.StepLines.size() == checked.Steps.size(), "a step without its line");

  try {
    const Steps tweened =
        tools::Tween(steps, ranges, every, smooth ? tools::Ease::Smooth : tools::Ease::Linear);
    CheckTween(steps, tweened);
    RoundTrip(editor, tweened);
  } catch (const tools::TooManySteps& e) {
    Check(e.Fits > every, "too many steps, yet the step asked for fits");
  }

  try {
    const Steps shifted = tools::Shift(steps, by);
    CheckShift(steps, shifted, by);
    RoundTrip(editor, shifted);
  } catch (const std::invalid_argument&) {
    Check(by > tools::ShiftLimit || by < -tools::ShiftLimit, "a shift within the limit refused");
  }

  Standin::MemoryFiles().clear();
  editor.DialogDefaults.clear();
  editor.DialogFilters.clear();
  return 0;
}
