// Nothing lost on a failed save or read: injected stream failures, a full device, an
// immutable file. The earlier file stays byte for byte, no temporary file remains,
// the message names the chosen path and the result is 0.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/standin/Standin.h"
#include "sequence/Sequence.h"
#include "tests/common/sequence_helpers.h"

namespace {

using seqtest::Expand;
using seqtest::Line;
using seqtest::Lines;
using seqtest::Step;

const std::vector<Step> Steps = {{0, 0, 0, 200, 120, 0, 0, 1},
                                 {10, 5, 5, 100, 80, -20, 30, 0},
                                 {20, 7, 8, 300, 200, 90, -90, 1}};
const std::string Earlier = "earlier contents\r\n1,2,3,4,5,6,7,8\r\n";

class SequenceMended : public seqtest::SequenceTest {
 protected:
  void SetUp() override {
    seqtest::SequenceTest::SetUp();
    for (const Step& s : Steps) Record(s);
    target = Fresh("target.csv");
    support::WriteFile(target, Earlier);
  }
  // One save to the target; its result and the messages it showed.
  int32_t SaveTarget() {
    editor->SaveAnswers.push_back(target);
    const size_t before = Standin::Recorded().MessageBoxes.size();
    const int32_t result = SaveSequence(&editor->Live, editor->Edit());
    const auto& all = Standin::Recorded().MessageBoxes;
    shown.assign(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    return result;
  }
  void ExpectOneMessage(const std::string& format) {
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Text, Expand(format, target));
    EXPECT_EQ(shown[0].Caption, cp932::MessageCaption);
    EXPECT_EQ(shown[0].Owner, window);
    EXPECT_EQ(shown[0].Type, 0u);
  }
  void ExpectEarlierIntact() {
    EXPECT_EQ(support::ReadFile(target), Earlier);
    EXPECT_FALSE(support::FileExists(target + ".tmp"));
    EXPECT_EQ(RecordCount, 3) << "a save never changes the table";
  }

