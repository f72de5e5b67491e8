// The frame callback's gates, in the order the host sees them through its services:
// null arguments, editing or saving, a rectangle that starts outside the frame, and
// a second render while one is running.
#include <climits>

#include "tests/common/HostProbe.h"

namespace {

using Names = std::vector<std::string>;

class FrameGates : public probe::EditorTest {};

TEST_F(FrameGates, NullArgumentsReturnOneAndTouchNothing) {
  for (bool offered : {false, true}) {
    SCOPED_TRACE(offered);
    editor->OfferExtendedService(offered);
    host::Frame frame = probe::Flat(16, 4, 1000);
    FrameProcInfo info = editor->InfoFor(frame);
    editor->Calls.clear();
    EXPECT_EQ(table->Proc(nullptr, &info), 1);
    EXPECT_EQ(editor->Proc(nullptr), 1);
    EXPECT_TRUE(editor->Calls.empty());
    EXPECT_EQ(frame.At(0, 0).Y, 1000);
    // Nothing was left claimed: the next frame renders.
    EXPECT_EQ(editor->Proc(frame), 1);
    EXPECT_EQ(frame.At(0, 0).Y, 500);
  }
}

struct EditCase {
  int32_t Editing;
  int32_t Saving;
  bool Renders;
  Names Calls;
};

TEST_F(FrameGates, RendersWhileEditingOrElseSaving) {
  const EditCase cases[] = {
      {1, 0, true, {"IsEditing", "GetCurrentFrame"}},
      {1, 1, true, {"IsEditing", "GetCurrentFrame"}},
      {-7, 0, true, {"IsEditing", "GetCurrentFrame"}},
      {0, 1, true, {"IsEditing", "IsSaving", "GetCurrentFrame"}},
      {0, 2, true, {"IsEditing", "IsSaving", "GetCurrentFrame"}},
      {0, 0, false, {"IsEditing", "IsSaving"}},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "editing " << c.Editing << ", saving " << c.Saving);
    editor->Editing = c.Editing;
    editor->Saving = c.Saving;
    host::Frame frame = probe::Flat(16, 4, 1000);
    editor->Calls.clear();
    EXPECT_EQ(editor->Proc(frame), 1);
    EXPECT_EQ(editor->CallNames(), c.Calls);
    for (const host::ServiceCall& call : editor->Calls) {
      EXPECT_EQ(call.Args[0], probe::Address(editor->Edit())) << call.Name;
    }
    EXPECT_EQ(frame.At(0, 0).Y, c.Renders ? 500 : 1000);
  }
}

struct StartCase {
  int32_t StartX;
  int32_t StartY;
  bool Renders;
};

// The rectangle must start left of the right edge and above the bottom edge; there
// is no lower bound. The gate holds in both modes.
TEST_F(FrameGates, RectangleMustStartInsideTheFrame) {
  const StartCase cases[] = {
      {63, 0, true},   {64, 0, false}, {65, 0, false},  {INT32_MAX, 0, false},
      {0, 47, true},   {0, 48, false}, {0, 500, false}, {0, INT32_MAX, false},
      {64, 48, false}, {-30, 0, true}, {0, -20, true},  {-39, -29, true},
  };
  editor->Track[TrackWidth] = 40;
  editor->Track[TrackHeight] = 30;
  for (int32_t rangeCheck : {1, 0}) {
    editor->Check[CheckRangeCheck] = rangeCheck;
    for (const StartCase& c : cases) {
      SCOPED_TRACE(::testing::Message()
                   << "range check " << rangeCheck << ", start " << c.StartX << ", " << c.StartY);
      editor->Track[TrackStartX] = c.StartX;
      editor->Track[TrackStartY] = c.StartY;
      host::Frame frame = probe::Flat(64, 48, 1000);
      const host::Frame before = frame;
      EXPECT_EQ(editor->Proc(frame), 1);
      EXPECT_TRUE(host::GuardsIntact(frame));
      if (c.Renders) {
        EXPECT_NE(frame.At(c.StartX > 0 ? c.StartX : 0, c.StartY > 0 ? c.StartY : 0).Y, 1000);
      } else {
        EXPECT_TRUE(probe::SameStorage(frame, before));
      }
    }
  }
}

// A frame callback that the host makes from inside a conversion of the running one.
class NestedRender : public FrameGates {
 protected:
  void SetUp() override {
    FrameGates::SetUp();
    editor->Check[CheckRangeCheck] = 0;
    editor->Check[CheckSpherical] = 0;
    ASSERT_FALSE(RoundTrippedWhole(innerBefore, innerBefore));
  }

  static bool RoundTrippedWhole(const host::Frame& frame, const host::Frame& before) {
    for (int32_t y = 0; y < frame.Height(); ++y) {
      for (int32_t x = 0; x < frame.Width(); ++x) {
        if (!probe::Same(frame.At(x, y), probe::RoundTripped(before.At(x, y)))) return false;
      }
    }
    return true;
  }

  host::Frame outer = probe::Textured(16, 4);
  host::Frame inner = probe::Textured(8, 2);
  const host::Frame outerBefore = outer;
  const host::Frame innerBefore = inner;
};

TEST_F(NestedRender, TurnedAwayWhenTheExtendedServiceIsOffered) {
  editor->OfferExtendedService(true);
  int conversions = 0;
  std::vector<int32_t> results;
  editor->DuringConversion = [&] {
    if (++conversions > 2) return;
    const size_t calls = editor->Calls.size();
    results.push_back(editor->Proc(inner));
    EXPECT_EQ(editor->Calls.size(), calls) << "the nested call asked the host";
  };
  EXPECT_EQ(editor->Proc(outer), 1);
  editor->DuringConversion = nullptr;

  // Both nested calls were turned away, the second too: the first did not free the flag.
  EXPECT_EQ(results, (std::vector<int32_t>{1, 1}));
  EXPECT_TRUE(probe::SameStorage(inner, innerBefore));
  EXPECT_TRUE(RoundTrippedWhole(outer, outerBefore));
  // Once the running render is over, the next one goes ahead.
  EXPECT_EQ(editor->Proc(inner), 1);
  EXPECT_TRUE(RoundTrippedWhole(inner, innerBefore));
}

TEST_F(NestedRender, RendersWithoutTheExtendedService) {
  editor->OfferExtendedService(false);
  int conversions = 0;
  std::vector<int32_t> results;
  editor->DuringConversion = [&] {
    if (++conversions == 1) results.push_back(editor->Proc(inner));
  };
  EXPECT_EQ(editor->Proc(outer), 1);
  editor->DuringConversion = nullptr;
  EXPECT_EQ(results, std::vector<int32_t>{1});
  EXPECT_TRUE(RoundTrippedWhole(inner, innerBefore));
  EXPECT_TRUE(host::GuardsIntact(inner));
  EXPECT_TRUE(host::GuardsIntact(outer));
}

}  // namespace
