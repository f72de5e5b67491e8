// The sequence tools' logic: tween, shift and check against the module's own reading
// of files and its rule for following a table, and the chart's picture.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <random>

#include "tools/Session.h"
#include "tools/sequence/SequencePlot.h"
#include "tools/sequence/SequenceTools.h"

namespace tools {
namespace {

// Checks the sequence functions in four ways: tables are compared by the settings followed at a
// frame, records byte by byte, findings as whole texts, and pictures by the pixels of single
// columns. The helpers at the top build tables and compare steps, those further down build plot
// requests and count coloured rows, and the tests combine them. The trackbar ranges are read from
// the module once and shared. Random tables come from generators with fixed seeds, so a failing
// round comes back on the next run. The two int32 limits serve as edge frames throughout.
constexpr int32_t I32Min = std::numeric_limits<int32_t>::min();
constexpr int32_t I32Max = std::numeric_limits<int32_t>::max();

// The braces fill the record by position, so this parameter order has to stay the field order of
// SequenceRecord; swapping two fields there would still compile, as the values passed are all
// int32.
SequenceRecord Step(int32_t frame, int32_t x, int32_t y, int32_t w, int32_t h, int32_t ax,
                    int32_t ay, int32_t sph) {
  return {frame, x, y, w, h, ax, ay, sph};
}

// The function-local static is set on the first call, so the module is loaded for its ranges once
// and only if a test asks. Later calls return the same object, which callers must treat as read
// only.
const TrackRanges& Ranges() {
  static const TrackRanges ranges = RangesOf(*host::LoadModule());
  return ranges;
}

// The seven settings of a step, written out here rather than taken from the tools, so
// that a comparison there that misses a field cannot hide it here.
bool SameSeven(const SequenceRecord& a, const SequenceRecord& b) {
  // Frame is left out on purpose: two steps at different frames with the same settings count as
  // equal, which is what following a table is about. Tests that need the frame as well compare
  // whole records with memcmp.
  const int32_t x[7] = {a.StartX, a.StartY, a.Width, a.Height, a.ApexX, a.ApexY, a.Spherical};
  const int32_t y[7] = {b.StartX, b.StartY, b.Width, b.Height, b.ApexX, b.ApexY, b.Spherical};
  return std::equal(x, x + 7, y);
}

// A null pointer stands for no followed step. Two nulls match and one null does not, so a table
// that follows nothing at a frame differs from one that follows a step with all settings 0.
bool Same(const SequenceRecord* a, const SequenceRecord* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return SameSeven(*a, *b);
}

// Frames where following can change, and their neighbours, within int64.
std::vector<int64_t> FramesAround(const std::vector<SequenceRecord>& steps, int64_t offset) {
  // The fixed frames cover zero and both int32 limits even for an empty table. Adding the int64
  // offset widens the sum, so a step at 2147483647 yields its neighbour 2147483648 without
  // overflow; callers filter out the frames they cannot use.
  std::vector<int64_t> frames = {I32Min, -1, 0, 1, I32Max};
  for (const SequenceRecord& s : steps) {
    for (int64_t d : {-1, 0, 1}) frames.push_back(s.Frame + offset + d);
  }
  return frames;
}

// Frames are drawn independently, so the table is unsorted and may hold the same frame twice,
// which exercises the rule that later rows hide earlier ones. Both frame limits are inclusive.
std::vector<SequenceRecord> RandomSteps(std::mt19937& random, int count, int32_t lowFrame,
                                        int32_t highFrame) {
  std::uniform_int_distribution<int32_t> frame(lowFrame, highFrame);
  // The span reaches past both ends of the trackbars, for example below 0 and above 1279 for start
  // X, so that keys out of range turn up as well as ordinary ones.
  std::uniform_int_distribution<int32_t> value(-100, 1400);
  std::uniform_int_distribution<int32_t> small(0, 3);
  std::vector<SequenceRecord> steps;
  for (int i = 0; i < count; ++i) {
    // Repeated settings too, so that not every step is a key, and repeats with only the
    // checkbox changed.
    const int32_t kind = small(random);
    // Of the four kinds, 0 repeats the last settings at a new frame, 1 repeats them with the
    // checkbox flipped, and 2 and 3 make a fresh step. The first step has nothing to repeat and is
    // therefore fresh whatever the kind.
    if (!steps.empty() && kind < 2) {
      SequenceRecord again = steps.back();
      again.Frame = frame(random);
      if (kind == 1) again.Spherical = again.Spherical == 0 ? 1 : 0;
      steps.push_back(again);
      continue;
    }
    // The remainder keeps the sign, so the apex values run from -100 to 119 and leave the range of
    // -90 to 90 at both ends. C++ does not fix the order in which these arguments are drawn, so
    // another compiler may build other tables from the same seed.
    steps.push_back(Step(frame(random), value(random), value(random), value(random), value(random),
                         value(random) % 120, value(random) % 120, small(random) % 2));
  }
  return steps;
}

// Checks properties instead of fixed values: output in frame order, the same following outside the
// keys, exact settings at each change, and between two keys a steady move that stays within
// bounds. The last span covers all int32 frames to bring out overflow in differences of frames.
TEST(SequenceTween, KeysComeBackExactlyAndValuesMoveMonotonicallyBetweenThem) {
  std::mt19937 random(13);
  const struct {
    int32_t Low, High;
  } spans[] = {
      {0, 300}, {-50, 50}, {I32Min, I32Min + 400}, {I32Max - 400, I32Max}, {I32Min, I32Max}};
  for (const auto& span : spans) {
    for (int round = 0; round < 40; ++round) {
      // Rounds 0 to 39 give tables of 1 to 9 steps, so a single step, with nothing to tween, is
      // among them in each span.
      const std::vector<SequenceRecord> steps =
          RandomSteps(random, 1 + round % 9, span.Low, span.High);
      const std::vector<Key> keys = KeysOf(steps);
      // The two small intervals fill gaps densely, while 2^31 leaves room for at most one step
      // between two int32 frames. It is the one that still gets the full span through when the
      // small ones exceed the limit and are skipped.
      for (int64_t every : {int64_t{1}, int64_t{3}, int64_t{1} << 31}) {
        for (Ease ease : {Ease::Linear, Ease::Smooth}) {
          std::vector<SequenceRecord> out;
          try {
            out = Tween(steps, Ranges(), every, ease);
          } catch (const TooManySteps&) {
            continue;  // wide spans at every 1; the limit has its own test
          }
          ASSERT_LE(out.size(), 10000u);
          // Strictly rising frames mean the output is sorted and free of duplicates even though
          // the input is neither.
          for (size_t i = 1; i < out.size(); ++i) ASSERT_LT(out[i - 1].Frame, out[i].Frame);
          // Before the first key and from the last on, both give the same.
          for (int64_t f : FramesAround(steps, 0)) {
            // Outside the keys there is nothing to interpolate. The test for an empty key list has
            // to come first, as front() and back() need an element.
            if (keys.empty() || f < keys.front().Frame || f >= keys.back().Frame) {
              ASSERT_TRUE(Same(FollowedAt(out, f), FollowedAt(steps, f))) << f;
            }
          }
          // At every frame where following the input changes, following the tween gives
          // the input's settings: the frames found here by following, not by KeysOf.
          for (int64_t f : FramesAround(steps, 0)) {
            // A change is found by comparing the step followed at f with the one followed a frame
            // earlier. This is independent of KeysOf, so a key missed there shows up here. Frames
            // at or below the int32 minimum have no earlier frame in the table's range and are
            // left out.
            if (f <= I32Min || Same(FollowedAt(steps, f), FollowedAt(steps, f - 1))) continue;
            ASSERT_TRUE(Same(FollowedAt(out, f), FollowedAt(steps, f))) << "frame " << f;
          }
          // Written as k + 1 < size because the size is unsigned: with no keys, size() - 1 would
          // wrap to a huge number and the loop would read past the end.
          for (size_t k = 0; k + 1 < keys.size(); ++k) {
            const Key& a = keys[k];
            const Key& b = keys[k + 1];
            ASSERT_TRUE(Same(FollowedAt(out, a.Frame), &a.Settings));
            int32_t from[TrackCount], to[TrackCount], last[TrackCount];
            TrackValuesOf(a.Settings, from);
            TrackValuesOf(b.Settings, to);
            // The running values start at the first key, so the first step between the keys is
            // already held to the direction of travel.
            std::copy(from, from + TrackCount, last);
            for (const SequenceRecord& s : out) {
              if (s.Frame <= a.Frame || s.Frame >= b.Frame) continue;
              // The steps between are counted from the key at the start of the gap, not from frame
              // 0. The subtraction is done in int64 because two int32 frames can lie up to
              // 4294967295 apart.
              ASSERT_EQ((s.Frame - int64_t{a.Frame}) % every, 0);
              // The checkbox has no halfway value, so it keeps the setting of the key before until
              // the next key is reached.
              ASSERT_EQ(s.Spherical, a.Settings.Spherical);
              int32_t v[TrackCount];
              TrackValuesOf(s, v);
              for (int t = 0; t < TrackCount; ++t) {
                ASSERT_GE(v[t], std::min(from[t], to[t]));
                ASSERT_LE(v[t], std::max(from[t], to[t]));
                // This test and the one below it both hold when the two keys are equal, and
                // together they then force the value to stay constant.
                if (to[t] >= from[t]) {
                  ASSERT_GE(v[t], last[t]);
                }
                if (to[t] <= from[t]) {
                  ASSERT_LE(v[t], last[t]);
                }
                // Within the range wherever the two keys leave room for it.
                ASSERT_GE(v[t], std::min(std::max(from[t], to[t]), Ranges().Min[t]));
                // The upper bound is the trackbar's maximum unless both keys lie above it. For
                // widths 2000 and 100 it is max(100, 600) = 600; for 1000 and 2000 it is max(1000,
                // 600) = 1000, the key value nearest to the range. The lower bound mirrors this.
                ASSERT_LE(v[t], std::max(std::min(from[t], to[t]), Ranges().Max[t]));
                last[t] = v[t];
              }
            }
          }
          // The loop over pairs checks the first key of each pair, so the last key, or a sole one,
          // is left to be checked here.
          if (!keys.empty()) {
            ASSERT_TRUE(Same(FollowedAt(out, keys.back().Frame), &keys.back().Settings));
          }
        }
      }
    }
  }
}

TEST(SequenceTween, StepsEveryNFramesWithRoundedValues) {
  // The table is not sorted: the step at 10 is hidden by the later step at 0, so the
  // keys are at 0 and 20 (the two steps at 20 end with the same settings).
  const std::vector<SequenceRecord> steps = {
      Step(10, 100, 0, 40, 30, 90, 0, 0), Step(20, 999, 9, 99, 99, 9, 9, 9),
      Step(0, 0, 719, 600, 250, -90, 0, 1), Step(20, 100, 0, 40, 30, 90, 0, 0)};
  // The gap of 20 frames at every 4 gives shares of 0.2, 0.4, 0.6 and 0.8. Start Y at frame 4 is
  // 719 * 0.8 = 575.2, written as 575, and at frame 12 it is 719 * 0.4 = 287.6, written as 288, so
  // values round to the nearest integer and are not cut off.
  const std::vector<SequenceRecord> linear = Tween(steps, Ranges(), 4, Ease::Linear);
  const std::vector<SequenceRecord> expected = {
      Step(0, 0, 719, 600, 250, -90, 0, 1),  Step(4, 20, 575, 488, 206, -54, 0, 1),
      Step(8, 40, 431, 376, 162, -18, 0, 1), Step(12, 60, 288, 264, 118, 18, 0, 1),
      Step(16, 80, 144, 152, 74, 54, 0, 1),  Step(20, 100, 0, 40, 30, 90, 0, 0)};
  ASSERT_EQ(linear.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    // The byte comparison takes in the frame and the held checkbox along with the six trackbar
    // values.
    EXPECT_EQ(std::memcmp(&linear[i], &expected[i], sizeof expected[i]), 0) << "step " << i;
  }
  // Smooth: slower near the keys; t = 0.2 eases to 0.104, t = 0.4 to 0.352.
  const std::vector<SequenceRecord> smooth = Tween(steps, Ranges(), 4, Ease::Smooth);
  ASSERT_EQ(smooth.size(), 6u);
  // The eased shares agree with 3t^2 - 2t^3. Start X goes from 0 to 100, so they give 10.4 and
  // 35.2, rounded to 10 and 35, where the linear tween has 20 and 40.
  EXPECT_EQ(smooth[1].StartX, 10);
  EXPECT_EQ(smooth[2].StartX, 35);
  // An --every wider than the gap leaves the keys alone.
  EXPECT_EQ(Tween(steps, Ranges(), 20, Ease::Linear).size(), 2u);
  // One key tweens to itself; so does a table whose steps all hold the same settings.
  const std::vector<SequenceRecord> one = {Step(7, 1, 2, 300, 100, 3, 4, 1),
                                           Step(50, 1, 2, 300, 100, 3, 4, 1)};
  // The first pass takes only the step at 7, the second adds the one at 50 with equal settings.
  // Both must return the record at frame 7, as a step that changes nothing is no key.
  for (size_t n : {size_t{1}, size_t{2}}) {
    const std::vector<SequenceRecord> out =
        Tween({one.begin(), one.begin() + static_cast<ptrdiff_t>(n)}, Ranges(), 1, Ease::Smooth);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(std::memcmp(&out[0], &one[0], sizeof one[0]), 0);
  }
  EXPECT_TRUE(Tween({}, Ranges(), 1, Ease::Linear).empty());
  // An interval of 0 would never get past the first key, so it is refused as a bad argument, an
  // error apart from the one for too many steps.
  EXPECT_THROW(Tween(one, Ranges(), 0, Ease::Linear), std::invalid_argument);
}

// Keys where only one setting changes, each setting in turn, "spherical" among them:
// each change is a key of its own, held until the next.
TEST(SequenceTween, AChangeOfAnySingleSettingIsAKey) {
  const SequenceRecord base = Step(0, 100, 50, 200, 120, 10, -10, 1);
  // Pointers to members let one loop change and read each setting in turn. The order has to match
  // the array of changed values below, with the checkbox last at index 6, where it is treated
  // apart.
  int32_t SequenceRecord::*const fields[] = {&SequenceRecord::StartX,   &SequenceRecord::StartY,
                                             &SequenceRecord::Width,    &SequenceRecord::Height,
                                             &SequenceRecord::ApexX,    &SequenceRecord::ApexY,
                                             &SequenceRecord::Spherical};
  // Each trackbar value is 4 away from its base, so the value halfway is a whole number and the
  // check does not depend on rounding: 100 and 104 give 102, -10 and -14 give -12.
  const int32_t changed[] = {104, 54, 204, 124, 14, -14, 0};
  for (size_t i = 0; i < 7; ++i) {
    SequenceRecord later = base;
    later.Frame = 4;
    later.*fields[i] = changed[i];
    const std::vector<SequenceRecord> out = Tween({base, later}, Ranges(), 2, Ease::Linear);
    // The three steps are the key at 0, one between at 2 and the key at 4. The size is asserted
    // because the lines below index into the result.
    ASSERT_EQ(out.size(), 3u) << "field " << i;
    EXPECT_EQ(out[2].Frame, 4) << "field " << i;
    EXPECT_EQ(out[2].*fields[i], changed[i]) << "field " << i;
    // Halfway: the trackbars halfway, the checkbox held from the first key.
    EXPECT_EQ(out[1].*fields[i], i == 6 ? 1 : (base.*fields[i] + changed[i]) / 2) << "field " << i;
  }
}

TEST(SequenceTween, OutOfRangeKeysStayExactAndTheStepsBetweenKeepToTheRange) {
  // Width 2000 to 100: the steps between start at the trackbar's 600 and go down.
  // Start X from -500 to -100: both below the range, so the steps keep to the keys' span.
  const std::vector<SequenceRecord> steps = {Step(0, -500, 0, 2000, 30, 0, 0, 1),
                                             Step(4, -100, 0, 100, 30, 0, 0, 1)};
  const std::vector<SequenceRecord> out = Tween(steps, Ranges(), 1, Ease::Linear);
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out[0].Width, 2000);
  EXPECT_EQ(out[0].StartX, -500);
  // Each value is interpolated between the true keys and limited afterwards. Width gives 1525,
  // 1050 and 575, hence 600, 600 and 575; interpolating from a limited 600 would give 475 at the
  // first step instead. Start X gives -400, -300 and -200, and all three are lifted to -100, the
  // end of the keys' span nearest to the range.
  const int32_t widths[] = {600, 600, 575};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(out[static_cast<size_t>(i) + 1].Width, widths[i]) << i;
    EXPECT_EQ(out[static_cast<size_t>(i) + 1].StartX, -100) << i;
  }
  EXPECT_EQ(out[4].Width, 100);
}

