// The stand-in's in-memory files, which the fuzzers read and write through: the stream
// functions and MoveFileExA act on them as on files, in text mode as on disk, and paths
// outside the memory folder still reach the disk.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/standin/Standin.h"

namespace {

class MemoryFiles : public ::testing::Test {
 protected:
  void SetUp() override { Standin::UseMemoryFiles("/memory/"); }
  void TearDown() override {
    Standin::UseMemoryFiles("");
    Standin::MemoryFiles().clear();
  }
};

std::string ReadLines(const char* path) {
  FILE* file = StreamOpen(path, "r");
  if (file == nullptr) return "<none>";
  std::string text;
  char line[8];
  int got;
  while ((got = StreamGets(line, sizeof line, file)) == 1) text += std::string(line) + "|";
  StreamClose(file);
  return got == 0 ? text : text + "<error>";
}

TEST_F(MemoryFiles, WrittenMovedReadAndRemoved) {
  FILE* file = StreamOpen("/memory/a.tmp", "wb");
  ASSERT_NE(file, nullptr);
  const std::string bytes =
      "1,2\r\nlonger line\r\nend\rx\x1A"
      "after";
  EXPECT_EQ(StreamWrite(file, bytes.data(), bytes.size()), 1);
  EXPECT_EQ(StreamClose(file), 1);
  EXPECT_EQ(Standin::MemoryFiles().at("/memory/a.tmp"), bytes);

  EXPECT_EQ(MoveFileExA("/memory/a.tmp", "/memory/a.csv", MOVEFILE_REPLACE_EXISTING), 1);
  EXPECT_EQ(Standin::MemoryFiles().count("/memory/a.tmp"), 0u);
  // Text mode: CR LF reads as LF, a lone CR stays, a Ctrl-Z ends the file; lines come in
  // parts of at most 7 bytes here.
  EXPECT_EQ(ReadLines("/memory/a.csv"), "1,2\n|longer |line\n|end\rx|");

  StreamRemove("/memory/a.csv");
  errno = 0;
  EXPECT_EQ(StreamOpen("/memory/a.csv", "r"), nullptr);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(MoveFileExA("/memory/a.csv", "/memory/b.csv", 0), 0);
}

TEST_F(MemoryFiles, OpeningForUpdateKeepsTheContents) {
  Standin::MemoryFiles()["/memory/kept.csv"] = "abc\n";
  FILE* file = StreamOpen("/memory/kept.csv", "r+b");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(StreamClose(file), 1);
  EXPECT_EQ(Standin::MemoryFiles().at("/memory/kept.csv"), "abc\n");
}

TEST_F(MemoryFiles, OtherPathsReachTheDisk) {
  const std::string path = ::testing::TempDir() + "standin_memory_disk.csv";
  FILE* file = StreamOpen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(StreamWrite(file, "9\n", 2), 1);
  EXPECT_EQ(StreamClose(file), 1);
  EXPECT_EQ(Standin::MemoryFiles().count(path), 0u);
  EXPECT_EQ(ReadLines(path.c_str()), "9\n|");
  StreamRemove(path.c_str());
  EXPECT_EQ(std::fopen(path.c_str(), "rb"), nullptr);
}

}  // namespace