  std::string target;
  std::vector<Standin::MessageBoxShown> shown;
};

// The k-th line written fails: for the first, a middle and the last line.
TEST_F(SequenceMended, FailedWriteKeepsTheEarlierFile) {
  for (int k = 1; k <= 3; ++k) {
    SCOPED_TRACE(k);
    Standin::FailWrite(k);
    EXPECT_EQ(SaveTarget(), 0);
    ExpectOneMessage(cp932::SaveWriteFailed);
    ExpectEarlierIntact();
  }
  // Past the last line nothing fails and the save goes through.
  Standin::FailWrite(4);
  EXPECT_EQ(SaveTarget(), 1);
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(support::ReadFile(target), Lines(Steps));
  EXPECT_FALSE(support::FileExists(target + ".tmp"));
}

TEST_F(SequenceMended, FailedCloseKeepsTheEarlierFile) {
  Standin::FailClose(true);
  EXPECT_EQ(SaveTarget(), 0);
  ExpectOneMessage(cp932::SaveWriteFailed);
  ExpectEarlierIntact();
}

// A real device that takes no bytes: the temporary name leads to /dev/full, so only
// the flush at the close can tell. The link goes, the device stays.
TEST_F(SequenceMended, FullDiskKeepsTheEarlierFile) {
  struct stat device;
  if (stat("/dev/full", &device) != 0 || !S_ISCHR(device.st_mode)) GTEST_SKIP() << "no /dev/full";
  ASSERT_EQ(symlink("/dev/full", (target + ".tmp").c_str()), 0);
  EXPECT_EQ(SaveTarget(), 0);
  ExpectOneMessage(cp932::SaveWriteFailed);
  ExpectEarlierIntact();
  struct stat after;
  ASSERT_EQ(stat("/dev/full", &after), 0);
  EXPECT_TRUE(S_ISCHR(after.st_mode));
}

// An immutable file refuses writing even to root; checked before anything is
// written, since a rename over it would otherwise be allowed by its folder.
TEST_F(SequenceMended, ImmutableFileKeepsItsContents) {
  const std::string set = "chattr +i '" + target + "' 2>/dev/null";
  if (std::system(set.c_str()) != 0) GTEST_SKIP() << "chattr +i is not available here";
  // Had anything been written, this would turn the message into the write message.
  Standin::FailWrite(1);
  const int32_t result = SaveTarget();
  const std::string contents = support::ReadFile(target);
  const bool tmpLeft = support::FileExists(target + ".tmp");
  const std::string clear = "chattr -i '" + target + "'";
  ASSERT_EQ(std::system(clear.c_str()), 0);
  EXPECT_EQ(result, 0);
  ExpectOneMessage(cp932::SaveOpenFailed);
  EXPECT_EQ(contents, Earlier);
  EXPECT_FALSE(tmpLeft);
}

// Everything written and closed, but the temporary file cannot be moved over the chosen
// one: the open message, as for a file that cannot be replaced, and nothing left over.
TEST_F(SequenceMended, FailedReplaceKeepsTheEarlierFile) {
  Standin::FailMove(true);
  EXPECT_EQ(SaveTarget(), 0);
  ExpectOneMessage(cp932::SaveOpenFailed);
  ExpectEarlierIntact();
  // The injection is spent: the next save goes through.
  EXPECT_EQ(SaveTarget(), 1);
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(support::ReadFile(target), Lines(Steps));
  EXPECT_FALSE(support::FileExists(target + ".tmp"));
}

// The temporary file cannot be made (its name is taken by a folder): the open
// message, and the folder is left alone.
TEST_F(SequenceMended, TemporaryFileCannotBeCreated) {
  ASSERT_EQ(mkdir((target + ".tmp").c_str(), 0777), 0);
  EXPECT_EQ(SaveTarget(), 0);
  ExpectOneMessage(cp932::SaveOpenFailed);
  EXPECT_EQ(support::ReadFile(target), Earlier);
  struct stat info;
  EXPECT_EQ(stat((target + ".tmp").c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  rmdir((target + ".tmp").c_str());
}

struct ReadFailCase {
  const char* Name;
  int FailingRead;
  size_t Kept;
};
void PrintTo(const ReadFailCase& c, std::ostream* os) { *os << c.Name; }

class SequenceReadFailure : public SequenceMended,
                            public ::testing::WithParamInterface<ReadFailCase> {};

// A read error is not the end of the file: the read message, the result 0 and the
// records read before it kept.
TEST_P(SequenceReadFailure, KeepsWhatWasReadAndSaysSo) {
  std::vector<Step> lines;
  for (int i = 0; i < 6; ++i) lines.push_back({i, i, 0, 200, 120, 0, 0, 1});
  // A skipped line in the middle still counts as a read.
  const std::string bytes = Lines({lines[0], lines[1]}) + "no numbers\r\n" +
                            Lines({lines[2], lines[3], lines[4], lines[5]});
  target = Fresh("read.csv");
  support::WriteFile(target, bytes);
  Standin::FailRead(GetParam().FailingRead);
  editor->LoadAnswers.push_back(target);
  EXPECT_EQ(LoadSequence(&editor->Live, editor->Edit()), 0);
  const auto& boxes = Standin::Recorded().MessageBoxes;
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, Expand(cp932::LoadReadFailed, target));
  EXPECT_EQ(boxes[0].Caption, cp932::MessageCaption);
  EXPECT_EQ(boxes[0].Owner, window);
  ASSERT_EQ(RecordCount, static_cast<int32_t>(GetParam().Kept));
  EXPECT_EQ(Saved(),
            Lines(std::vector<Step>(lines.begin(),
                                    lines.begin() + static_cast<std::ptrdiff_t>(GetParam().Kept))));
  EXPECT_EQ(support::ReadFile(target), bytes);
}

INSTANTIATE_TEST_SUITE_P(Table, SequenceReadFailure,
                         ::testing::Values(ReadFailCase{"FirstRead", 1, 0},
                                           ReadFailCase{"AfterTwo", 3, 2},
                                           ReadFailCase{"AfterTheSkippedLine", 4, 2},
                                           ReadFailCase{"AtTheLastLine", 7, 5},
                                           ReadFailCase{"AtTheEnd", 8, 6}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Reading stops at the 10000th record, so a failure further on is never met.
TEST_F(SequenceMended, ReadFailureBeyondTheLimitIsNeverMet) {
  std::string bytes;
  for (int i = 0; i < 10002; ++i) bytes += Line({i, 0, 0, 200, 120, 0, 0, 1});
  target = Fresh("limit.csv");
  support::WriteFile(target, bytes);
  Standin::FailRead(10001);
  editor->LoadAnswers.push_back(target);
  EXPECT_EQ(LoadSequence(&editor->Live, editor->Edit()), 1);
  EXPECT_EQ(RecordCount, 10000);
  EXPECT_TRUE(Standin::Recorded().MessageBoxes.empty());
}

}  // namespace
