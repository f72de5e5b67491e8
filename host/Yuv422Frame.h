// A frame held as packed 8-bit 4:2:2 (Y0 Cb Y1 Cr, rows without padding, an even width),
// as MLT hands its filters video, with the conversion services the module calls on it.
//
// The module is handed a PixelYC frame that is filled only where it asks: a service call
// that reads or writes frame pixels fills those pixels from the 4:2:2 bytes first. The
// columns of a row the module reads are converted to PixelBGR once and kept; later reads
// of them are copies, and a write compares what it brings with what is kept, so that only
// the pixels whose colour changes are converted (a pixel written back in the colour it
// reads as keeps its own value, as the command line keeps it). The warp view converts
// ahead what the last frame of the same size read: the pool's helpers from the last row
// back while the module reads from the first on, converting a row itself where no helper
// has taken it yet, so that it never waits for a helper to wake. In the range-check view,
// where the module shades the frame itself, the part it shades is filled first.
//
// Compose packs the pixel pairs that may have changed back into bytes; every other pair
// keeps its bytes, and so does a pair whose PixelYC are still those its bytes filled it
// with, since the round trip 4:2:2 -> PixelYC -> 4:2:2 is exact. Pixels are converted as
// the command line converts a YUV4MPEG2 4:2:2 frame (host/VideoConvert.h), so both give
// the same bytes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "host/ConversionServices.h"
#include "host/Pool.h"
#include "host/VideoConvert.h"
#include "plugin/host_abi/HostAbi.h"

namespace host {

class Yuv422Frame final : public ConversionServices {
 public:
  Yuv422Frame() = default;
  Yuv422Frame(const Yuv422Frame&) = delete;
  Yuv422Frame& operator=(const Yuv422Frame&) = delete;
  ~Yuv422Frame() override;

  // `data` holds height rows of width pixels (width even), changed in place by Compose.
  void Start(uint8_t* data, int32_t width, int32_t height, YccRange range);
  FrameProcInfo Info();

  // Rows first .. end - 1, columns columnFirst .. columnEnd - 1 (held to the frame, widened
  // to whole pairs) filled now, over the pool, for a module that works on the PixelYC
  // itself there and nowhere else: Compose then packs every pixel of them. The rest of a
  // row is filled when a service call uses the row. The services convert at each call
  // from here to Compose.
  void FillRows(WorkPool& pool, int32_t first, int32_t end, int32_t columnFirst, int32_t columnEnd);
  void FillAll(WorkPool& pool) { FillRows(pool, 0, height_, 0, width_); }

  // The columns of each row the last frame of this size read through YcToRgb filled and
  // converted to PixelBGR, by the pool's helpers from now on and by the services as the
  // module reads them (none when the pool has one thread or the work is small).
  void ConvertAhead(WorkPool& pool);

  int32_t YcToRgb(PixelBGR* to, const PixelYC* from, int32_t count) override;
  int32_t RgbToYc(PixelYC* to, const PixelBGR* from, int32_t count) override;

  // The pixels that changed back into the 4:2:2 bytes, over the pool.
  void Compose(WorkPool& pool);

  // Since Start: rows filled, whole or in part (what the module read or wrote, or FillRows
  // gave it); rows queued by ConvertAhead.
  int32_t RowsFilled() const;
  int32_t RowsConvertedAhead() const { return ahead_; }

  // The fewest pixels a job (filling, converting ahead; packing takes four times as many,
  // being quicker) hands to the pool's helpers; a smaller one runs on the caller alone,
  // where waking the helpers would cost more than they save. The caller works through
  // every job too, from the other end: a helper slow to wake costs nothing, and one that
  // has taken a row holds the frame up only until that row is done. Tests take 0, to run every job
  // over the pool.
  static constexpr int64_t DefaultLeastPooledPixels = LeastChunkPixels / 2;
  void SetLeastPooledPixels(int64_t pixels) { leastPooled_ = pixels; }

