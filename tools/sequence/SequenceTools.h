// The sequence tools' logic on in-memory data: how a frame follows a table of steps,
// tweening between the frames where the followed settings change, retiming, and the
// checks of a sequence file's lines. Nothing here reads or writes a file or calls
// the module; the commands (SequenceCommands.cpp) load and save through the module.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "plugin/WorkingMemory.h"

namespace tools {

// The trackbars' ranges, in table order, as the module's table gives them.
struct TrackRanges {
  int32_t Min[TrackCount] = {};
  int32_t Max[TrackCount] = {};
};
TrackRanges RangesOf(const FilterTable& table);
// The ranges the native hosts give them on frames of width x height (host/FrameWindow.h).
TrackRanges NativeRangesOf(const FilterTable& table, int32_t width, int32_t height);

// The six trackbar values of a step, in table order.
void TrackValuesOf(const SequenceRecord& step, int32_t values[TrackCount]);
bool SameSettings(const SequenceRecord& a, const SequenceRecord& b);

// The step the module follows at `frame`: of the steps whose frame is at or before it,
// the one that stands last in the table; null when none is (the live values apply).
const SequenceRecord* FollowedAt(const std::vector<SequenceRecord>& steps, int64_t frame);

// The frames, ascending, at which the followed settings change (the first step's frame
// among them), with the step followed from each.
struct Key {
  int32_t Frame;
  SequenceRecord Settings;  // Frame holds the frame of the step as it stands in the table
};
std::vector<Key> KeysOf(const std::vector<SequenceRecord>& steps);

enum class Ease { Linear, Smooth };

// Too many steps for the module's table; `Fits` is the smallest --every that fits.
struct TooManySteps : std::runtime_error {
  TooManySteps(int64_t needed, int64_t fits);
  int64_t Needed;
  int64_t Fits;
};

// One step at each key with exactly the key's settings, and one every `every` frames
// between consecutive keys with each trackbar value interpolated, rounded to nearest and
// kept within the trackbar's range as far as the two keys' values allow (never outside
// the span of the two); "spherical" is held from each key. Ascending frames. Throws
// TooManySteps when more than the table's 10000 steps would be needed, and
// std::invalid_argument when `every` is below 1.
std::vector<SequenceRecord> Tween(const std::vector<SequenceRecord>& steps,
                                  const TrackRanges& ranges, int64_t every, Ease ease);
// How many steps Tween would write; the smallest `every` giving at most `limit` steps.
int64_t TweenStepCount(const std::vector<Key>& keys, int64_t every);
int64_t SmallestEveryThatFits(const std::vector<Key>& keys, int64_t limit);

// Largest shift that can be asked for: any larger moves every step out of int32 frames.
inline constexpr int64_t ShiftLimit = 4294967295;

// Following the result at any frame f >= 0 gives what following `steps` gives at
// f - by. Steps that would fall before frame 0 are dropped, except the one followed at
// frame 0, which moves to 0; steps that would fall past frame 2147483647 can never be
// followed by a frame number the editor has and are dropped too (counted in
// `droppedPastEnd`). The rest keep their table order. Throws std::invalid_argument for
// |by| > ShiftLimit.
std::vector<SequenceRecord> Shift(const std::vector<SequenceRecord>& steps, int64_t by,
                                  size_t* droppedPastEnd = nullptr);

// One piece of a file as the module's loader reads it: at most 511 bytes, up to and
// including a line break, after text-mode reading (CR LF arrives as LF, a Ctrl-Z ends
// the file). A line longer than that comes in several parts.
struct LinePiece {
  int64_t Line;  // 1-based line number
  int Part;      // 1-based part of the line
  int Parts;     // how many parts the line has
  std::string Text;
};
struct ModuleReading {
  std::vector<LinePiece> Pieces;
  bool StoppedAtCtrlZ = false;  // bytes after a Ctrl-Z were never read
  int64_t CtrlZLine = 0;
  int64_t LinesAfterCtrlZ = 0;  // lines holding more than blanks from the Ctrl-Z on
};
ModuleReading SplitAsModuleReads(const std::string& bytes);
// Each piece then goes through the module's own number parser (sequence/NumberParser.h).

// What the module's load takes from a file's bytes, and what it leaves unread.
struct FileReading {
  ModuleReading Reading;
  std::vector<SequenceRecord> Steps;  // what the module's table holds after loading
  std::vector<int64_t> StepLines;     // the file line of each step
  size_t PiecesRead = 0;              // pieces read before the table was full
  int64_t UnreadLines = 0;            // lines with more than blanks after the 10000th step
  int64_t FirstUnreadLine = 0;
};
FileReading ReadAsModule(const std::string& bytes);

// The names the texts give the six trackbars and the "spherical" checkbox: the
// controls' labels and option names (UTF-8), in table order, the checkbox's last.
struct ControlNames {
  std::vector<std::string> Labels;
  std::vector<std::string> Options;
  std::string Label(int control) const;
  std::string Option(int control) const;
};

// One line for each kind of thing the module does not read, or the trackbars cannot
// show: lines after the 10000th step, lines after a Ctrl-Z, values outside the
// trackbar ranges; each with the count and the first line. Empty when there is none.
std::vector<std::string> UnreadWarnings(const FileReading& reading, const TrackRanges& ranges,
                                        const ControlNames& names);

// What the check of a file found; each finding is one line of text.
struct CheckFinding {
  int64_t Line;
  std::string Text;
};
struct CheckResult {
  std::vector<SequenceRecord> Steps;  // what the module's table holds after loading
  std::vector<int64_t> StepLines;     // the file line of each step
  std::vector<CheckFinding> Findings;
};

// Every line the module reads otherwise than a person reads it: lines it skips (fewer
// than eight numbers), numbers split or ended by other bytes, non-integers, numbers
// that wrap at 32 bits or take a sign from elsewhere, numbers after the eighth,
// "spherical" other than 0 or 1, lone CRs that join lines, bytes after a NUL; lines it
// never reads (past the table's 10000 steps, or past a Ctrl-Z); trackbar values outside
// their ranges; steps never followed because a later step starts at or before them.
// Each text names the line and what the module reads.
CheckResult CheckSequence(const std::string& bytes, const TrackRanges& ranges,
                          const ControlNames& names);

}  // namespace tools
