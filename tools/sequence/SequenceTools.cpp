// The sequence tools' logic; see SequenceTools.h.
#include "tools/sequence/SequenceTools.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "sequence/NumberParser.h"

namespace tools {

namespace {

constexpr int64_t FrameMax = std::numeric_limits<int32_t>::max();
constexpr size_t PieceBytes = 511;  // the module's line buffer, less its NUL
constexpr char CtrlZ = 0x1A;

std::string Num(int64_t value) { return std::to_string(value); }

bool IsBlank(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
  });
}

// One interpolated trackbar value between keys valued `from` and `to`, at fraction
// `t` (0 < t < 1) of the way, eased, rounded to nearest and kept in the range.
int64_t Between(int32_t from, int32_t to, double t, Ease ease, int32_t min, int32_t max) {
  const double e = ease == Ease::Smooth ? t * t * (3.0 - 2.0 * t) : t;
  const double span = static_cast<double>(static_cast<int64_t>(to) - from);
  const double value = static_cast<double>(from) + span * e;
  int64_t rounded = static_cast<int64_t>(std::floor(value + 0.5));
  rounded = std::clamp<int64_t>(rounded, min, max);
  return std::clamp<int64_t>(rounded, std::min(from, to), std::max(from, to));
}

constexpr int32_t SequenceRecord::*TrackFields[TrackCount] = {
    &SequenceRecord::StartX, &SequenceRecord::StartY, &SequenceRecord::Width,
    &SequenceRecord::Height, &SequenceRecord::ApexX,  &SequenceRecord::ApexY};

// The steps between two keys, after the first key's own step; each value moves only
// towards the second key's value.
void AppendBetween(const Key& from, const Key& to, const TrackRanges& ranges, int64_t every,
                   Ease ease, std::vector<SequenceRecord>& out) {
  int32_t a[TrackCount];
  int32_t b[TrackCount];
  TrackValuesOf(from.Settings, a);
  TrackValuesOf(to.Settings, b);
  int64_t previous[TrackCount];
  std::copy(a, a + TrackCount, previous);
  const int64_t gap = static_cast<int64_t>(to.Frame) - from.Frame;
  for (int64_t offset = every; offset < gap; offset += every) {
    SequenceRecord step = from.Settings;
    step.Frame = static_cast<int32_t>(from.Frame + offset);
    const double t = static_cast<double>(offset) / static_cast<double>(gap);
    for (int i = 0; i < TrackCount; ++i) {
      int64_t v = Between(a[i], b[i], t, ease, ranges.Min[i], ranges.Max[i]);
      v = b[i] >= a[i] ? std::max(v, previous[i]) : std::min(v, previous[i]);
      previous[i] = v;
      step.*TrackFields[i] = static_cast<int32_t>(v);
    }
    out.push_back(step);
    if (offset > gap - every) break;  // the next offset would pass the key (and int64)
  }
}

// The position of the step followed at `frame`: the last in the table at or before it.
std::optional<size_t> FollowedIndexAt(const std::vector<SequenceRecord>& steps, int64_t frame) {
  std::optional<size_t> found;
  for (size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].Frame <= frame) found = i;
  }
  return found;
}

std::string PlaceOf(const LinePiece& piece) {
  std::string place = "line " + Num(piece.Line);
  if (piece.Parts > 1) {
    place += " (part " + Num(piece.Part) + " of " + Num(piece.Parts) +
             "; the module reads at most 511 bytes at a time)";
  }
  return place;
}

}  // namespace

TrackRanges RangesOf(const FilterTable& table) {
  TrackRanges r;
  for (int i = 0; i < TrackCount; ++i) {
    r.Min[i] = table.TrackMinima[i];
    r.Max[i] = table.TrackMaxima[i];
  }
  return r;
}

void TrackValuesOf(const SequenceRecord& s, int32_t values[TrackCount]) {
  for (int i = 0; i < TrackCount; ++i) values[i] = s.*TrackFields[i];
}

bool SameSettings(const SequenceRecord& a, const SequenceRecord& b) {
  return a.StartX == b.StartX && a.StartY == b.StartY && a.Width == b.Width &&
         a.Height == b.Height && a.ApexX == b.ApexX && a.ApexY == b.ApexY &&
         a.Spherical == b.Spherical;
}

const SequenceRecord* FollowedAt(const std::vector<SequenceRecord>& steps, int64_t frame) {
  const std::optional<size_t> i = FollowedIndexAt(steps, frame);
  return i ? &steps[*i] : nullptr;
}

