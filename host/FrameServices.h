// The conversion services as the host answers them during one frame callback.
//
// Alone (no pool, or a pool of one thread) each call converts its pixels there and
// then. With a pool, the work goes ahead of the module and after it: a request for a
// frame row converts that row and the rows the module is likely to ask for next, in
// parallel, into rows of the host's own, and later requests copy from there; a
// conversion into the frame is kept (its source copied) and done together with the
// others, in parallel, when the module next reads the frame through a service or when
// the callback returns. Every byte a request gives, and every byte of the frame when
// the callback has returned, is what converting at each call gives, for requests in
// any order: a row converted ahead is used only while no conversion has written into
// it since, and writes into one row land in the order they were asked. What the host
// relies on: while the callback runs, the frame changes only through the services.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "host/Pool.h"
#include "plugin/host_abi/HostAbi.h"

namespace host {

class FrameServices {
 public:
  // Null, or a pool of one thread: every request is converted when it is made.
  void UsePool(WorkPool* pool) { pool_ = pool; }
  WorkPool* Pool() const { return pool_; }

  // Runs before the services read or write frame row `row` from column 0 up to `end`
  // (a host that fills its frame lazily fills it here); on any thread of the pool, for
  // different rows at once.
  std::function<void(int32_t row, int32_t end)> BeforeRowUse;

  // The frame of the callback about to run, and its end: what is left lands then.
  void Begin(const FrameProcInfo& frame);
  void End();

  int32_t YcToRgb(PixelBGR* to, const PixelYC* from, int32_t count);
  int32_t RgbToYc(PixelYC* to, const PixelBGR* from, int32_t count);

  // Frame rows converted by the services in the last frame, ahead or on request.
  int64_t RowsConverted() const { return rowsConverted_; }

 private:
  struct Place {
    int32_t Row;
    int32_t Column;
  };
  struct Write {
    int32_t Row;
    int32_t Column;
    int32_t Count;
    size_t Source;  // first pixel in written_
  };
  static constexpr int32_t CacheRows = 256;  // as many rows as a band holds

  bool Parallel() const { return active_ && pool_ != nullptr && pool_->Threads() > 1; }
  // Where a run of `count` pixels at `p` lies in the frame, when it lies within one row.
  bool Locate(const void* p, int32_t count, Place& place) const;
  bool TouchesFrame(const void* p, size_t bytes) const;
  // Calls BeforeRowUse for (and forgets what was converted ahead of) the rows a run of
  // bytes of the frame covers.
  void UseRows(const void* p, size_t bytes, bool written);
  PixelBGR* CachedRow(int32_t row) { return &cache_[static_cast<size_t>(row - top_) * width_]; }
  // Row `row` converted ahead up to `end`, with those likely to be asked next.
  void ConvertAhead(int32_t row, int32_t end);
  void Flush();

  WorkPool* pool_ = nullptr;
  bool active_ = false;
  PixelYC* image_ = nullptr;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t stride_ = 0;
  int64_t rowsConverted_ = 0;

  int32_t top_ = 0;                 // the frame row of the first cached row
  std::vector<PixelBGR> cache_;     // CacheRows rows of width_ pixels
  std::vector<int32_t> cachedEnd_;  // per cached row: columns converted from 0; 0 none
  int32_t window_ = 0;              // rows converted ahead at the next miss

  // What the last frame read, to convert its rows at once when this one starts alike.
  int32_t firstRead_ = -1, firstEnd_ = 0, lastRead_ = -1;
  int32_t lastFirstRead_ = -1, lastFirstEnd_ = 0, lastRows_ = 0;

  std::vector<Write> writes_;
  std::vector<PixelBGR> written_;    // the writes' sources, copied when they were asked
  std::vector<uint8_t> rowWriting_;  // per frame row: a write into it is waiting
};

}  // namespace host
