// The command line's scratch files: those of two processes never meet.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tools/Files.h"

namespace {

namespace fs = std::filesystem;

class ScratchFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("tolvane-scratch-test-" + std::to_string(getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
};

// Two processes that make scratch files of one kind at once get files of their own: each
// keeps what it wrote whatever the other does, and removes only its own.
TEST_F(ScratchFiles, OfTwoProcessesNeverMeet) {
  setenv("TMPDIR", folder_.c_str(), 1);
  int report[2];
  int go[2];
  ASSERT_EQ(pipe(report), 0);
  ASSERT_EQ(pipe(go), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int status = 1;
    {
      const tools::ScratchFile mine("input");
      std::ofstream(mine.Path) << "child";
      (void)!write(report[1], mine.Path.c_str(), mine.Path.size());
      close(report[1]);
      char wait;
      (void)!read(go[0], &wait, 1);  // until the parent has made and dropped its own
      std::ifstream in(mine.Path);
      std::string kept;
      in >> kept;
      status = kept == "child" ? 0 : 1;
    }
    _exit(status);
  }
  close(report[1]);
  char path[4096] = {};
  ASSERT_GT(read(report[0], path, sizeof path - 1), 0);
  close(report[0]);
  std::string mine;
  {
    const tools::ScratchFile parent("input");
    const tools::ScratchFile second("input");
    mine = parent.Path;
    EXPECT_NE(parent.Path, path);
    EXPECT_NE(second.Path, path);
    EXPECT_NE(parent.Path, second.Path);
    std::ofstream(parent.Path) << "parent";
  }
  EXPECT_FALSE(fs::exists(mine));
  EXPECT_TRUE(fs::exists(path));
  (void)!write(go[1], "x", 1);
  close(go[1]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's file was changed";
  EXPECT_FALSE(fs::exists(path));
  unsetenv("TMPDIR");
}

}  // namespace
