// The sequence file against files that Windows itself refuses: one held open by
// another program without sharing, and one marked read-only.
#include <windows.h>

#include <string>
#include <vector>

#include "tests/common/sequence_helpers.h"
#include "tests/support/TestPlatform.h"

namespace {

using seqtest::Expand;
using seqtest::Line;
using seqtest::LoadId;
using seqtest::SaveId;
using seqtest::Step;

const Step Defaults = {0, 0, 0, 200, 120, 0, 0, 1};
const std::string Earlier = "     5,    1,    2, 100,  50,   3,   4,  1\r\n";

using SequenceWin32 = seqtest::SequenceTest;

// A file in use: the save cannot replace it and says so; the load cannot open it and
// keeps the table.
TEST_F(SequenceWin32, FileInUseWithoutSharing) {
  const std::string target = Fresh("inuse.csv");
  support::WriteFile(target, Earlier);
  Record(Defaults);
  HANDLE held = CreateFileA(target.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);

  support::MessageCapture messages;
  editor->SaveAnswers.push_back(target);
  Press(SaveId);
  editor->LoadAnswers.push_back(target);
  Press(LoadId);
  const std::vector<support::ShownMessage> shown = messages.Take();
  CloseHandle(held);

  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].Text, Expand(cp932::SaveOpenFailed, target));
  EXPECT_EQ(shown[1].Text, Expand(cp932::LoadOpenFailed, target));
  for (const support::ShownMessage& m : shown) {
    EXPECT_EQ(m.Caption, cp932::MessageCaption);
    EXPECT_EQ(m.Owner, window);
    EXPECT_EQ(m.Type, 0u);
  }
  EXPECT_EQ(support::ReadFile(target), Earlier);
  EXPECT_FALSE(support::FileExists(target + ".tmp"));
  EXPECT_EQ(TitleCount(), 1);
}

// A read-only file is kept as it is, though its folder would let a rename replace it.
TEST_F(SequenceWin32, ReadOnlyFileIsNotReplaced) {
  const std::string target = Fresh("readonly.csv");
  SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL);
  support::WriteFile(target, Earlier);
  ASSERT_TRUE(SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_READONLY));
  HANDLE probe = CreateFileA(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    CloseHandle(probe);
    SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    GTEST_SKIP() << "read-only files stay writable here (running as root)";
  }
  Record(Defaults);
  support::MessageCapture messages;
  editor->SaveAnswers.push_back(target);
  Press(SaveId);
  const std::vector<support::ShownMessage> shown = messages.Take();
  const std::string contents = support::ReadFile(target);
  SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].Text, Expand(cp932::SaveOpenFailed, target));
  EXPECT_EQ(contents, Earlier);
  EXPECT_FALSE(support::FileExists(target + ".tmp"));
}

}  // namespace
