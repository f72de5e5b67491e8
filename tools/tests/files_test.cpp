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

TEST_F(FilesTest, TheExtensionIsTheLastPartsInLowerCase) {
  const struct {
    const char* Path;
    const char* Extension;
  } cases[] = {
      {"out.png", "png"}, {"OUT.PNG", "png"}, {"clip.Y4m", "y4m"}, {"a.tar.gz", "gz"},
      {"noext", ""},      {"dir.x/file", ""}, {"dir.x\\file", ""}, {"dir.x/file.CSV", "csv"},
      {"out.", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(tools::Extension(c.Path), c.Extension) << c.Path;
}

// A sequence goes to .csv in any case, to "-", a device or a pipe; never over another
// kind of file, and the message says which name it was given.
TEST_F(FilesTest, ASequenceIsWrittenToCsvOnly) {
  const struct {
    std::string Output;
    const char* Refusal;  // null: taken
  } cases[] = {
      {Path("steps.csv"), nullptr},
      {Path("STEPS.CSV"), nullptr},
      {"-", nullptr},
      {"/dev/null", nullptr},
      {Path("victim.png"), "a sequence is written as .csv, not .png"},
      {Path("victim.y4m"), "a sequence is written as .csv, not .y4m"},
      {Path("steps"), "a sequence is written as .csv; the name has no extension"},
      {Path("sub"), "it is a folder"},
      {Path("nowhere/steps.csv"), "there is no folder"},
      {Path("file"), "is the input file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Output);
    std::string said;
    try {
      tools::CheckSequenceOutputPath({Path("file")}, c.Output);
    } catch (const std::runtime_error& e) {
      said = e.what();
    }
    if (c.Refusal == nullptr) {
      EXPECT_EQ(said, "");
    } else {
      EXPECT_NE(said.find(c.Refusal), std::string::npos) << said;
    }
  }
}

TEST_F(FilesTest, AnInputIsAFileOrStandardInput) {
  EXPECT_NO_THROW(tools::CheckInputPath("-"));
  EXPECT_NO_THROW(tools::CheckInputPath(Path("file")));
  EXPECT_THROW(tools::CheckInputPath(Path("missing")), std::runtime_error);
  try {
    tools::CheckInputPath(Path("sub"));
    ADD_FAILURE() << "a folder taken as an input";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("it is a folder"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(tools::WrittenDirectly("-"));
  EXPECT_TRUE(tools::WrittenDirectly("/dev/null"));
  EXPECT_FALSE(tools::WrittenDirectly(Path("file")));
  EXPECT_FALSE(tools::WrittenDirectly(Path("sub")));
  EXPECT_FALSE(tools::WrittenDirectly(Path("missing")));
}

// Standard input that is a file is that file: an output over it is refused.
TEST_F(FilesTest, StandardInputIsTheFileItReads) {
  const int saved = dup(STDIN_FILENO);
  ASSERT_GE(saved, 0);
  ASSERT_NE(std::freopen(Path("file").c_str(), "rb", stdin), nullptr);
  const bool same = tools::SameFile("-", Path("file"));
  const bool other = tools::SameFile("-", Path("other"));
  EXPECT_THROW(tools::CheckOutputPath({"-"}, Path("file")), std::runtime_error);
  dup2(saved, STDIN_FILENO);
  close(saved);
  EXPECT_TRUE(same);
  EXPECT_FALSE(other);
}

// Scratch files are new, empty, named by the process and apart from each other and from
// any file already there, and gone with their object.
TEST_F(FilesTest, ScratchFilesAreTheProcesssOwnAndNew) {
  std::string first;
  {
    const tools::ScratchFile a("test");
    first = a.Path;
    EXPECT_NE(a.Path.find("tolvane-test-" + std::to_string(getpid()) + "-"), std::string::npos)
        << a.Path;
    EXPECT_TRUE(fs::is_regular_file(a.Path));
    EXPECT_EQ(fs::file_size(a.Path), 0u);
    // The name the next object would take, already another's.
    const size_t dash = a.Path.rfind('-');
    const size_t dot = a.Path.rfind('.');
    const std::string next =
        a.Path.substr(0, dash + 1) +
        std::to_string(std::stoul(a.Path.substr(dash + 1, dot - dash - 1)) + 1) + ".csv";
    std::ofstream(next) << "another's";
    {
      const tools::ScratchFile b("test");
      EXPECT_NE(b.Path, a.Path);
      EXPECT_NE(b.Path, next);
      EXPECT_EQ(fs::file_size(b.Path), 0u);
    }
    std::ifstream kept(next);
    std::string text;
    std::getline(kept, text);
    EXPECT_EQ(text, "another's");
    fs::remove(next);
  }
  EXPECT_FALSE(fs::exists(first));
}

}  // namespace
