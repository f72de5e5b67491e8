// The luma frames kept for tracking backwards, in bounded memory: the first ones in memory
// up to a budget, every one after that in a temporary file that no other program sees and
// that goes when the store goes, however the run ends (unlinked at once on POSIX, opened
// to be deleted on close on Windows). A long clip between two keys then needs disk space
// (width x height bytes a frame) rather than memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/track/Track.h"

namespace tools {

class FrameStore {
 public:
  // Frames of `width` x `height`; `memoryBudget` bytes of them are kept in memory.
  FrameStore(int32_t width, int32_t height, int64_t memoryBudget);
  ~FrameStore();
  FrameStore(const FrameStore&) = delete;
  FrameStore& operator=(const FrameStore&) = delete;

  // Keeps a copy of `frame` as the next one. Throws std::runtime_error with a one-line
  // reason when the temporary file cannot be made or written (a full disk).
  void Add(const LumaView& frame);
  // Frame `index` (0 for the first added), valid until the next call of Get or Add.
  // Throws std::runtime_error when the temporary file cannot be read.
  LumaView Get(int64_t index);

  int64_t Count() const { return count_; }
  // How many of them went to the temporary file.
  int64_t Spooled() const { return count_ - static_cast<int64_t>(memory_.size()); }

 private:
  void Open();
  int32_t width_, height_;
  size_t frameBytes_;
  size_t inMemory_;  // how many frames the budget holds
  int64_t count_ = 0;
  std::vector<std::vector<uint8_t>> memory_;
  std::FILE* file_ = nullptr;
  std::string where_;  // the temporary folder, for messages
  std::vector<uint8_t> read_;
};

}  // namespace tools
