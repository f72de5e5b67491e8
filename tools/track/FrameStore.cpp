// Frames kept for tracking backwards; see FrameStore.h.
#include "tools/track/FrameStore.h"

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "tools/Files.h"
#include "tools/Utf8.h"

#if defined(_WIN32)
#include <io.h>
#include <sys/stat.h>
#else
#include <sys/types.h>
#include <unistd.h>
#endif

namespace tools {

namespace {

// Moves the file's position to `offset` bytes from its start.
bool SeekTo(std::FILE* file, int64_t offset) {
#if defined(_WIN32)
  // A long has 32 bits on Windows, so plain fseek could not reach past 2 GB.
  return _fseeki64(file, offset, SEEK_SET) == 0;
#else
  static_assert(sizeof(off_t) >= 8, "frames past 2 GB need a 64-bit file offset");
  return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

}  // namespace

// The budget becomes a whole number of frames: 10,000,000 bytes hold four of 1920x1080 (2,073,600
// bytes each). An empty frame or a budget of zero or less gives 0, which also avoids dividing by
// zero. Members are initialised in declaration order, so frameBytes_ has to be declared before
// inMemory_.
FrameStore::FrameStore(int32_t width, int32_t height, int64_t memoryBudget)
    : width_(width),
      height_(height),
      frameBytes_(static_cast<size_t>(width) * static_cast<size_t>(height)),
      inMemory_(frameBytes_ == 0 || memoryBudget <= 0
                    ? 0
                    : static_cast<size_t>(memoryBudget / static_cast<int64_t>(frameBytes_))) {}

FrameStore::~FrameStore() {
  if (file_ != nullptr) std::fclose(file_);
}

void FrameStore::Open() {
  where_ = TemporaryFolder();
  // Shared by all stores in the process, so two of them do not try the same number.
  static std::atomic<unsigned> next{0};
  const std::string stem = where_ + "tolvane-frames-" + std::to_string(ProcessId()) + "-";
  int error = 0;
  for (int attempt = 0; attempt < 1000 && file_ == nullptr; ++attempt) {
    const std::string path = stem + std::to_string(next++);
#if defined(_WIN32)
    // Only a new file, deleted when closed, kept in the cache where it can be.
    const int fd = _wopen(Widen(path).c_str(),
                          _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_TEMPORARY | _O_SHORT_LIVED,
                          _S_IREAD | _S_IWRITE);
    // Saved at once, because later calls may change errno before the message is built.
    error = errno;
    if (fd < 0) {
      if (error != EEXIST) break;
      continue;
    }
    file_ = _fdopen(fd, "w+b");
    error = errno;
    if (file_ == nullptr) {
      _close(fd);
      break;
    }
#else
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    error = errno;
    if (fd < 0) {
      // Only a name already taken is worth another try; any other error ends the loop and is
      // reported below.
      if (error != EEXIST) break;
      continue;
    }
    unlink(path.c_str());  // nothing to clean up however the run ends
    file_ = fdopen(fd, "w+b");
    error = errno;
    if (file_ == nullptr) {
      // Until fdopen succeeds the descriptor is still ours to close; afterwards fclose does it.
      close(fd);
      break;
    }
#endif
  }
  if (file_ == nullptr) {
    throw std::runtime_error("cannot create a temporary file in " + where_ +
                             " for the frames tracked backwards: " + std::strerror(error));
  }
}

// The first frames go to memory and the later ones to the file, without a return to memory once
// one is spooled, so an index alone tells Get where a frame is.
void FrameStore::Add(const LumaView& frame) {
  if (memory_.size() < inMemory_ && Spooled() == 0) {
    std::vector<uint8_t>& luma = memory_.emplace_back(frameBytes_);
    for (int32_t y = 0; y < height_; ++y) {
      // Copies row by row to drop the source's stride; stored rows are packed at width_ bytes.
      std::copy_n(frame.Pixels + y * frame.Stride, width_,
                  luma.data() + static_cast<size_t>(y) * static_cast<size_t>(width_));
    }
    ++count_;
    return;
  }
  if (file_ == nullptr) Open();
  const int64_t offset = Spooled() * static_cast<int64_t>(frameBytes_);
  // Get moves the position, so each write seeks to the end of the counted frames first.
  bool ok = SeekTo(file_, offset);
  for (int32_t y = 0; ok && y < height_; ++y) {
    ok = std::fwrite(frame.Pixels + y * frame.Stride, 1, static_cast<size_t>(width_), file_) ==
         static_cast<size_t>(width_);
  }
  // A full disk may show only when the buffer goes out.
  if (ok) ok = std::fflush(file_) == 0;
  if (!ok) {
    throw std::runtime_error("cannot write the frames tracked backwards to a temporary file in " +
                             where_ + ": " + std::strerror(errno));
  }
  // Counted only after a complete write, so a failed frame cannot be fetched.
  ++count_;
}

// With four frames in memory, index 6 is read at 2 * frameBytes_ in the file. A frame from the
// file is returned as a view of read_, which the next such Get overwrites.
LumaView FrameStore::Get(int64_t index) {
  if (index < 0 || index >= count_) throw std::out_of_range("no such frame kept");
  if (index < static_cast<int64_t>(memory_.size())) {
    return {width_, height_, width_, memory_[static_cast<size_t>(index)].data()};
  }
  read_.resize(frameBytes_);
  const int64_t offset =
      (index - static_cast<int64_t>(memory_.size())) * static_cast<int64_t>(frameBytes_);
  if (!SeekTo(file_, offset) || std::fread(read_.data(), 1, frameBytes_, file_) != frameBytes_) {
    throw std::runtime_error(
        "cannot read back the frames tracked backwards from a temporary "
        "file in " +
        where_);
  }
  return {width_, height_, width_, read_.data()};
}

}  // namespace tools