// The last key lies at the int32 maximum, so the count at every 1 runs into the billions. The
// error has to carry that number and a usable interval without the table being built first.
TEST(SequenceTween, TooManyStepsNamesTheSmallestEveryThatFits) {
  const std::vector<SequenceRecord> steps = {Step(0, 0, 0, 40, 30, 0, 0, 1),
                                             Step(30000, 1279, 0, 40, 30, 0, 0, 1),
                                             Step(I32Max, 0, 0, 40, 30, 0, 0, 1)};
  try {
    Tween(steps, Ranges(), 1, Ease::Linear);
    FAIL() << "no error";
  } catch (const TooManySteps& e) {
    const std::vector<Key> keys = KeysOf(steps);
    EXPECT_EQ(e.Needed, TweenStepCount(keys, 1));
    // A longer interval cannot need more steps, so fitting at Fits and not at Fits - 1 shows that
    // it is the smallest that works.
    EXPECT_LE(TweenStepCount(keys, e.Fits), 10000);
    EXPECT_GT(TweenStepCount(keys, e.Fits - 1), 10000);
    EXPECT_NE(std::string(e.what()).find("--every " + std::to_string(e.Fits) + " fits"),
              std::string::npos);
    // Runs the tween with the suggested interval, which ties the count used for the error to the
    // number of steps really written.
    EXPECT_EQ(Tween(steps, Ranges(), e.Fits, Ease::Linear).size(),
              static_cast<size_t>(TweenStepCount(keys, e.Fits)));
  }
}