 private:
  // Where a run of bytes lies: wholly in the frame's pixels; in any of them.
  bool Inside(const void* p, size_t bytes) const;
  bool Touches(const void* p, size_t bytes) const;
  // Fills the rows a run of bytes at `p` covers; when `write`, marks them changed
  // anywhere (and forgets their PixelBGR).
  void Use(const void* p, size_t bytes, bool write);
  // Frame row and column of a run of whole pixels inside one row; false otherwise.
  bool Locate(const void* p, int32_t count, int32_t& row, int32_t& column) const;
  void Prefetch(int32_t y, int32_t x, int32_t count) const;
  void FillPairs(int32_t y, int32_t first, int32_t end);
  void Fill(int32_t y, int32_t first, int32_t end);
  void FillRow(int32_t y);
  // Row y's PixelBGR (indexed by column), its columns first .. end - 1 converted from
  // their PixelYC where not kept yet; a row's kept columns stay one run.
  PixelBGR* ColoursOf(int32_t y, int32_t first, int32_t end);
  PixelBGR* SlotOf(int32_t y);
  void ConvertColumns(int32_t y, int32_t first, int32_t end, PixelBGR* row);
  // A run of pixels written into row y from `column` on, only where the colour changes.
  void WriteChanged(int32_t y, int32_t column, const PixelBGR* from, int32_t count);
  // The pairs of row y from `first` to `end` (even) whose PixelYC changed, back into bytes.
  void ComposeRow(int32_t y, int32_t first, int32_t end);
  void Changed(int32_t y, int32_t first, int32_t end);

  uint8_t* data_ = nullptr;
  int32_t width_ = 0;
  int32_t height_ = 0;
  YccRange range_ = YccRange::Studio;
  bool tables_ = false;
  // The PixelYC of each byte in range_, as words: luma in bits 0..15, Cb in 16..31, Cr
  // in 32..47, so that a pixel is the OR of three entries.
  uint64_t luma_[256] = {};
  uint64_t cb_[256] = {};
  uint64_t cr_[256] = {};
  bool direct_ = false;             // FillRows ran: the module may change PixelYC itself
  std::vector<PixelYC> frame_;      // what the module is handed, and one pixel to spare
  std::vector<int32_t> fillFirst_;  // per row: the columns filled
  std::vector<int32_t> fillEnd_;
  std::vector<int32_t> readFirst_;  // per row: the columns read through YcToRgb
  std::vector<int32_t> readEnd_;
  std::vector<int32_t> slot_;         // per row: its PixelBGR in colours_, or -1
  std::vector<int32_t> colourFirst_;  // per row: the columns of its PixelBGR kept
  std::vector<int32_t> colourEnd_;
  std::vector<int32_t> changedFirst_;  // per row: the columns that may have changed
  std::vector<int32_t> changedEnd_;
  std::vector<PixelBGR> colours_;  // rows of PixelBGR, as the row's PixelYC convert now
  int32_t slots_ = 0;
  int32_t ahead_ = 0;
  struct ReadRun {
    int32_t Row, First, End;
  };
  std::vector<ReadRun> lastRead_;  // what the last frame read, of a frame of the last size
  // Converting ahead: the runs queued, each row's state and place in the queue, and the
  // last run no helper has taken. Helpers take runs from the last one back; the module's
  // thread converts a row it reads itself unless a helper has taken it.
  enum : uint8_t { NotQueued, Queued, Taken, Converted };
  std::vector<ReadRun> queue_;
  std::vector<int32_t> queued_;
  std::unique_ptr<std::atomic<uint8_t>[]> state_;
  size_t states_ = 0;
  std::atomic<int32_t> back_{0};
  bool pending_ = false;  // runs queued may not all be converted yet
  // Run i converted, unless another thread has taken it: whether this one did.
  bool ConvertQueued(int32_t i);
  // Row y's queued run converted (a row not queued: the helpers done with the queue first).
  void Await(int32_t y);
  // The helpers done with the queue (the runs left are converted as they are asked for).
  void Settle();
  // work(i) for i from 0 to count - 1, returning when all have run: on the caller from the
  // first on and, from `least` pixels on, on helpers from the last one back, each item
  // taken by one thread.
  void Share(WorkPool& pool, int32_t count, int64_t pixels, int64_t least,
             const std::function<void(int32_t)>& work);
  std::unique_ptr<std::atomic<uint8_t>[]> take_;
  size_t takes_ = 0;
  std::atomic<int32_t> shareBack_{0};
  const std::function<void(int32_t)>* shared_ = nullptr;
  int32_t lastWidth_ = 0;
  int32_t lastHeight_ = 0;
  std::vector<int32_t> rows_;  // scratch: rows to work on over the pool
  int64_t leastPooled_ = DefaultLeastPooledPixels;
  WorkPool::Background background_;  // last: it waits for its helpers before the rest goes
};

}  // namespace host
