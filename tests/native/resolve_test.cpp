// Which values drive a frame: the live trackbars, or the record that stands last in
// table order among those at or before the frame the host reports.
#include <climits>

#include "plugin/WorkingMemory.h"
#include "render/Render.h"
#include "tests/support/Fixture.h"

namespace {

// Stands in the expected-record column where a table index would, so it must not be a valid index.
constexpr int32_t Live = -1;  // no record qualifies

// The frames run 10, 30, 20, out of order on purpose of the table-order rule. No field has the
// same value in two records or in the live settings, so a value taken from the wrong source shows.
const SequenceRecord First = {10, 1, 2, 41, 31, 11, -11, 0};
const SequenceRecord Second = {30, 3, 4, 43, 33, 13, -13, 7};
const SequenceRecord Third = {20, 5, 6, 45, 35, 15, -15, 1};

class Resolve : public support::ModuleTest {
 protected:
  void SetUp() override {
    support::ModuleTest::SetUp();
    // A fatal failure in the base SetUp returns only from there, so it is checked before editor is
    // used.
    if (HasFatalFailure()) return;
    const int32_t track[TrackCount] = {100, 200, 300, 150, 50, -50};
    for (int i = 0; i < TrackCount; ++i) editor->Track[i] = track[i];
    // Neither 0 nor 1, and unlike the Spherical of the three records, so the live value must come
    // through unchanged to match.
    editor->Check[CheckSpherical] = 9;
    editor->Check[CheckFollowSequence] = 1;
  }

  // Writes the table directly and keeps the given order, without sorting or dropping repeats.
  // Entries past the new count keep their old contents.
  void Store(std::initializer_list<SequenceRecord> records) {
    RecordCount = 0;
    for (const SequenceRecord& r : records) SequenceStorage[RecordCount++] = r;
  }

  EffectParams At(int32_t frame) {
    editor->CurrentFrame = frame;
    return ResolveEffectParams(&editor->Live, editor->Edit());
  }

  // A null record means the live trackbars and the Spherical check are expected. The index in a
  // failure message follows the arrays: 0 is StartX, 6 is Spherical.
  void ExpectFrom(const EffectParams& p, const SequenceRecord* r) {
    const int32_t* t = editor->Track;
    const int32_t want[7] = {r ? r->StartX : t[0],
                             r ? r->StartY : t[1],
                             r ? r->Width : t[2],
                             r ? r->Height : t[3],
                             r ? r->ApexX : t[4],
                             r ? r->ApexY : t[5],
                             r ? r->Spherical : editor->Check[CheckSpherical]};
    const int32_t got[7] = {p.StartX, p.StartY, p.Width, p.Height, p.ApexX, p.ApexY, p.Spherical};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(got[i], want[i]) << "field " << i;
  }
};

TEST_F(Resolve, LastQualifyingRecordInTableOrderWins) {
  Store({First, Second, Third});
  const SequenceRecord* table[] = {&First, &Second, &Third};
  // From frame 30 on both Second and Third qualify, and Third wins by standing later although its
  // frame, 20, is the lower one. Second therefore never wins in this table.
  const struct {
    int32_t Frame;
    int32_t Record;
  } cases[] = {{INT32_MIN, Live}, {-1, Live}, {0, Live}, {9, Live}, {10, 0},       {19, 0},
               {20, 2},           {29, 2},    {30, 2},   {31, 2},   {INT32_MAX, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Frame);
    editor->Calls.clear();
    ExpectFrom(At(c.Frame), c.Record == Live ? nullptr : table[c.Record]);
    // Fatal, since the next line reads Calls[0], which must exist.
    ASSERT_EQ(editor->CallNames(), std::vector<std::string>{"GetCurrentFrame"});
    EXPECT_EQ(editor->Calls[0].Args[0], reinterpret_cast<intptr_t>(editor->Edit()));
  }
}

TEST_F(Resolve, FrameComparisonIsSigned) {
  const SequenceRecord earliest = {INT32_MIN, 7, 7, 77, 37, 0, 0, 1};
  const SequenceRecord negative = {-5, 8, 8, 88, 38, 0, 0, 0};
  const SequenceRecord latest = {INT32_MAX, 9, 9, 99, 39, 0, 0, 1};
  Store({earliest, negative, latest});
  ExpectFrom(At(INT32_MIN), &earliest);
  ExpectFrom(At(-6), &earliest);
  ExpectFrom(At(-5), &negative);
  // With an unsigned comparison -5 and INT32_MIN would rank above this frame and no record would
  // qualify.
  ExpectFrom(At(INT32_MAX - 1), &negative);
  ExpectFrom(At(INT32_MAX), &latest);
}

TEST_F(Resolve, RecordsPastTheCountAreIgnored) {
  Store({First, Third});
  RecordCount = 1;  // Third stays in the storage, past the table (an undone step)
  // Frame 25 is past Third's 20, so Third would win if the count were not respected.
  ExpectFrom(At(25), &First);
  RecordCount = 0;
  ExpectFrom(At(25), nullptr);
}

TEST_F(Resolve, LiveValuesUnlessTheSequenceIsFollowed) {
  Store({First});
  editor->Check[CheckFollowSequence] = 0;
  // Drops the calls made so far, so that the check below sees only those of one resolve.
  editor->Calls.clear();
  ExpectFrom(At(50), nullptr);
  // The current frame is asked for even then.
  EXPECT_EQ(editor->CallNames(), std::vector<std::string>{"GetCurrentFrame"});
  editor->Check[CheckFollowSequence] = -3;  // any non-zero value ticks it
  ExpectFrom(At(50), &First);
}

}  // namespace