// The table's 10000 steps are the limit itself: a tween that fills it is written.
TEST(SequenceTween, ExactlyTheTablesStepsFit) {
  const std::vector<SequenceRecord> fits = {Step(0, 0, 0, 40, 30, 0, 0, 1),
                                            Step(9999, 1279, 0, 40, 30, 0, 0, 1)};
  // Frames 0 to 9999 at every 1 are 10000 steps with both keys counted.
  EXPECT_EQ(Tween(fits, Ranges(), 1, Ease::Linear).size(), 10000u);
  const std::vector<SequenceRecord> over = {Step(0, 0, 0, 40, 30, 0, 0, 1),
                                            Step(10000, 1279, 0, 40, 30, 0, 0, 1)};
  // One frame more makes 10001 steps. Together with the case above this pins the limit to the
  // exact step, so an off-by-one in the count fails one of the two.
  EXPECT_THROW(Tween(over, Ranges(), 1, Ease::Linear), TooManySteps);
}

// States the rule for a shift: what is followed at frame f afterwards is what was followed at f -
// by before. Comparing the followed settings leaves Shift free in how it treats steps that fall
// off either end.
TEST(SequenceShift, FollowingTheShiftedTableEqualsFollowingTheFileEarlier) {
  std::mt19937 random(31);
  // The amounts lie on both sides of zero and go past the int32 limits up to ShiftLimit itself,
  // which is still accepted. At the larger amounts whole tables leave the frame range.
  const int64_t shifts[] = {0,
                            5,
                            -5,
                            100,
                            -1000,
                            I32Max,
                            -int64_t{I32Max},
                            int64_t{I32Max} + 1,
                            -(int64_t{I32Max} + 1),
                            ShiftLimit,
                            -ShiftLimit};
  for (int round = 0; round < 60; ++round) {
    // Each third round draws frames from all of int32; the others stay within 200 of zero, where
    // small shifts push some steps across frame 0 and keep the rest.
    const bool wide = round % 3 == 0;
    const std::vector<SequenceRecord> steps =
        RandomSteps(random, 1 + round % 12, wide ? I32Min : -200, wide ? I32Max : 200);
    for (int64_t by : shifts) {
      size_t pastEnd = 0;
      const std::vector<SequenceRecord> out = Shift(steps, by, &pastEnd);
      for (int64_t f : FramesAround(steps, by)) {
        // The rule is tested only from frame 0 to the int32 maximum. A step followed before frame
        // 0 has moved to 0, so following at negative frames may differ by design.
        if (f < 0 || f > I32Max) continue;
        ASSERT_TRUE(Same(FollowedAt(out, f), FollowedAt(steps, f - by)))
            << "frame " << f << " by " << by;
      }
      // The kept steps stand in the file's order and none lies before frame 0.
      size_t from = 0;
      // Walks both tables at once to show that the output is a subsequence of the input: for each
      // kept step the index skips input steps until the settings match. Frames cannot be used for
      // the match, as the shift changed them.
      for (const SequenceRecord& s : out) {
        ASSERT_GE(s.Frame, 0);
        while (from < steps.size() && !SameSeven(steps[from], s)) ++from;
        // The increment uses up the matched step, so one input step cannot account for two in the
        // output.
        ASSERT_LT(from++, steps.size());
      }
      size_t expectedPastEnd = 0;
      // The sum is taken in int64, as by is int64. A step that would land above the int32 maximum
      // is counted as lost past the end; one that falls before 0 is not.
      for (const SequenceRecord& s : steps) expectedPastEnd += s.Frame + by > I32Max ? 1 : 0;
      ASSERT_EQ(pastEnd, expectedPastEnd);
    }
  }
  // The amount is checked even when the table is empty. The count of lost steps is an optional
  // argument and is left out here.
  EXPECT_THROW(Shift({}, ShiftLimit + 1), std::invalid_argument);
}

