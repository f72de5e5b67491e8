// The conversion services as the host answers them during one frame callback.
//
// Alone (no pool, or a pool of one thread) each call converts its pixels there and
// then. With a pool, the work goes ahead of the module and after it: the rows the last
// frame read are converted in parallel into rows of the host's own, before the module
// is called or at its first request, and requests copy from there (a request for a row
// not converted ahead converts it and the rows likely to be asked next); a conversion
// into the frame is kept (its source copied) and done together with the others, in
// parallel, when the module next reads the frame through a service, when the callback
// returns, or later, before the frame is handed on. Every byte a request gives, and
// every byte of the frame once the writes have landed, is what converting at each call
// gives, for requests in any order: a row converted ahead is used only while no
// conversion has written into it since, and writes into one row land in the order they
// were asked. This relies on the module touching the frame only through the services
// while it warps (ConversionServices.h).
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "host/ConversionServices.h"
#include "host/Pool.h"
#include "plugin/host_abi/HostAbi.h"

namespace host {

// One frame's rows converted ahead and its writes not landed yet.
class FrameWork {
 public:
  // Runs before the services read or write frame row `row` from column 0 up to `end`
  // (a host that fills its frame lazily fills it here); on any thread of the pool, for
  // different rows at once.
  std::function<void(int32_t row, int32_t end)> BeforeRowUse;

  // Frame rows converted ahead or on request since the frame began.
  int64_t RowsConverted() const { return rowsConverted_; }

  // The image the frame's services serve (the frame, or a window of it).
  const PixelYC* Image() const { return image_; }
  // The columns first .. end - 1 of row `row` of that image hold every pixel a service
  // wrote into since the frame began (none: false): a conversion into the frame, or
  // one that landed or waits to; a pixel a write kept counts or not. The rest of the row
  // holds what it held when the frame began, whatever the module wrote through the
  // services; what the module writes by itself (in the range-check view) is not seen.
  bool Written(int32_t row, int32_t& first, int32_t& end) const;

 private:
  friend class FrameServices;
  struct Write {
    int32_t Row;
    int32_t Column;
    int32_t Count;
    size_t Source;  // first pixel in written_
    bool Keep;      // pixels whose colour it brings back stay as they are
  };
  static constexpr int32_t CacheRows = 256;  // as many rows as a band holds

  // Takes `frame`, forgetting what was converted for another.
  void Take(const FrameProcInfo& frame);
  bool Cached(int32_t row, int32_t end) const;
  PixelBGR* CachedRow(int32_t row) { return &cache_[static_cast<size_t>(row - top_) * width_]; }
  void Forget(int32_t row);
  // The row read on request, from column 0 up to `end`, kept as the module read it (one
  // thread, keeping unchanged pixels: what a write is compared with).
  void Remember(int32_t row, int32_t end, const PixelBGR* read);
  // Columns column .. column + count - 1 of `row` written (see Written).
  void MarkWritten(int32_t row, int32_t column, int32_t count);
  // Rows first .. first + rows - 1 converted up to `end` into the cache, over the pool.
  void Convert(WorkPool& pool, int32_t first, int32_t rows, int32_t end, bool urgent);
  void Land(WorkPool& pool, bool urgent);

  PixelYC* image_ = nullptr;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t stride_ = 0;
  int64_t rowsConverted_ = 0;
  int32_t top_ = 0;                 // the frame row of the first cached row
  std::vector<PixelBGR> cache_;     // CacheRows rows of width_ pixels
  std::vector<int32_t> cachedEnd_;  // per cached row: columns converted from 0; 0 none
  std::vector<Write> writes_;
  std::vector<PixelBGR> written_;    // the writes' sources, copied when they were asked
  std::vector<uint8_t> rowWriting_;  // per frame row: a write into it is waiting
  struct Span {
    int32_t First;
    int32_t End;  // 0: nothing written
  };
  std::vector<Span> writtenSpans_;  // per frame row: the columns written (see Written)
  bool ready_ = false;              // converted ahead for the callback about to run
  bool keep_ = false;               // pixels written back as they were stay (see KeepUnchanged)
};

class FrameServices final : public ConversionServices {
 public:
  // On, a conversion into the frame leaves every pixel whose colour it brings back
  // unchanged (the colour YcToRgb gives of it) as it is, so the frame keeps its own bytes
  // wherever the module hands back the colour it read: the native hosts' way. Off, every
  // pixel written is converted, as the editor does.
  void KeepUnchanged(bool on) { keep_ = on; }

  // Null, or a pool of one thread: every request is converted when it is made.
  void UsePool(WorkPool* pool) { pool_ = pool; }
  WorkPool* Pool() const { return pool_; }

  // The hook of the frames that bring no FrameWork of their own (see FrameWork).
  std::function<void(int32_t row, int32_t end)>& BeforeRowUse() { return own_.BeforeRowUse; }

  // Converts into `work`, over the pool, the rows of `frame` the last frame read, from
  // any thread, while no callback uses `work` (the frame must not change before it).
  void ConvertAhead(FrameWork& work, const FrameProcInfo& frame);

  // The frame of the callback about to run (its work, when it was converted ahead), and
  // its end: the writes left land then, or, when `land` is false, when the caller
  // calls Land (from any thread, before the frame is read).
  void Begin(const FrameProcInfo& frame, FrameWork* work = nullptr);
  void End(bool land = true);
  void Land(FrameWork& work);

  int32_t YcToRgb(PixelBGR* to, const PixelYC* from, int32_t count) override;
  int32_t RgbToYc(PixelYC* to, const PixelBGR* from, int32_t count) override;

  // The work of the frame being served, or of the last one.
  const FrameWork& Work() const { return work_ != nullptr ? *work_ : own_; }

 private:
  struct Place {
    int32_t Row;
    int32_t Column;
  };
  // The rows a frame read: the first, its end column and how many rows from there.
  struct Reads {
    int32_t First = -1;
    int32_t End = 0;
    int32_t Rows = 0;
  };

  bool Parallel() const { return active_ && pool_ != nullptr && pool_->Threads() > 1; }
  bool TouchesFrame(const void* p, size_t bytes) const;
  // Where a run of `count` pixels at `p` lies in the frame, when it lies within one row.
  bool Locate(const void* p, int32_t count, Place& place) const;
  // Calls BeforeRowUse for (and, when written, forgets what was converted ahead of and
  // marks wholly written) the rows a run of bytes of the frame covers.
  void UseRows(const void* p, size_t bytes, bool written, bool wholeRows = true);
  // Row `row` converted up to `end`, with those likely to be asked next.
  void ConvertAt(int32_t row, int32_t end);

  WorkPool* pool_ = nullptr;
  bool keep_ = false;
  FrameWork own_;
  FrameWork* work_ = nullptr;
  bool active_ = false;
  Reads reads_;         // this frame's
  int32_t window_ = 0;  // rows converted at the next miss without a prediction
  std::mutex lastMutex_;
  Reads last_;  // the last frame's
};

}  // namespace host