// Sweeps the frames upwards, keeping the latest table position among the steps reached.
std::vector<Key> KeysOf(const std::vector<SequenceRecord>& steps) {
  std::vector<size_t> order(steps.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return steps[a].Frame < steps[b].Frame; });
  std::vector<Key> keys;
  size_t latest = 0;
  for (size_t n = 0; n < order.size();) {
    const int32_t frame = steps[order[n]].Frame;
    for (; n < order.size() && steps[order[n]].Frame == frame; ++n) {
      latest = std::max(latest, order[n]);
    }
    if (keys.empty() || !SameSettings(keys.back().Settings, steps[latest])) {
      keys.push_back({frame, steps[latest]});
    }
  }
  return keys;
}

TooManySteps::TooManySteps(int64_t needed, int64_t fits)
    : std::runtime_error("the tween needs " + Num(needed) +
                         " steps, more than the module's table holds (10000); --every " +
                         Num(fits) + " fits"),
      Needed(needed),
      Fits(fits) {}

int64_t TweenStepCount(const std::vector<Key>& keys, int64_t every) {
  if (keys.empty()) return 0;
  int64_t count = 1;
  for (size_t k = 1; k < keys.size(); ++k) {
    const int64_t gap = static_cast<int64_t>(keys[k].Frame) - keys[k - 1].Frame;
    count += (gap - 1) / every + 1;
  }
  return count;
}