TEST(SequenceShift, KeepsTheFollowedStepAtZeroAndTheTableOrder) {
  // Frames 30, 10, 20, 5 in table order, moved by -15: frame 10 falls before 0 and is
  // dropped; at frame 15 of the file the step at 5 is followed (it stands last), so it
  // moves to 0; the others keep their order.
  const std::vector<SequenceRecord> steps = {
      Step(30, 1, 0, 40, 30, 0, 0, 0), Step(10, 2, 0, 40, 30, 0, 0, 0),
      Step(20, 3, 0, 40, 30, 0, 0, 0), Step(5, 4, 0, 40, 30, 0, 0, 0)};
  // In this table the last row starts first and so hides the others once it begins, both before
  // and after the shift. The steps that land on 15 and 5 are kept all the same: Shift drops what
  // falls before frame 0, not what is hidden.
  const std::vector<SequenceRecord> out = Shift(steps, -15);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].Frame, 15);
  EXPECT_EQ(out[0].StartX, 1);
  EXPECT_EQ(out[1].Frame, 5);
  EXPECT_EQ(out[1].StartX, 3);
  // 5 - 15 is -10, which is raised to 0 because this step was the one followed at the file's frame
  // 15.
  EXPECT_EQ(out[2].Frame, 0);
  EXPECT_EQ(out[2].StartX, 4);
}

// Each line gets the ending, the last one too. Cases that need an unfinished last line, or bytes
// after a Ctrl-Z, append them to the result themselves.
std::string Lines(std::initializer_list<const char*> lines, const char* end = "\r\n") {
  std::string text;
  for (const char* line : lines) text += std::string(line) + end;
  return text;
}

std::vector<std::string> Texts(const CheckResult& r) {
  std::vector<std::string> texts;
  for (const CheckFinding& f : r.Findings) texts.push_back(f.Text);
  return texts;
}

// The first list holds the labels as the window would show them, the second the option names, both
// in the order of the settings. Made-up labels make it plain in the expected texts which list a
// word comes from, as in "L0" (--start-x).
const ControlNames Names = {
    {"L0", "L1", "L2", "L3", "L4", "L5", "S"},
    {"start-x", "start-y", "width", "height", "apex-x", "apex-y", "spherical"}};

// The expected texts fix how numbers are read. 99999999999 less 23 times 4294967296 leaves
// 1215752191, the wrapped frame. In -0.5 the point ends the number, so 0 and 5 are read, and the
// extra number pushes the 5 into the place of the checkbox.
TEST(SequenceCheck, FindsSkippedLinesValuesOutOfRangeAndStepsNeverFollowed) {
  // Inputs with NUL bytes are built with an explicit length, which must be changed along with the
  // text, since a plain literal would end at the first NUL. Some literals are split in two because
  // a digit right after \0 or a hex escape would be read as part of the escape.
  const struct {
    const char* Name;
    std::string File;
    std::vector<std::string> Expected;
  } cases[] = {
      {"clean, blank lines and a last line without a break",
       Lines({"0, 0, 0, 200, 120, 0, 0, 1", "", "   ", "5, 1, 1, 40, 30, -90, 90, 0"}) +
           "9 1 1 40 30 0 0 1",
       {}},
      {"too few numbers, none, and text around eight",
       Lines({"1 2 3 4 5 6 7", "# keys", "frame 0: 0 0 200 120 0 0 1 and more", "-"}),
       {"line 1: skipped: 7 numbers, a step needs 8", "line 2: skipped: no number, a step needs 8",
        "line 4: skipped: no number, a step needs 8"}},
      {"values outside the ranges",
       Lines({"0, 1280, -1, 39, 251, 91, -91, 0", "1, 1279, 719, 600, 250, 90, -90, 0"}),
       {"line 1: step 1 (frame 0): \"L0\" (--start-x) 1280 is outside the trackbar's range 0 to "
        "1279",
        "line 1: step 1 (frame 0): \"L1\" (--start-y) -1 is outside the trackbar's range 0 to 719",
        "line 1: step 1 (frame 0): \"L2\" (--width) 39 is outside the trackbar's range 40 to 600",
        "line 1: step 1 (frame 0): \"L3\" (--height) 251 is outside the trackbar's range 30 to 250",
        "line 1: step 1 (frame 0): \"L4\" (--apex-x) 91 is outside the trackbar's range -90 to 90",
        "line 1: step 1 (frame 0): \"L5\" (--apex-y) -91 is outside the trackbar's range -90 to "
        "90"}},
      {"frames 10, 30, 20 and a repeat of 20",
       Lines({"10,0,0,40,30,0,0,0", "30,0,0,40,30,0,0,0", "20,0,0,40,30,0,0,0",
              "20,0,0,40,30,0,0,0"}),
       {"line 2: step 2 (frame 30) is never followed: step 3 (frame 20) on line 3 stands later and "
        "starts at or before it",
        "line 3: step 3 (frame 20) is never followed: step 4 (frame 20) on line 4 stands later and "
        "starts at or before it"}},
      {"a Ctrl-Z ends what the module reads",
       Lines({"0,0,0,40,30,0,0,0"}) + "\x1a" + Lines({"5,0,0,40,30,0,0,0", "", "6"}),
       {"line 2: the module stops reading at a Ctrl-Z byte (0x1A); what follows is not read (2 "
        "lines)"}},
      {"a NUL ends the line for the parser",
       std::string("0,0,0,40,30,0,0\0,1\r\n\0 1,0,0,40,30,0,0,0\n", 40),
       {"line 1: skipped: 7 numbers, a step needs 8; a NUL byte ends what the module reads of the "
        "line; no step is read",
        "line 2: skipped: no number, a step needs 8; a NUL byte ends what the module reads of the "
        "line"}},
      {"a NUL just before the line end hides nothing",
       std::string("0,0,0,40,30,0,0,0\0\r\n1,0,0,40,30,0,0,0\0\n", 39),
       {}},
      {"a byte-order mark is no part of the first word",
       "\xEF\xBB\xBF" + Lines({"0,0,0,40,30,0,0,0",
                               "\xEF\xBB\xBF"
                               "1,0,0,40,30,0,0,0"}),
       {"line 2: \"\xEF\xBB\xBF"
        "1\" is read as 1; the module reads frame 1, start-x 0, "
        "start-y 0, width 40, height 30, apex-x 0, apex-y 0, spherical 0 (off)"}},
      {"a byte-order mark before a word",
       "\xEF\xBB\xBF" + Lines({"x0,0,0,40,30,0,0,0"}),
       {"line 1: \"x0\" is read as 0; the module reads frame 0, start-x 0, start-y 0, width 40, "
        "height 30, apex-x 0, apex-y 0, spherical 0 (off)"}},
      {"UTF-16 text is one finding, not one a line",
       std::string("\xFF\xFE"
                   "0\0,\0"
                   "1\0\r\0\n\0"
                   "2\0\r\0\n\0",
                   18),
       {"line 1: the file is UTF-16 text, which the module does not read (it reads bytes, and "
        "the NUL beside each character ends every line, so no step is read); save it as UTF-8 "
        "or ANSI text, or convert it: iconv -f UTF-16 -t UTF-8"}},
      {"a ninth number that is no plain integer",
       Lines({"0 0 0 200 120 0 0 1 2x"}),
       {"line 1: \"2x\" is read as 2 (past the eighth number); 9 numbers: the module reads the "
        "first 8, not 2; the module reads frame 0, start-x 0, start-y 0, width 200, height 120, "
        "apex-x 0, apex-y 0, spherical 1 (on)"}},
      {"a non-integer: the checkbox reads the 5 of -0.5",
       Lines({"0,100,100,200,120,0,-0.5,0"}),
       {"line 1: \"-0.5\" is not an integer; it is read as 0 and 5 (every byte but a digit ends a "
        "number); 9 numbers: the module reads the first 8, not 0; \"S\" (--spherical) is 5, which "
        "the module takes for on (it takes any value but 0 for on); the module reads frame 0, "
        "start-x 100, start-y 100, width 200, height 120, apex-x 0, apex-y 0, spherical 5 (on)"}},
      {"numbers split or ended by letters and points, with too few numbers then",
       Lines({"0 0 0 200 120 10a5 0", "3 0 0 200 120 0 0 1.", "4px 0 0 200 120 0 0 1"}),
       {"line 1: \"10a5\" is read as 10 and 5 (every byte but a digit ends a number); the module "
        "reads frame 0, start-x 0, start-y 0, width 200, height 120, apex-x 10, apex-y 5, "
        "spherical 0 (off)",
        "line 2: \"1.\" is read as 1; the module reads frame 3, start-x 0, start-y 0, width 200, "
        "height 120, apex-x 0, apex-y 0, spherical 1 (on)",
        "line 3: \"4px\" is read as 4; the module reads frame 4, start-x 0, start-y 0, width 200, "
        "height 120, apex-x 0, apex-y 0, spherical 1 (on)"}},
      {"a frame that wraps at 32 bits, and the largest that does not",
       Lines({"99999999999, 0, 0, 200, 120, 0, 0, 1", "2147483647 0 0 200 120 0 0 0",
              "-2147483648 0 0 200 120 0 0 0"}),
       {"line 1: 99999999999 is read as 1215752191 (numbers wrap at 32 bits); the module reads "
        "frame 1215752191, start-x 0, start-y 0, width 200, height 120, apex-x 0, apex-y 0, "
        "spherical 1 (on)",
        "line 1: step 1 (frame 1215752191) is never followed: step 3 (frame -2147483648) on line "
        "3 stands later and starts at or before it",
        "line 2: step 2 (frame 2147483647) is never followed: step 3 (frame -2147483648) on line 3 "
        "stands later and starts at or before it"}},
      {"a minus sign that waits for the next number",
       Lines({"0, 0, 0, 200, 120, 0, 0 -, 1"}),
       {"line 1: 1 is read as -1 (a \"-\" before it on the line makes it negative); \"S\" "
        "(--spherical) is -1, which the module takes for on (it takes any value but 0 for on); "
        "the module reads frame 0, start-x 0, start-y 0, width 200, height 120, apex-x 0, apex-y "
        "0, spherical -1 (on)"}},
      {"more than eight numbers, and spherical 7",
       Lines({"0 0 0 200 120 0 0 1 9 10 11 12", "1 0 0 200 120 0 0 7"}),
       {"line 1: 12 numbers: the module reads the first 8, not 9, 10, 11 and more; the module "
        "reads frame 0, start-x 0, start-y 0, width 200, height 120, apex-x 0, apex-y 0, "
        "spherical 1 (on)",
        "line 2: \"S\" (--spherical) is 7, which the module takes for on (it takes any value but "
        "0 for on); the module reads frame 1, start-x 0, start-y 0, width 200, height 120, apex-x "
        "0, apex-y 0, spherical 7 (on)"}},
      {"CR-only line ends join three steps into one",
       "0 0 0 200 120 0 0 1\r5 0 0 200 120 0 0 0\r9 0 0 200 120 0 0 1\r",
       {"line 1: 2 CRs without LF do not end a line for the module, which reads 3 lines as one; "
        "24 numbers: the module reads the first 8, not 5, 0, 0 and more; the module reads frame "
        "0, start-x 0, start-y 0, width 200, height 120, apex-x 0, apex-y 0, spherical 1 (on)"}},
  };
  for (const auto& c : cases) {
    const CheckResult r = CheckSequence(c.File, Ranges(), Names);
    // The whole list is compared, so order, wording and the absence of further findings all count.
    // An empty list demands that the checker says nothing.
    EXPECT_EQ(Texts(r), c.Expected) << c.Name;
  }
}

