// Output files that appear whole or not at all: written beside the name under one
// process's own temporary name, moved into place only when every byte reached the file,
// and gone when the output is abandoned or its last write fails. A write that fails only
// when the buffer is flushed is made with a file size limit (RLIMIT_FSIZE): the bytes fit
// the stream's buffer, the file does not hold them.
#include "tools/video/Output.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

class OutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = testing::TempDir() + "tolvane-output-" + std::to_string(getpid());
    ASSERT_EQ(mkdir(folder_.c_str(), 0755), 0);
  }
  void TearDown() override {
    for (const std::string& name : Entries()) std::remove((folder_ + "/" + name).c_str());
    rmdir(folder_.c_str());
  }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder_.c_str())) {
      while (const dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
      }
      closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string Path(const std::string& name) const { return folder_ + "/" + name; }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string folder_;
};

TEST_F(OutputTest, TheTemporaryFileIsTheProcesssOwnBesideTheName) {
  tools::OutputFile out(Path("out.y4m"));
  out.Write(std::string("bytes"));
  EXPECT_EQ(Entries(), std::vector<std::string>{"out.y4m.tmp-" + std::to_string(getpid()) + "-0"});
  out.Commit();
  EXPECT_EQ(Entries(), std::vector<std::string>{"out.y4m"});
  EXPECT_EQ(Read(Path("out.y4m")), "bytes");
}

TEST_F(OutputTest, AnAbandonedOutputLeavesNothing) {
  {
    std::ofstream(Path("out.y4m")) << "old";
    tools::OutputFile out(Path("out.y4m"));
    out.Write(std::string("new bytes"));
  }
  EXPECT_EQ(Entries(), std::vector<std::string>{"out.y4m"});
  EXPECT_EQ(Read(Path("out.y4m")), "old");
}

// A write the file cannot take, found when the stream is flushed: the earlier file stays
// and no temporary file is left.
TEST_F(OutputTest, AWriteThatFailsOnTheFlushLeavesTheEarlierFile) {
  std::ofstream(Path("out.y4m")) << "old";
  const std::string bytes(2000, 'x');
  rlimit was{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &was), 0);
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  std::string error;
  {
    tools::OutputFile out(Path("out.y4m"));
    out.Write(bytes);
    rlimit small = was;
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    try {
      out.Commit();
    } catch (const std::runtime_error& e) {
      error = e.what();
    }
    setrlimit(RLIMIT_FSIZE, &was);
  }
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(error, "cannot write " + Path("out.y4m") + ": File too large");
  EXPECT_EQ(Entries(), std::vector<std::string>{"out.y4m"});
  EXPECT_EQ(Read(Path("out.y4m")), "old");
}

}  // namespace
