// What a host may name as the sequence file: only a regular file of a sequence's size is
// read; a device, a FIFO, a huge file or memory running out never stall, exhaust or throw
// into the host, and the instance goes on with its parameters.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "frei0r/tests/Frei0rTest.h"
#include "host/SequenceFile.h"

#if defined(__SANITIZE_ADDRESS__)
#define SEQUENCE_SOURCE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SEQUENCE_SOURCE_SANITIZED 1
#endif
#endif

namespace frei0r_test {
namespace {

using host::MaxSequenceBytes;

// A file of `size` bytes: the step first, then lines of blanks, then blanks to the size.
void WriteSized(const std::string& path, const std::string& step, size_t size) {
  std::string bytes = step;
  const std::string blanks(99, ' ');
  while (bytes.size() + 100 <= size) bytes += blanks + "\n";
  bytes.append(size - bytes.size(), ' ');
  WriteFile(path, bytes);
}

// A file of `size` bytes without a block of data: it costs no disk and no time to make.
void WriteSparse(const std::string& path, off_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, size), 0);
  close(fd);
}

// Opens `fifo` for writing (which frees a reader blocked in its open) unless Done() is
// called within a minute: a guard, so that a plug-in that waits fails instead of hanging.
class FifoWriterGuard {
 public:
  explicit FifoWriterGuard(std::string fifo)
      : fifo_(std::move(fifo)), thread_([this] { Guard(); }) {}
  ~FifoWriterGuard() { Done(); }
  void Done() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      done_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  bool Fired() const { return fired_; }

 private:
  void Guard() {
    std::unique_lock<std::mutex> hold(lock_);
    if (wake_.wait_for(hold, std::chrono::minutes(1), [this] { return done_; })) return;
    fired_ = true;
    const int fd = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) close(fd);
  }
  std::string fifo_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool done_ = false;
  bool fired_ = false;
  std::thread thread_;
};

TEST(Frei0rSequenceSource, WhatIsNoSequenceFileIsRefusedAndTheParametersApply) {
  const std::string folder = Folder("files");
  const std::string step = "0, 100, 60, 160, 100, 40, -30, 1\n";
  const std::string fifo = folder + "/fifo.csv";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  WriteSparse(folder + "/3gb.csv", off_t{3} << 30);
  WriteSized(folder + "/over.csv", step, MaxSequenceBytes + 1);
  struct Case {
    std::string Path;
    std::string Reason;
  };
  const std::string tooBig = "it holds more than " + std::to_string(MaxSequenceBytes) + " bytes";
  const Case cases[] = {
      {folder + "/missing.csv", "No such file or directory"},
      {folder, "it is a folder"},
      {"/dev/zero", "it is not a regular file"},
      {fifo, "it is not a regular file"},
      {folder + "/3gb.csv", tooBig},
      {folder + "/over.csv", tooBig},
  };
  const Settings live = Warp(40, 30, 200, 120, 30, -20);
  const tools::Picture in = TestPicture(320, 240);
  const tools::Picture expected = Reference(in, live);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    FifoWriterGuard guard(fifo);
    Instance self(320, 240);
    Settings s = live;
    s.Sequence = c.Path;
    tools::Picture out;
    const std::string said = StandardErrorOf([&] {
      self.Apply(s);
      out = self.Update(in, 0.0);
    });
    guard.Done();
    EXPECT_FALSE(guard.Fired()) << "the plug-in waited on the FIFO";
    EXPECT_NE(said.find("cannot use the sequence " + c.Path + " (" + c.Reason), std::string::npos)
        << said;
    EXPECT_TRUE(SamePixels(expected, out));
  }
}

// The limit is where it says: a file of exactly that many bytes is a sequence.
TEST(Frei0rSequenceSource, AFileOfTheLargestSizeIsFollowed) {
  const std::string path = Folder("files") + "/largest.csv";
  WriteSized(path, "0, 100, 60, 160, 100, 40, -30, 1\n", MaxSequenceBytes);
  Settings s = Warp(40, 30, 200, 120, 30, -20);
  s.Sequence = path;
  const tools::Picture in = TestPicture(320, 240);
  Instance self(320, 240);
  self.Apply(s);
  EXPECT_TRUE(SamePixels(Reference(in, Warp(100, 60, 160, 100, 40, -30)), self.Update(in, 0.0)));
}

#if !defined(SEQUENCE_SOURCE_SANITIZED)
// Pages of address space the process holds now.
rlim_t AddressSpace() {
  std::ifstream statm("/proc/self/statm");
  rlim_t pages = 0;
  statm >> pages;
  return pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}