TEST(SequenceCheck, LongLinesComeInPartsAndTheTableStopsAt10000) {
  // 600 bytes: the module reads 511, then the rest with the line break; the 12345 that
  // stands across the boundary becomes 123 and 45.
  const std::string eight = "1 0 0 40 30 0 0 1";
  // The 17 bytes of the eight numbers, 491 spaces and 123 fill the first 511 bytes exactly, so
  // that the next read starts with 45. The padding is computed from the length of the first part,
  // so that part can be changed without moving the cut.
  std::string longLine = eight + std::string(511 - eight.size() - 3, ' ') + "123" + "45 6\n";
  const CheckResult parts = CheckSequence(longLine, Ranges(), Names);
  // The first part holds its eight numbers and makes a step; the second holds only 45 and 6 and
  // makes none.
  ASSERT_EQ(parts.Steps.size(), 1u);
  const std::vector<std::string> partTexts = {
      "line 1 (part 1 of 2; the module reads at most 511 bytes at a time): 9 numbers: "
      "the module reads the first 8, not 123; the module reads frame 1, start-x 0, "
      "start-y 0, width 40, height 30, apex-x 0, apex-y 0, spherical 1 (on)",
      "line 1 (part 2 of 2; the module reads at most 511 bytes at a time): skipped: 2 "
      "numbers, a step needs 8; a number cut at the part's start is read as two "
      "numbers; no step is read"};
  EXPECT_EQ(Texts(parts), partTexts);
  std::string full;
  // Three rows more than the table takes. The blank line added in the call below is not counted
  // among the unread lines, so the finding says 3 and not 4.
  for (int i = 0; i < 10003; ++i) full += std::to_string(i) + ",0,0,40,30,0,0,0\n";
  const CheckResult capped = CheckSequence(full + "\n", Ranges(), Names);
  EXPECT_EQ(capped.Steps.size(), 10000u);
  const std::vector<std::string> cappedTexts = {
      "line 10001: not read: the module's table is full at 10000 steps; 3 lines from here on "
      "are not read"};
  EXPECT_EQ(Texts(capped), cappedTexts);
  // A Ctrl-Z after the full table stops nothing the module would read.
  EXPECT_EQ(Texts(CheckSequence(full + "\x1a" + "5\n", Ranges(), Names)), cappedTexts);
}

