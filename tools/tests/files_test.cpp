// The commands' file checks on a scratch folder: links followed to the file they name
// (in chains, relative to the link's folder, to a file not there yet, and in a loop
// that must end), and the same file told by any name.
#include "tools/Files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

namespace fs = std::filesystem;

// Gives each test a fresh folder holding two files and a subfolder, and removes it afterwards. The
// process id in the folder's name keeps parallel runs apart, and SetUp clears what an earlier run
// may have left under that name. Both files hold the same byte, so telling them apart cannot rest
// on their content.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("tolvane-files-" + std::to_string(getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "sub");
    std::ofstream(Path("file")) << "x";
    std::ofstream(Path("other")) << "x";
  }
  void TearDown() override { fs::remove_all(folder_); }
  std::string Path(const std::string& name) const { return (folder_ / name).string(); }
  // The target is stored as the text given, so a relative one counts from the link's own folder,
  // and it need not exist. That permits the dangling link and the loop.
  void Link(const std::string& target, const std::string& name) const {
    fs::create_symlink(target, Path(name));
  }
  fs::path folder_;
};

TEST_F(FilesTest, LinksAreFollowedToTheFileTheyName) {
  Link("file", "direct");
  Link("direct", "chain");
  Link("../file", "sub/up");
  Link(Path("sub/up"), "absolute");
  Link("sub/not-yet", "dangling");
  Link("loop-b", "loop-a");
  Link("loop-a", "loop-b");
  const struct {
    const char* Name;
    std::string Resolved;
  } cases[] = {
      {"file", Path("file")},
      {"direct", Path("file")},
      {"chain", Path("file")},
      {"sub/up", Path("sub/../file")},
      {"absolute", Path("sub/../file")},
      {"dangling", Path("sub/not-yet")},
  };
  // Paths are compared as text, so "sub/../file" must come back with its ".." kept.
  for (const auto& c : cases) {
    EXPECT_EQ(tools::ResolveLinks(Path(c.Name)), c.Resolved) << c.Name;
  }
  // Either link of the loop is accepted, since what matters is that the call returns.
  const std::string loop = tools::ResolveLinks(Path("loop-a"));
  EXPECT_TRUE(loop == Path("loop-a") || loop == Path("loop-b")) << loop;
}

TEST_F(FilesTest, TheSameFileByAnyName) {
  // A hard link has no target to follow, so comparing resolved paths alone would not recognise it.
  fs::create_hard_link(Path("file"), Path("hard"));
  Link("file", "symbolic");
  for (const char* name : {"file", "hard", "symbolic", "sub/../file"}) {
    EXPECT_TRUE(tools::SameFile(Path("file"), Path(name))) << name;
    // The clashing input stands second, so the check must look past the first.
    EXPECT_THROW(tools::CheckOutputPath({Path("other"), Path(name)}, Path("file")),
                 std::runtime_error)
        << name;
  }
  EXPECT_FALSE(tools::SameFile(Path("file"), Path("other")));
  EXPECT_FALSE(tools::SameFile(Path("file"), Path("missing")));
  EXPECT_NO_THROW(tools::CheckOutputPath({Path("file"), ""}, Path("other")));
  EXPECT_NO_THROW(tools::CheckOutputPath({Path("file")}, Path("new")));
}

}  // namespace
