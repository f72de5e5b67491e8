// The timeline of a sequence: following, keys, tweening and retiming; see SequenceTools.h.
#include "tools/sequence/SequenceTools.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

#include "host/FrameWindow.h"
#include "tools/sequence/SequenceText.h"

namespace tools {

using namespace sequence_text;

namespace {

// Held in 64 bits so that Shift can compare a moved frame with it before narrowing to int32.
constexpr int64_t FrameMax = std::numeric_limits<int32_t>::max();

// One interpolated trackbar value between keys valued `from` and `to`, at fraction
// `t` (0 < t < 1) of the way, eased, rounded to nearest and kept in the range.
int64_t Between(int32_t from, int32_t to, double t, Ease ease, int32_t min, int32_t max) {
  // Smooth eases in and out: t = 0.25 gives 0.0625 * 2.5 = 0.15625, so going from 0 to 100 the
  // value is 15.625, rounded to 16.
  const double e = ease == Ease::Smooth ? t * t * (3.0 - 2.0 * t) : t;
  // Widened before subtracting, since the difference of two int32 values may not fit in int32.
  const double span = static_cast<double>(static_cast<int64_t>(to) - from);
  const double value = static_cast<double>(from) + span * e;
  // Halves round upwards for negative values too: 2.5 gives 3 and -2.5 gives -2.
  int64_t rounded = static_cast<int64_t>(std::floor(value + 0.5));
  rounded = std::clamp<int64_t>(rounded, min, max);
  // This second clamp wins over the trackbar range. With keys 120 and 150 and a range of 0 to 100,
  // the first clamp gives 100 and this one brings it back to 120, so a step never leaves the span
  // of its keys.
  return std::clamp<int64_t>(rounded, std::min(from, to), std::max(from, to));
}

// The order must match the indexes of TrackRanges, because AppendBetween uses one index for the
// field, its minimum and its maximum.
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
  // Stops short of `gap`: the second key's own step is added by Tween, so a step landing there
  // would be a duplicate.
  for (int64_t offset = every; offset < gap; offset += every) {
    // Starting from a copy holds "spherical" at the first key's value; only the frame and the
    // trackbar values are replaced.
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
  // The table need not be in frame order, so the scan cannot stop at the first later frame. With
  // frames 0, 50, 20, frame 60 follows the step at 20, which stands last.
  for (size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].Frame <= frame) found = i;
  }
  return found;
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

TrackRanges NativeRangesOf(const FilterTable& table, int32_t width, int32_t height) {
  TrackRanges r;
  for (int i = 0; i < TrackCount; ++i) {
    const host::TrackRange range = host::NativeTrackRange(table, i, width, height);
    r.Min[i] = range.Minimum;
    r.Max[i] = range.Maximum;
  }
  return r;
}

void TrackValuesOf(const SequenceRecord& s, int32_t values[TrackCount]) {
  for (int i = 0; i < TrackCount; ++i) values[i] = s.*TrackFields[i];
}

// Frame is left out on purpose: KeysOf asks whether the settings change, not when.
bool SameSettings(const SequenceRecord& a, const SequenceRecord& b) {
  return a.StartX == b.StartX && a.StartY == b.StartY && a.Width == b.Width &&
         a.Height == b.Height && a.ApexX == b.ApexX && a.ApexY == b.ApexY &&
         a.Spherical == b.Spherical;
}

// The pointer refers into `steps`, so it holds only while that vector lives and is not
// reallocated.
const SequenceRecord* FollowedAt(const std::vector<SequenceRecord>& steps, int64_t frame) {
  const std::optional<size_t> i = FollowedIndexAt(steps, frame);
  return i ? &steps[*i] : nullptr;
}

// Sweeps the frames upwards, keeping the latest table position among the steps reached.
std::vector<Key> KeysOf(const std::vector<SequenceRecord>& steps) {
  // Positions are sorted rather than steps, because the position in the table decides which step
  // is followed.
  std::vector<size_t> order(steps.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return steps[a].Frame < steps[b].Frame; });
  std::vector<Key> keys;
  size_t latest = 0;
  for (size_t n = 0; n < order.size();) {
    const int32_t frame = steps[order[n]].Frame;
    for (; n < order.size() && steps[order[n]].Frame == frame; ++n) {
      // For frames 0, 50, 20 the sweep meets positions 0, 2, 1. At frame 50 `latest` stays 2, so
      // the step at 50 is never followed and makes no key.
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
    // Counts the offsets strictly inside the gap plus the closing key, as AppendBetween and Tween
    // produce them: gap 10 with `every` 5 gives 9 / 5 + 1 = 2, at offsets 5 and 10. `every` must
    // not be 0.
    count += (gap - 1) / every + 1;
  }
  return count;
}

int64_t SmallestEveryThatFits(const std::vector<Key>& keys, int64_t limit) {
  int64_t low = 1;
  int64_t high = 1;
  for (size_t k = 1; k < keys.size(); ++k) {
    // At the largest gap nothing falls between keys, so this upper bound fits whenever there are
    // at most `limit` keys.
    high = std::max<int64_t>(high, static_cast<int64_t>(keys[k].Frame) - keys[k - 1].Frame);
  }
  // Halving works because the step count never rises as `every` grows. Keys at 0 and 100 with a
  // limit of 11 give 10.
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
  // Must come before TweenStepCount, which divides by `every`.
  if (every < 1) throw std::invalid_argument("--every must be at least 1");
  const std::vector<Key> keys = KeysOf(steps);
  const int64_t needed = TweenStepCount(keys, every);
  // Checked before anything is built, so a tiny `every` over a huge gap costs no memory.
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
  // Frame 0 of the result must follow what frame -by followed. Shifting frames 0 and 100 by -30
  // looks up frame 30, finds the first step and keeps it at 0, while the other moves to 70.
  const std::optional<size_t> atZero = FollowedIndexAt(steps, -by);
  std::vector<SequenceRecord> out;
  size_t pastEnd = 0;
  for (size_t i = 0; i < steps.size(); ++i) {
    const int64_t frame = static_cast<int64_t>(steps[i].Frame) + by;
    SequenceRecord step = steps[i];
    // Tested before the drop below, as this step's moved frame is usually negative. The steps
    // dropped there stand earlier in the table, so this one would hide them from frame 0 on
    // anyway.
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

}  // namespace tools
