// The working memory as the page allocator sees it: which blocks FilterInit asks
// for and with what arguments, the order in which they go back, what a failing
// allocation leaves behind, and what the module does without them.
#include <vector>

#include "platform/standin/Standin.h"
#include "plugin/WorkingMemory.h"
#include "sequence/Sequence.h"
#include "tests/common/HostProbe.h"

namespace {

constexpr SIZE_T BlockSizes[3] = {0x200000, 0x200000, 320000};

// A host around the module with no working memory and nothing recorded yet.
class WorkingMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    editor = std::make_unique<host::Host>(host::LoadModule());
    editor->Exit();
    RecordCount = 0;
    Standin::Reset();
  }
  void TearDown() override {
    editor->Exit();
    RecordCount = 0;
  }

  const Standin::Record& Recorded() { return Standin::Recorded(); }

  std::unique_ptr<host::Host> editor;
};

void ExpectAllocations(const std::vector<Standin::Allocation>& made, size_t count) {
  ASSERT_EQ(made.size(), count);
  for (size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(made[i].Requested, nullptr);
    EXPECT_EQ(made[i].Size, BlockSizes[i]);
    EXPECT_EQ(made[i].Type, MEM_COMMIT);
    EXPECT_EQ(made[i].Protect, PAGE_READWRITE);
  }
}

void ExpectReleased(const std::vector<Standin::Release>& released,
                    const std::vector<LPVOID>& blocks) {
  ASSERT_EQ(released.size(), blocks.size());
  for (size_t i = 0; i < blocks.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(released[i].Address, blocks[i]);
    EXPECT_EQ(released[i].Size, 0u);
    EXPECT_EQ(released[i].Type, MEM_RELEASE);
  }
}

TEST_F(WorkingMemory, InitTakesTheThreeBlocksOnce) {
  EXPECT_EQ(editor->Init(), 1);
  ExpectAllocations(Recorded().Allocations, 3);
  EXPECT_EQ(SourceBand, Recorded().Allocations[0].Address);
  EXPECT_EQ(TargetBand, Recorded().Allocations[1].Address);
  EXPECT_EQ(SequenceStorage, Recorded().Allocations[2].Address);
  EXPECT_NE(SourceBand, nullptr);
  EXPECT_NE(TargetBand, nullptr);
  EXPECT_NE(SequenceStorage, nullptr);
  EXPECT_EQ(Recorded().LiveBlocks, 3);
  EXPECT_EQ(RecordCount, 0);

  RecordCount = 2;
  EXPECT_EQ(editor->Init(), 1);
  EXPECT_EQ(Recorded().Allocations.size(), 3u);
  EXPECT_TRUE(Recorded().Releases.empty());
  EXPECT_EQ(RecordCount, 2);
  EXPECT_EQ(SourceBand, Recorded().Allocations[0].Address);
}

TEST_F(WorkingMemory, ExitReleasesSourceTargetThenStorage) {
  ASSERT_EQ(editor->Init(), 1);
  const std::vector<LPVOID> blocks = {SourceBand, TargetBand, SequenceStorage};
  RecordCount = 4;
  EXPECT_EQ(editor->Exit(), 1);
  ExpectReleased(Recorded().Releases, blocks);
  EXPECT_EQ(SourceBand, nullptr);
  EXPECT_EQ(TargetBand, nullptr);
  EXPECT_EQ(SequenceStorage, nullptr);
  EXPECT_EQ(RecordCount, 0);
  EXPECT_EQ(Recorded().LiveBlocks, 0);

  // A second exit has nothing to give back.
  EXPECT_EQ(editor->Exit(), 1);
  EXPECT_EQ(Recorded().Releases.size(), 3u);

  // A new init takes three fresh blocks with an empty table.
  EXPECT_EQ(editor->Init(), 1);
  EXPECT_EQ(Recorded().Allocations.size(), 6u);
  EXPECT_EQ(Recorded().LiveBlocks, 3);
  EXPECT_EQ(RecordCount, 0);
}

TEST_F(WorkingMemory, ExitWithoutInitLeavesTheCountAlone) {
  RecordCount = 5;
  EXPECT_EQ(editor->Exit(), 1);
  EXPECT_TRUE(Recorded().Releases.empty());
  EXPECT_EQ(RecordCount, 5);
}

struct FailureCase {
  int Failing;                // which allocation of the init fails
  std::vector<int> Released;  // indices of the allocations given back, in order
  bool CountReset;            // whether the record count goes to 0
};

void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << "allocation " << c.Failing << " fails";
}

class FailingAllocation : public WorkingMemory,
                          public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailingAllocation, LeavesNoBlockAndTheModuleAnswering) {
  const FailureCase& c = GetParam();
  RecordCount = 42;
  Standin::FailAllocation(c.Failing);
  EXPECT_EQ(editor->Init(), 1);

  ExpectAllocations(Recorded().Allocations, static_cast<size_t>(c.Failing));
  EXPECT_EQ(Recorded().Allocations.back().Address, nullptr);
  std::vector<LPVOID> released;
  for (int i : c.Released) released.push_back(Recorded().Allocations[i].Address);
  ExpectReleased(Recorded().Releases, released);
  EXPECT_EQ(SourceBand, nullptr);
  EXPECT_EQ(TargetBand, nullptr);
  EXPECT_EQ(SequenceStorage, nullptr);
  EXPECT_EQ(Recorded().LiveBlocks, 0);
  EXPECT_EQ(RecordCount, c.CountReset ? 0 : 42);
  RecordCount = 0;

  // Frames pass unchanged in both modes, and recording refuses before asking for
  // the frame.
  for (int32_t rangeCheck : {1, 0}) {
    editor->Check[CheckRangeCheck] = rangeCheck;
    host::Frame frame = probe::Textured(64, 48);
    const host::Frame before = frame;
    EXPECT_EQ(editor->Proc(frame), 1);
    EXPECT_TRUE(probe::SameStorage(frame, before));
  }
  EXPECT_EQ(editor->CountCalls("YcToRgb") + editor->CountCalls("RgbToYc"), 0);
  editor->Calls.clear();
  EXPECT_EQ(RecordStep(&editor->Live, editor->Edit()), 0);
  EXPECT_EQ(editor->CountCalls("GetCurrentFrame"), 0);
  EXPECT_EQ(UndoStep(&editor->Live, editor->Edit()), 0);
  EXPECT_EQ(RecordCount, 0);

  // The next init, when memory is to be had, takes all three.
  EXPECT_EQ(editor->Init(), 1);
  EXPECT_EQ(Recorded().Allocations.size(), static_cast<size_t>(c.Failing) + 3);
  EXPECT_EQ(Recorded().LiveBlocks, 3);
  EXPECT_EQ(RecordStep(&editor->Live, editor->Edit()), 1);
  EXPECT_EQ(RecordCount, 1);
}

std::string FailingBlockName(const ::testing::TestParamInfo<FailureCase>& info) {
  static const char* const names[] = {"", "SourceBand", "TargetBand", "Storage"};
  return names[info.param.Failing];
}

INSTANTIATE_TEST_SUITE_P(EachBlock, FailingAllocation,
                         ::testing::Values(FailureCase{1, {}, false}, FailureCase{2, {0}, false},
                                           FailureCase{3, {0, 1}, true}),
                         FailingBlockName);

}  // namespace