// Unlike the checker, which has a finding for each line, these warnings sum up each kind in one
// text with a count and its first place. The first case shows what is left out: a skipped line,
// and blank lines after a Ctrl-Z.
TEST(SequenceCheck, WarnsInOneLineForEachKindOfWhatTheModuleDoesNotRead) {
  std::string full;
  for (int i = 0; i < 10000; ++i) full += std::to_string(i) + ",0,0,40,30,0,0,0\r\n";
  const struct {
    const char* Name;
    std::string File;
    std::vector<std::string> Expected;
  } cases[] = {
      {"nothing unread", Lines({"0,0,0,40,30,0,0,0", "junk"}) + "\x1a" + Lines({"", " "}), {}},
      {"one line after the 10000th step",
       full + "\r\n" + Lines({"5 0 0 40 30 0 0 0"}),
       {"1 line after the 10000th step is not read (the module's table is full), the first on "
        "line 10002"}},
      {"a Ctrl-Z, and values out of range",
       Lines({"0,0,0,40,30,0,0,0", "3,2000,0,39,30,0,0,0", "4,0,0,700,30,0,0,0"}) + "x\x1a" +
           Lines({"5,0,0,40,30,0,0,0", "", "6"}),
       {"2 lines are not read after the Ctrl-Z byte (0x1A) on line 4, which ends a file read in "
        "text mode",
        "3 values outside the trackbar ranges, the first on line 2 (step 2, frame 3: start-x "
        "2000, range 0 to 1279)"}},
      {"1 value out of range",
       Lines({"7,0,0,40,30,0,-91,0"}),
       {"1 value outside the trackbar ranges, the first on line 1 (step 1, frame 7: apex-y -91, "
        "range -90 to 90)"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UnreadWarnings(ReadAsModule(c.File), Ranges(), Names), c.Expected) << c.Name;
  }
  // The table full and the Ctrl-Z after it, both.
  const std::vector<std::string> both =
      UnreadWarnings(ReadAsModule(full + "1,0,0,40,30,0,0,0\n\x1a" + "2\n3\n"), Ranges(), Names);
  // Here the Ctrl-Z is reported although the table was full before it, where the checker gives
  // only the finding for the full table. The size is asserted first because both entries are
  // indexed below.
  ASSERT_EQ(both.size(), 2u);
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix
  // and leaves the rest of the wording to the cases above.
  EXPECT_EQ(both[0].rfind("1 line after the 10000th step", 0), 0u) << both[0];
  EXPECT_EQ(both[1].rfind("2 lines are not read after the Ctrl-Z byte (0x1A) on line 10002", 0), 0u)
      << both[1];
}

// The checker's reading of a file, line by line, against the module's own load.
TEST(SequenceCheck, ReadsEveryFileAsTheModuleLoadsIt) {
  const std::string path = testing::TempDir() + "check-differential.csv";
  Session session(host::LoadModule());
  std::mt19937 random(7);
  // The bytes that matter to the parser: separators, signs, both line-end characters, Ctrl-Z,
  // bytes above 127, a letter and NUL. The NUL is written out, and the draw below uses the size
  // less one to leave out only the literal's own terminator.
  const char alphabet[] = "0123456789-, \t\r\n\x1a\xff\x81x\0";
  for (int round = 0; round < 120; ++round) {
    std::string bytes;
    // Each tenth round may run to about 2000 bytes, so that lines longer than one read of 511
    // bytes can occur; the others stay below 340.
    const int length = 40 + static_cast<int>(random() % (round % 10 == 0 ? 2000 : 300));
    for (int i = 0; i < length; ++i) {
      // Two bytes in three are digits, which makes numbers that wrap at 32 bits common.
      bytes.push_back(random() % 3 == 0 ? alphabet[random() % (sizeof alphabet - 1)]
                                        : static_cast<char>('0' + random() % 10));
      // Extra separators break up the long runs of digits; without them few lines would reach the
      // eight numbers that make a step, and both readers would mostly agree on empty tables.
      if (random() % 9 == 0) bytes += ", ";
    }
    // Adds lines with eight numbers to each fourth file, one of them with loose minus signs. The
    // first joins whatever unfinished line the random bytes left, so it may gain numbers in front.
    if (round % 4 == 0) bytes += Lines({"1,2,3,4,5,6,7,8", "-5 3 1 2 -- 4 5 6 7"});
    // Binary mode keeps the bytes as they are, so that the module's load and the checker, which
    // gets the string from memory, see the same input.
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    const std::vector<SequenceRecord> module = ReadSequenceThroughModule(session, path);
    const CheckResult r = CheckSequence(bytes, Ranges(), Names);
    // Equal sizes have to be established first, as the loop indexes both tables by the module's
    // length.
    ASSERT_EQ(r.Steps.size(), module.size()) << "round " << round;
    for (size_t i = 0; i < module.size(); ++i) {
      ASSERT_EQ(std::memcmp(&r.Steps[i], &module[i], sizeof module[i]), 0) << round << " " << i;
    }
  }
  std::remove(path.c_str());
}

// The steps are taken by value and moved in, so a caller can pass a temporary without a copy. The
// title stays at its default; tests that need one set it on the result.
PlotRequest Request(std::vector<SequenceRecord> steps, int64_t from, int64_t to) {
  PlotRequest q;
  q.Steps = std::move(steps);
  q.Ranges = Ranges();
  // The loop runs to TrackCount inclusive, because the checkbox has a label of its own after those
  // of the trackbars.
  for (int i = 0; i <= TrackCount; ++i) q.Labels[i] = "L" + std::to_string(i);
  q.From = from;
  q.To = to;
  return q;
}

// The rows of a column inside a track that hold the track's line colour.
std::vector<int32_t> LineRows(const Picture& p, int track, int32_t x) {
  // The rows come out from top to bottom, so front() is the highest point of the line, and a
  // smaller row means a larger value. Only the exact colour counts; a pixel blended with its
  // surroundings does not.
  std::vector<int32_t> rows;
  const Rgb c = TrackColour(track);
  for (int32_t y = PlotLayout::TrackTop(track); y < PlotLayout::TrackBottom(track); ++y) {
    // Pixels are stored row by row with three bytes each. The cast makes the whole offset a size_t
    // calculation, so it does not overflow int32 in a large picture.
    const uint8_t* px = &p.Pixels[(static_cast<size_t>(y) * p.Width + x) * 3];
    if (px[0] == c.R && px[1] == c.G && px[2] == c.B) rows.push_back(y);
  }
  return rows;
}

TEST(SequencePlot, TracksStepWhereTheFollowedSettingsChange) {
  // Width 100 from frame 0, 500 from frame 50; start X changes nowhere.
  const PlotRequest q =
      Request({Step(0, 300, 0, 100, 30, 0, 0, 1), Step(50, 300, 0, 500, 30, 0, 0, 0)}, 0, 99);
  const Picture p = PlotPicture(q);
  EXPECT_EQ(p.Width, 1280);
  EXPECT_EQ(p.Height, PlotLayout::Height);
  // This layout has to get the same frame range as the request, since the position of a frame
  // depends on it; otherwise the columns probed would belong to other frames.
  PlotLayout at;
  at.From = 0;
  at.To = 99;
  // Aims at the middle of the frame, half a frame's width right of its start, to stay clear of the
  // vertical strokes and markers at the steps.
  auto column = [&](int64_t frame) {
    return static_cast<int32_t>(at.X(frame) + 0.5 * (at.X(1) - at.X(0)));
  };
  const int width = 2;
  const std::vector<int32_t> before = LineRows(p, width, column(25));
  const std::vector<int32_t> after = LineRows(p, width, column(75));
  ASSERT_FALSE(before.empty());
  ASSERT_FALSE(after.empty());
  // Frames 10 and 25 lie in the same run, so the line has to stand at the same height in both.
  EXPECT_EQ(LineRows(p, width, column(10)), before);
  EXPECT_LT(after.front(), before.front());  // a larger width stands higher
  // Start X is 300 in both steps, so the change of width at frame 50 must leave its track alone.
  EXPECT_EQ(LineRows(p, 0, column(25)), LineRows(p, 0, column(75)));
  // Spherical: filled while on, empty once off.
  EXPECT_FALSE(LineRows(p, TrackCount, column(25)).empty());
  EXPECT_TRUE(LineRows(p, TrackCount, column(75)).empty());
  // Before the first step no line is drawn: the live values apply there.
  const Picture late = PlotPicture(Request({Step(50, 300, 0, 500, 30, 0, 0, 1)}, 0, 99));
  // The first step is at 50, so the column of frame 25 has no followed step and must hold no line
  // colour at all, while that of frame 75 does.
  EXPECT_TRUE(LineRows(late, width, column(25)).empty());
  EXPECT_FALSE(LineRows(late, width, column(75)).empty());
}

// The middle of a frame's column.
int32_t Column(int64_t from, int64_t to, int64_t frame) {
  // Takes the frame's own width from its two edges, so it works for views that do not start at 0.
  PlotLayout at;
  at.From = from;
  at.To = to;
  return static_cast<int32_t>(at.X(frame) + 0.5 * (at.X(frame + 1) - at.X(frame)));
}

TEST(SequencePlot, EachTrackIsScaledToItsValuesOrWithFullRangeToTheTrackbar) {
  // Start X from 100 to 140: a few pixels of the range 0 to 1279, most of the track
  // scaled to the values.
  PlotRequest q =
      Request({Step(0, 100, 0, 200, 120, 0, 0, 1), Step(50, 140, 0, 200, 120, 0, 0, 1)}, 0, 99);
  // The lambda holds the request by reference, so switching FullRange below changes what the next
  // call draws. The result is positive when the line goes up, as rows count downwards.
  const auto rise = [&] {
    const Picture p = PlotPicture(q);
    const std::vector<int32_t> before = LineRows(p, 0, Column(0, 99, 25));
    const std::vector<int32_t> after = LineRows(p, 0, Column(0, 99, 75));
    EXPECT_FALSE(before.empty() || after.empty());
    // Missing rows are reported by the check above and give a rise of 0 here, because front() on
    // an empty vector is undefined.
    return before.empty() || after.empty() ? 0 : before.front() - after.front();
  };
  EXPECT_GE(rise(), 50);
  q.FullRange = true;
  const int full = rise();
  // On the full range the step of 40 is about 3% of 1279, a few pixels at most, but it must not
  // vanish altogether.
  EXPECT_GE(full, 1);
  EXPECT_LE(full, 3);
  // The scales: nice steps around the values, at most four intervals, the trackbar's
  // ends with --full-range; a constant value gets room around it.
  q.FullRange = false;
  const PlotScale startX = ScaleOf(q, 0);
  EXPECT_LE(startX.Low, 100);
  EXPECT_GE(startX.High, 140);
  // At most four intervals, and by the next check a whole number of them, so that both ends of the
  // scale fall on a tick.
  EXPECT_LE((startX.High - startX.Low) / startX.Step, 4);
  EXPECT_EQ((startX.High - startX.Low) % startX.Step, 0);
  EXPECT_LT(startX.High - startX.Low, 100);
  const PlotScale width = ScaleOf(q, 2);
  // Width is 200 in both steps. The strict comparisons demand room on either side, which keeps the
  // scale from having a height of zero and the line from lying on an edge.
  EXPECT_LT(width.Low, 200);
  EXPECT_GT(width.High, 200);
  q.FullRange = true;
  for (int t = 0; t < TrackCount; ++t) {
    const PlotScale s = ScaleOf(q, t);
    EXPECT_EQ(s.Low, Ranges().Min[t]) << t;
    EXPECT_EQ(s.High, Ranges().Max[t]) << t;
  }
}

TEST(SequencePlot, EveryValueAxisHasAFewLabelledTicks) {
  for (bool full : {false, true}) {
    PlotRequest q = Request(
        {Step(0, 100, 0, 200, 120, 0, 0, 1), Step(9, 140, 700, 210, 120, -90, 90, 0)}, 0, 20);
    q.FullRange = full;
    const std::vector<PlotText> texts = PlotTexts(q);
    for (int t = 0; t < TrackCount; ++t) {
      std::vector<std::pair<int32_t, long long>> ticks;  // top and value
      for (const PlotText& text : texts) {
        // Tick words must be plain integers, since stoll throws on text without a number. Labels
        // of values along the line have the same track but no tick mark and are passed over.
        if (text.Track == t && text.Tick) ticks.emplace_back(text.Y0, std::stoll(text.Words));
      }
      // Three to five ticks correspond to two to four intervals. The lower bound also catches an
      // axis without any labels, which would pass the order check below unseen.
      ASSERT_GE(ticks.size(), 3u) << "track " << t << (full ? " full range" : "");
      ASSERT_LE(ticks.size(), 5u) << "track " << t;
      // Sorting by the top edge puts the highest tick first, so the values must then fall
      // strictly, which also rules out two ticks with the same number.
      std::sort(ticks.begin(), ticks.end());
      for (size_t i = 1; i < ticks.size(); ++i) {
        EXPECT_LT(ticks[i].second, ticks[i - 1].second) << "track " << t;  // lower is less
      }
    }
  }
}

TEST(SequencePlot, NoTwoTextsMeet) {
  // The changes are arranged to stay within the trackbar ranges, for example start X ends at 39 *
  // 31 = 1209, so each track has a new value to label on each frame.
  std::vector<SequenceRecord> close;  // a value change on every frame
  for (int32_t f = 0; f < 40; ++f)
    close.push_back(Step(f, f * 31, 700 - f, 40 + f, 250 - f, f - 20, 20 - f, f % 2));
  std::vector<SequenceRecord> dense;
  for (int32_t f = 0; f < 10000; ++f) dense.push_back(Step(f, f % 1280, 0, 200, 120, 0, 0, f % 2));
  const struct {
    const char* Name;
    std::vector<SequenceRecord> Steps;
    int64_t From, To;
  } cases[] = {
      {"close steps", close, 0, 44},
      {"close steps, wide view", close, -5, 400},
      {"dense", dense, 0, 10999},
      {"largest frames",
       {Step(I32Max - 50, 5, 5, 100, 100, 5, 5, 1), Step(I32Max, 6, 6, 101, 101, 6, 6, 0)},
       I32Max - 60,
       I32Max},
      {"smallest frames",
       {Step(I32Min, -2000000000, 5, 100, 100, 5, 5, 1),
        Step(I32Min + 3, 2000000000, 6, 101, 101, 6, 6, 0)},
       I32Min,
       I32Min + 9},
      {"the whole int32 span",
       {Step(I32Min, 0, 0, 40, 30, 0, 0, 1), Step(0, 1, 1, 41, 31, 1, 1, 0),
        Step(I32Max, 2, 2, 42, 32, 2, 2, 1)},
       I32Min,
       I32Max},
      {"live values first",
       {Step(3, 0, 0, 40, 30, 0, 0, 1), Step(4, 1279, 0, 40, 30, 0, 0, 1)},
       0,
       10},
  };
  for (const auto& c : cases) {
    PlotRequest q = Request(c.Steps, c.From, c.To);
    // A title is set so that its box takes part in the comparison as well.
    q.Title = "name";
    const std::vector<PlotText> texts = PlotTexts(q);
    size_t values = 0;
    for (size_t i = 0; i < texts.size(); ++i) {
      // Counts the labels that name a value in a track, leaving out ticks and texts outside the
      // tracks. A plot that dropped all of them would have no collisions, and the check after the
      // loops keeps that from passing.
      values += texts[i].Track >= 0 && !texts[i].Tick ? 1 : 0;
      for (size_t j = i + 1; j < texts.size(); ++j) {
        const PlotText& a = texts[i];
        const PlotText& b = texts[j];
        // Two boxes overlap only if they do so in both directions. The comparisons are strict, so
        // a box that ends at 50 and one that begins at 50 touch without meeting.
        const bool meet = a.X0 < b.X1 && b.X0 < a.X1 && a.Y0 < b.Y1 && b.Y0 < a.Y1;
        EXPECT_FALSE(meet) << c.Name << ": \"" << a.Words << "\" and \"" << b.Words << "\"";
      }
    }
    EXPECT_GT(values, 0u) << c.Name;
  }
}

// The rows of a track's column that hold a colour.
int32_t RowsOf(const Picture& p, int track, int32_t x, Rgb c) {
  // Counts the rows of any given colour, which lets the tests below look for marker ink as well as
  // for the line.
  int32_t rows = 0;
  for (int32_t y = PlotLayout::TrackTop(track); y < PlotLayout::TrackBottom(track); ++y) {
    const uint8_t* px = &p.Pixels[(static_cast<size_t>(y) * p.Width + x) * 3];
    rows += px[0] == c.R && px[1] == c.G && px[2] == c.B ? 1 : 0;
  }
  return rows;
}

TEST(SequencePlot, SphericalShowsTheShareOfFramesThatHaveItOnAtAnyDensity) {
  // The rows a fully lit checkbox column fills. The 5 repeats the padding used by the plot and has
  // to be changed together with it.
  const int32_t full = PlotLayout::TrackBottom(TrackCount) - PlotLayout::TrackTop(TrackCount) -
                       2 * 5;  // less the pad at both edges
  const struct {
    const char* Name;
    int Period;  // frames of one on-off cycle
    int On;      // of which on
    double Share;
  } cases[] = {
      {"alternating", 2, 1, 0.5}, {"always on", 2, 2, 1.0}, {"one frame in four", 4, 1, 0.25}};
  for (const auto& c : cases) {
    std::vector<SequenceRecord> steps;
    for (int32_t f = 0; f < 10000; ++f) {
      // The first On frames of each period are on: with a period of 4 and 1 on, these are frames
      // 0, 4, 8 and so on.
      steps.push_back(Step(f, 100, 0, 200, 120, 0, 0, f % c.Period < c.On ? 1 : 0));
    }
    const Picture p = PlotPicture(Request(steps, 0, 9999));
    // 10000 frames on fewer than 1280 columns put several frames in each one, so a column has to
    // show a share and not a single state.
    for (int32_t x = PlotLayout::Left; x < PlotLayout::Right; ++x) {
      const int32_t rows = RowsOf(p, TrackCount, x, TrackColour(TrackCount));
      // The tolerance of a tenth of the height and one row is needed because a column need not
      // cover whole on-off cycles, so its own share can differ a little from the overall one.
      ASSERT_NEAR(rows, c.Share * full, 0.1 * full + 1) << c.Name << " column " << x;
    }
  }
}

TEST(SequencePlot, MarkersNeverHideTheLineAndDenseStepsLeaveNoBand) {
  // Sparse: a marker at each step, with the line still drawn through it.
  const PlotRequest sparse =
      Request({Step(0, 300, 0, 100, 30, 0, 0, 1), Step(50, 300, 0, 500, 30, 0, 0, 0)}, 0, 99);
  const Picture p = PlotPicture(sparse);
  PlotLayout at;
  at.From = 0;
  at.To = 99;
  // Probes the left edge of frame 50 and not its middle, since the marker stands where the step
  // begins.
  const int32_t marker = static_cast<int32_t>(at.X(50));
  // The colour of the markers, written out here. If the plot's ink changed and this did not, the
  // dense checks below would pass without testing anything; the sparse check just after guards
  // against that.
  const Rgb ink{30, 30, 36};
  EXPECT_GT(RowsOf(p, 2, marker, ink), 0);
  EXPECT_GE(RowsOf(p, 2, marker, TrackColour(2)), 2);
  // Dense: steps alternating between two widths on every frame; no marker ink inside
  // any track, and the line in every column.
  std::vector<SequenceRecord> steps;
  for (int32_t f = 0; f < 10000; ++f)
    steps.push_back(Step(f, 300, 0, f % 2 ? 100 : 500, 30, 0, 0, 1));
  // At 200 steps a frame is several columns wide, at 2000 each column touches at least two frames,
  // and 10000 fills the table.
  for (const int32_t count : {200, 2000, 10000}) {
    const Picture dense =
        PlotPicture(Request({steps.begin(), steps.begin() + count}, 0, count - 1));
    for (int32_t x = PlotLayout::Left; x < PlotLayout::Right; ++x) {
      for (int t = 0; t < PlotLayout::Tracks; ++t) {
        ASSERT_EQ(RowsOf(dense, t, x, ink), 0) << count << " steps, track " << t << " column " << x;
      }
      // The line in every column; once a column holds both widths, their whole spread.
      ASSERT_GE(RowsOf(dense, 2, x, TrackColour(2)), count >= 2000 ? 50 : 2) << count << " " << x;
    }
  }
}

TEST(SequencePlot, SvgTextIsValidUtf8WhateverTheBytes) {
  // Each byte that is not part of a valid character becomes one U+FFFD, written EF BF BD, so the
  // three bytes of a surrogate give three of them. Control characters that XML does not allow are
  // dropped, while the tab stays.
  const struct {
    std::string In, Out;
  } cases[] = {
      {"plain & <tag> \"q\"", "plain &amp; &lt;tag&gt; &quot;q&quot;"},
      {"横幅", "横幅"},
      {"\xff\xfe.csv", "\xEF\xBF\xBD\xEF\xBF\xBD.csv"},
      {"\x89\xa1", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // a Shift JIS pair
      {"\xe6\xa8", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // a UTF-8 character cut short
      {"\xed\xa0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"\xc0\xaf", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // an overlong slash
      {"\xef\xbf\xbe", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // U+FFFE, not a character
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},                  // U+1F600
      {"a\x01\x1b\tb", "a\tb"},
  };
  for (const auto& c : cases) EXPECT_EQ(SvgText(c.In), c.Out) << c.In;
}

TEST(SequencePlot, SvgHasTheSizeTheLabelsAndALineForEachRun) {
  PlotRequest q =
      Request({Step(0, 300, 0, 100, 30, 0, 0, 1), Step(50, 300, 0, 500, 30, 0, 0, 0)}, 0, 99);
  // Mixes wide characters with markup characters, so the label shows both that UTF-8 passes
  // through unchanged and that the escaping reaches the written file.
  q.Labels[2] = "横幅 & <w>";
  const std::string svg = PlotSvg(q);
  EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
  EXPECT_NE(svg.find("width=\"1280\" height=\"" + std::to_string(PlotLayout::Height) + "\""),
            std::string::npos);
  EXPECT_NE(svg.find(">横幅 &amp; &lt;w&gt;</text>"), std::string::npos);
  // The closing tag and its line break are 7 bytes, so nothing may follow them and the output
  // cannot have been cut short.
  EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
}

}  // namespace
}  // namespace tools