int64_t SmallestEveryThatFits(const std::vector<Key>& keys, int64_t limit) {
  int64_t low = 1;
  int64_t high = 1;
  for (size_t k = 1; k < keys.size(); ++k) {
    high = std::max<int64_t>(high, static_cast<int64_t>(keys[k].Frame) - keys[k - 1].Frame);
  }
  while (low < high) {
    const int64_t middle = low + (high - low) / 2;
    if (TweenStepCount(keys, middle) <= limit) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  return low;
}

std::vector<SequenceRecord> Tween(const std::vector<SequenceRecord>& steps,
                                  const TrackRanges& ranges, int64_t every, Ease ease) {
  if (every < 1) throw std::invalid_argument("--every must be at least 1");
  const std::vector<Key> keys = KeysOf(steps);
  const int64_t needed = TweenStepCount(keys, every);
  if (needed > SequenceCapacity) {
    throw TooManySteps(needed, SmallestEveryThatFits(keys, SequenceCapacity));
  }
  std::vector<SequenceRecord> out;
  out.reserve(static_cast<size_t>(needed));
  for (size_t k = 0; k < keys.size(); ++k) {
    SequenceRecord step = keys[k].Settings;
    step.Frame = keys[k].Frame;
    out.push_back(step);
    if (k + 1 < keys.size()) AppendBetween(keys[k], keys[k + 1], ranges, every, ease, out);
  }
  return out;
}

std::vector<SequenceRecord> Shift(const std::vector<SequenceRecord>& steps, int64_t by,
                                  size_t* droppedPastEnd) {
  if (by < -ShiftLimit || by > ShiftLimit) {
    throw std::invalid_argument("--by must lie between -" + Num(ShiftLimit) + " and " +
                                Num(ShiftLimit));
  }
  const std::optional<size_t> atZero = FollowedIndexAt(steps, -by);
  std::vector<SequenceRecord> out;
  size_t pastEnd = 0;
  for (size_t i = 0; i < steps.size(); ++i) {
    const int64_t frame = static_cast<int64_t>(steps[i].Frame) + by;
    SequenceRecord step = steps[i];
    if (atZero && i == *atZero) {
      step.Frame = 0;
    } else if (frame < 0) {
      continue;
    } else if (frame > FrameMax) {
      ++pastEnd;
      continue;
    } else {
      step.Frame = static_cast<int32_t>(frame);
    }
    out.push_back(step);
  }
  if (droppedPastEnd != nullptr) *droppedPastEnd = pastEnd;
  return out;
}

ModuleReading SplitAsModuleReads(const std::string& bytes) {
  ModuleReading reading;
  int64_t line = 1;
  std::string piece;
  size_t lineStart = 0;  // index into Pieces of the current line's first part
  auto finish = [&](bool lineEnds) {
    reading.Pieces.push_back({line, 0, 0, piece});
    piece.clear();
    if (!lineEnds) return;
    const int parts = static_cast<int>(reading.Pieces.size() - lineStart);
    for (int p = 0; p < parts; ++p) {
      reading.Pieces[lineStart + static_cast<size_t>(p)].Part = p + 1;
      reading.Pieces[lineStart + static_cast<size_t>(p)].Parts = parts;
    }
    lineStart = reading.Pieces.size();
    ++line;
  };
  for (size_t at = 0; at < bytes.size(); ++at) {
    char c = bytes[at];
    if (c == CtrlZ) {
      reading.StoppedAtCtrlZ = !IsBlank(bytes.substr(at + 1));
      reading.CtrlZLine = line;
      break;
    }
    if (c == '\r' && at + 1 < bytes.size() && bytes[at + 1] == '\n') {
      c = '\n';
      ++at;
    }
    piece.push_back(c);
    if (c == '\n') {
      finish(true);
    } else if (piece.size() == PieceBytes) {
      finish(false);
    }
  }
  if (!piece.empty()) finish(true);
  if (lineStart < reading.Pieces.size()) {
    // A long last line without a line break whose last part was exactly full.
    const int parts = static_cast<int>(reading.Pieces.size() - lineStart);
    for (int p = 0; p < parts; ++p) {
      reading.Pieces[lineStart + static_cast<size_t>(p)].Part = p + 1;
      reading.Pieces[lineStart + static_cast<size_t>(p)].Parts = parts;
    }
  }
  return reading;
}

CheckResult CheckSequence(const std::string& bytes, const TrackRanges& ranges,
                          const std::vector<std::string>& labels,
                          const std::vector<std::string>& options) {
  CheckResult result;
  const ModuleReading reading = SplitAsModuleReads(bytes);
  std::vector<CheckFinding> found;
  size_t n = 0;
  for (; n < reading.Pieces.size() && result.Steps.size() < SequenceCapacity; ++n) {
    const LinePiece& piece = reading.Pieces[n];
    int32_t v[SequenceFields];
    const int count = ParseSequenceLine(piece.Text.c_str(), v);  // up to its first NUL
    if (count == 8) {
      result.Steps.push_back({v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]});
      result.StepLines.push_back(piece.Line);
    } else if (!IsBlank(piece.Text)) {
      found.push_back(
          {piece.Line, PlaceOf(piece) + ": skipped: " +
                           (count == 0 ? std::string("no number")
                                       : Num(count) + " number" + (count == 1 ? "" : "s")) +
                           ", a step needs 8"});
    }
  }
  for (; n < reading.Pieces.size(); ++n) {
    if (IsBlank(reading.Pieces[n].Text)) continue;
    found.push_back(
        {reading.Pieces[n].Line,
         PlaceOf(reading.Pieces[n]) + ": not read: the module's table is full at 10000 steps"});
    break;
  }
  if (reading.StoppedAtCtrlZ && n == reading.Pieces.size()) {
    found.push_back({reading.CtrlZLine, "line " + Num(reading.CtrlZLine) +
                                            ": the module stops reading at a Ctrl-Z byte "
                                            "(0x1A); what follows is not read"});
  }

  const std::vector<SequenceRecord>& steps = result.Steps;
  auto stepName = [&](size_t i) {
    return "step " + Num(static_cast<int64_t>(i) + 1) + " (frame " + Num(steps[i].Frame) + ")";
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    int32_t values[TrackCount];
    TrackValuesOf(steps[i], values);
    for (int t = 0; t < TrackCount; ++t) {
      if (values[t] >= ranges.Min[t] && values[t] <= ranges.Max[t]) continue;
      const std::string label = t < static_cast<int>(labels.size()) ? labels[t] : "";
      const std::string option = t < static_cast<int>(options.size()) ? options[t] : "";
      found.push_back({result.StepLines[i], "line " + Num(result.StepLines[i]) + ": " +
                                                stepName(i) + ": \"" + label + "\" (--" + option +
                                                ") " + Num(values[t]) +
                                                " is outside the trackbar's range " +
                                                Num(ranges.Min[t]) + " to " + Num(ranges.Max[t])});
    }
  }
  // A step is never followed when a later one starts at or before it: from its frame on,
  // that one qualifies too and stands later. The nearest such later step is named.
  std::vector<size_t> hider(steps.size(), steps.size());
  std::vector<size_t> stack;
  for (size_t i = steps.size(); i-- > 0;) {
    while (!stack.empty() && steps[stack.back()].Frame > steps[i].Frame) stack.pop_back();
    if (!stack.empty()) hider[i] = stack.back();
    stack.push_back(i);
  }
  for (size_t i = 0; i < steps.size(); ++i) {
    if (hider[i] == steps.size()) continue;
    const size_t j = hider[i];
    found.push_back({result.StepLines[i], "line " + Num(result.StepLines[i]) + ": " + stepName(i) +
                                              " is never followed: " + stepName(j) + " on line " +
                                              Num(result.StepLines[j]) +
                                              " stands later and starts at or before it"});
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const CheckFinding& a, const CheckFinding& b) { return a.Line < b.Line; });
  result.Findings = std::move(found);
  return result;
}

}  // namespace tools
