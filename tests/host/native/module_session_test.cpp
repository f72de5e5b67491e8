// The shipped hosts' session of the module (host/ModuleSession.h): the load and save
// buttons pressed with the dialog answering say whether the module asked, how many steps
// it took and what it showed, keep none of the platform's records, and what the save
// button writes reads back as the steps loaded.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Cp932Expected.h"
#include "host/ModuleSession.h"
#include "platform/standin/Standin.h"
#include "tests/support/Fixture.h"

namespace {

// Puts the path in place of the first "%s", so "a%sb" with "x" gives "axb". The format must
// contain one, since the position found is used unchecked.
std::string Expand(const std::string& format, const std::string& path) {
  const size_t at = format.find("%s");
  return format.substr(0, at) + path + format.substr(at + 2);
}

class ModuleSessionTest : public ::testing::Test {
 protected:
  void SetUp() override { support::ResetPlatform(); }
};

TEST_F(ModuleSessionTest, TheButtonsSayWhatTheModuleDid) {
  const std::string steps = support::ScratchPath("steps.csv");
  support::WriteFile(steps,
                     "0, 10, 20, 100, 50, 5, -5, 1\r\n8, 30, 40, 120, 60, 0, 0, 0\r\n"
                     "16, 50, 60, 140, 70, -5, 5, 1\r\n");
  const std::string missing = support::ScratchPath("missing.csv");
  // Nothing here creates the folder, so the save has no place to open its file.
  const std::string nowhere = support::ScratchPath("no-folder") + "/saved.csv";
  host::ModuleSession session(host::LoadModule());
  const struct {
    const char* Name;
    bool Load;
    std::string Path;
    // -1 is expected of a save whether or not it succeeds; a load that fails still expects the 3
    // steps loaded before it.
    int32_t Steps;
    std::string Message;
  } cases[] = {
      {"a sequence loaded", true, steps, 3, ""},
      {"a file that cannot be opened", true, missing, 3, Expand(cp932::LoadOpenFailed, missing)},
      {"the steps saved", false, support::ScratchPath("saved.csv"), -1, ""},
      {"a folder that is not there", false, nowhere, -1, Expand(cp932::SaveOpenFailed, nowhere)},
  };
  // The order matters because one session serves all the cases: the failed load must follow the
  // good one to show that its steps stay, and the save then writes those same steps.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const host::ButtonPress press = c.Load ? session.Load(c.Path) : session.Save(c.Path);
    EXPECT_TRUE(press.Asked);
    EXPECT_EQ(press.Steps, c.Steps);
    EXPECT_EQ(press.Message, c.Message);
    EXPECT_FALSE(session.Editor().DialogAnswerPending());
    // This holds for the failing cases too: their text comes back in the press, and no message box
    // stays on record.
    EXPECT_TRUE(Standin::Recorded().MessageBoxes.empty());
    EXPECT_TRUE(Standin::Recorded().TitlesSet.empty());
  }
  std::vector<SequenceRecord> saved;
  ASSERT_TRUE(host::ReadSavedSteps(support::ScratchPath("saved.csv"), saved));
  const std::vector<SequenceRecord> expected = {{0, 10, 20, 100, 50, 5, -5, 1},
                                                {8, 30, 40, 120, 60, 0, 0, 0},
                                                {16, 50, 60, 140, 70, -5, 5, 1}};
  // Stops the test on a short result, before the loop could index past the end of the saved steps.
  ASSERT_EQ(saved.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(std::memcmp(&saved[i], &expected[i], sizeof(SequenceRecord)), 0) << "step " << i;
  }
}

TEST_F(ModuleSessionTest, ReadingSavedStepsOfAMissingFileFails) {
  std::vector<SequenceRecord> steps;
  EXPECT_FALSE(host::ReadSavedSteps(support::ScratchPath("gone.csv"), steps));
  // The vector starts empty, so this shows that the failed read added nothing to it.
  EXPECT_TRUE(steps.empty());
}

}  // namespace
