// How the hosts read a sequence file (host/SequenceFile.h): a file, standard input, a
// pipe or a FIFO is read once with the plug-in's limit; a FIFO nobody writes to and a
// device are refused at once; a plug-in reads regular files only.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "host/SequenceFile.h"

namespace {

namespace fs = std::filesystem;

const std::string Step = "0, 100, 60, 160, 100, 40, -30, 1\n";

class SequenceReading : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("tolvane-reading-test-" + std::to_string(getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  std::string Path(const std::string& name) const { return (folder_ / name).string(); }
  std::string Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(Path(name), std::ios::binary) << bytes;
    return Path(name);
  }
  fs::path folder_;
};

std::string Padded(size_t size) { return Step + std::string(size - Step.size(), ' '); }

// Opens a FIFO for writing as soon as a reader has it open, as `cat steps.csv > fifo`
// does; -1 when none comes within ten seconds (a reader that refused it), so that a
// writer never waits for ever.
int OpenWhenRead(const std::string& fifo) {
  for (int attempt = 0; attempt < 10000; ++attempt) {
    const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      return fd;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return -1;
}

TEST_F(SequenceReading, WhatIsReadAndWhatIsRefused) {
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  const struct {
    const char* Name;
    std::string Path;
    const char* Problem;  // null: read whole
    std::string Bytes;
  } cases[] = {
      {"a file", Write("steps.csv", Step), nullptr, Step},
      {"an empty file", Write("empty.csv", ""), nullptr, ""},
      {"a file at the limit", Write("limit.csv", Padded(host::MaxSequenceBytes)), nullptr,
       Padded(host::MaxSequenceBytes)},
      {"a file past the limit", Write("over.csv", Padded(host::MaxSequenceBytes + 1)),
       "it holds more than 5120000 bytes", ""},
      {"a missing file", Path("gone.csv"), "No such file", ""},
      {"a folder", folder_.string(), "it is a folder", ""},
      {"a FIFO without a writer", Path("fifo"), "it is a FIFO that no program writes to", ""},
      {"a character device", "/dev/zero", "it is a device, not a sequence file", ""},
      {"the null device", "/dev/null", "it is a device, not a sequence file", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string bytes = "stale";
    std::string problem;
    const auto start = std::chrono::steady_clock::now();
    const bool read = host::ReadSequenceInput(c.Path, bytes, problem);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    if (c.Problem == nullptr) {
      EXPECT_TRUE(read) << problem;
      EXPECT_EQ(bytes, c.Bytes);
    } else {
      EXPECT_FALSE(read);
      EXPECT_NE(problem.find(c.Problem), std::string::npos) << problem;
      EXPECT_TRUE(bytes.empty());
    }
  }
}

// The plug-in's reading keeps to regular files: a FIFO and a device are no sequence for
// it, with or without a writer.
TEST_F(SequenceReading, APlugInReadsOnlyRegularFiles) {
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  for (const std::string& path : {Path("fifo"), std::string("/dev/zero")}) {
    std::string bytes;
    std::string problem;
    EXPECT_FALSE(host::ReadSequenceFile(path, bytes, problem)) << path;
    EXPECT_EQ(problem, "it is not a regular file") << path;
  }
}

// A writer that opens the FIFO only when the reader has and writes in pieces, with pauses:
// everything arrives, once.
TEST_F(SequenceReading, AFifoWithAWriterIsReadToItsEnd) {
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  std::string expected;
  for (int i = 0; i < 2000; ++i) expected += std::to_string(i) + ", 0, 0, 40, 30, 0, 0, 0\r\n";
  std::thread writer([&] {
    const int fd = OpenWhenRead(Path("fifo"));
    ASSERT_GE(fd, 0);
    const size_t half = expected.size() / 2;
    EXPECT_EQ(write(fd, expected.data(), half), static_cast<ssize_t>(half));
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    const size_t rest = expected.size() - half;
    EXPECT_EQ(write(fd, expected.data() + half, rest), static_cast<ssize_t>(rest));
    close(fd);
  });
  std::string bytes;
  std::string problem;
  EXPECT_TRUE(host::ReadSequenceInput(Path("fifo"), bytes, problem)) << problem;
  writer.join();
  EXPECT_EQ(bytes, expected);
}

// A writer that opens the FIFO and closes it without a byte leaves an empty sequence, not
// a refusal: someone did write to it.
TEST_F(SequenceReading, AFifoWhoseWriterWritesNothingIsEmpty) {
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  std::thread writer([&] {
    const int fd = OpenWhenRead(Path("fifo"));
    if (fd >= 0) close(fd);
  });
  std::string bytes = "stale";
  std::string problem;
  EXPECT_TRUE(host::ReadSequenceInput(Path("fifo"), bytes, problem)) << problem;
  writer.join();
  EXPECT_EQ(bytes, "");
}

// More through a pipe than any sequence holds is refused, as a file of that size is.
TEST_F(SequenceReading, APipePastTheLimitIsRefused) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  std::thread writer([&] {
    const std::string block(65536, ' ');
    size_t sent = 0;
    while (sent <= host::MaxSequenceBytes) {
      const ssize_t n = write(ends[1], block.data(), block.size());
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    close(ends[1]);
  });
  std::string bytes;
  std::string problem;
  const bool read =
      host::ReadSequenceInput("/proc/self/fd/" + std::to_string(ends[0]), bytes, problem);
  close(ends[0]);  // the writer, if still writing, ends on EPIPE
  writer.join();
  EXPECT_FALSE(read);
  EXPECT_NE(problem.find("more than 5120000 bytes"), std::string::npos) << problem;
}

}  // namespace