// Takes every piece of memory the allocator can still give under the cap (freed blocks of
// earlier tests among them), first in blocks of 4096 bytes, then of every smaller size
// the allocator keeps lists of its own for, and keeps them in two lists.
struct Eaten {
  void* Large = nullptr;
  void* Small = nullptr;
};
void* EatBlocks(size_t size) {
  void* list = nullptr;
  for (void* block = std::malloc(size); block != nullptr; block = std::malloc(size)) {
    *static_cast<void**>(block) = list;
    list = block;
  }
  return list;
}
Eaten EatFreeMemory() {
  Eaten eaten;
  eaten.Large = EatBlocks(4096);
  for (size_t size = 4096; size >= 16; size -= 16) {
    void* list = EatBlocks(size);
    while (list != nullptr) {
      void* next = *static_cast<void**>(list);
      *static_cast<void**>(list) = eaten.Small;
      eaten.Small = list;
      list = next;
    }
  }
  return eaten;
}

// Gives back `count` of the large blocks, neighbours that merge: a reserve for messages,
// too small for a frame or a file.
void GiveBack(Eaten& eaten, int count) {
  for (int i = 0; i < count && eaten.Large != nullptr; ++i) {
    void* next = *static_cast<void**>(eaten.Large);
    std::free(eaten.Large);
    eaten.Large = next;
  }
}

// With the address space capped, an instance that cannot be made, a sequence that needs
// memory to read and a frame that needs memory to convert: nothing is thrown into the
// host (an escaped exception would end the child with SIGABRT), construction gives no
// instance, the frame passes unchanged, and once memory is back the instance renders with
// its parameters, not with a half-taken sequence.
TEST(Frei0rSequenceSource, NoMemoryThrowsNothingIntoTheHost) {
  const std::string folder = Folder("files");
  const std::string csv = folder + "/big.csv";
  WriteSized(csv, "0, 100, 60, 160, 100, 40, -30, 1\n", MaxSequenceBytes);
  const Settings live = Warp(40, 30, 200, 120, 30, -20);
  const tools::Picture in = TestPicture(2048, 2048);
  const tools::Picture expected = Reference(in, live);
  tools::Picture out = in;
  Instance self(2048, 2048);
  self.Apply(live);
  const auto* from = reinterpret_cast<const uint32_t*>(in.Pixels.data());
  auto* to = reinterpret_cast<uint32_t*>(out.Pixels.data());
  const std::string err = folder + "/child.err";
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 2);
    rlimit cap{};
    getrlimit(RLIMIT_AS, &cap);
    const rlimit before = cap;
    cap.rlim_cur = AddressSpace() + (rlim_t{1} << 20);
    setrlimit(RLIMIT_AS, &cap);
    Eaten eaten = EatFreeMemory();
    const bool refused = LoadPlugin().Construct(64, 48) == nullptr;
    GiveBack(eaten, 64);
    char* text = const_cast<char*>(csv.c_str());
    LoadPlugin().SetParam(self.Handle(), &text, LoadPlugin().Index("sequence"));
    std::fill(out.Pixels.begin(), out.Pixels.end(), uint8_t{0xA5});
    LoadPlugin().Update(self.Handle(), 0.0, from, to);
    const bool passed = out.Pixels == in.Pixels;
    setrlimit(RLIMIT_AS, &before);
    LoadPlugin().Update(self.Handle(), 0.0, from, to);
    const bool live = out.Pixels == expected.Pixels;
    _exit((passed ? 0 : 1) | (live ? 0 : 2) | (refused ? 0 : 4));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  const std::string said = ReadFile(err);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << ": " << said;
  EXPECT_EQ(WEXITSTATUS(status) & 1, 0) << "the frame did not pass unchanged";
  EXPECT_EQ(WEXITSTATUS(status) & 2, 0) << "the parameters did not apply afterwards";
  EXPECT_EQ(WEXITSTATUS(status) & 4, 0) << "an instance was made without memory";
  EXPECT_NE(said.find("cannot use the sequence " + csv + " (no memory"), std::string::npos) << said;
  EXPECT_NE(said.find("out of memory for a frame"), std::string::npos) << said;
}
#else
TEST(Frei0rSequenceSource, NoMemoryThrowsNothingIntoTheHost) {
  GTEST_SKIP() << "the sanitizers reserve more address space than any cap leaves";
}
#endif

}  // namespace
}  // namespace frei0r_test
