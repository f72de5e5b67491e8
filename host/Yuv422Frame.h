// A frame held as packed 8-bit 4:2:2 (Y0 Cb Y1 Cr, rows without padding, an even width),
// as MLT hands its filters video, with the conversion services the module calls on it.
//
// The module is handed a PixelYC frame that is filled only where it asks: a service call
// that reads or writes frame pixels fills their rows from the 4:2:2 bytes first. A row the
// module reads is converted to PixelBGR once and kept; later reads of it are copies, and
// a write compares what it brings with what is kept, so that only the pixels whose colour
// changes are converted (a pixel written back in the colour it reads as keeps its own
// value, as the command line keeps it). The warp view converts the rows the last frame of
// the same size read ahead, over the pool. In the range-check view, where the module
// shades the frame itself, the rows it shades are filled first (over the pool).
//
// Compose writes back the pixel pairs whose PixelYC differ from what their bytes fill
// them with; every other pair keeps its bytes, which is what converting the whole row
// gives, since the round trip 4:2:2 -> PixelYC -> 4:2:2 is exact. Rows are converted as
// the command line converts a YUV4MPEG2 4:2:2 frame (host/VideoConvert.h), so both give
// the same bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "host/ConversionServices.h"
#include "host/Pool.h"
#include "host/VideoConvert.h"
#include "plugin/host_abi/HostAbi.h"

namespace host {

class Yuv422Frame final : public ConversionServices {
 public:
  // `data` holds height rows of width pixels (width even), changed in place by Compose.
  void Start(uint8_t* data, int32_t width, int32_t height, YccRange range);
  FrameProcInfo Info();

  // Rows first .. end - 1, columns columnFirst .. columnEnd - 1 (held to the frame, widened
  // to whole pairs) filled now, over the pool, for a module that works on the PixelYC
  // itself there and nowhere else: Compose then looks at every pixel of them. The rest of
  // a row is filled when a service call uses the row. The services convert at each call
  // from here to Compose.
  void FillRows(WorkPool& pool, int32_t first, int32_t end, int32_t columnFirst, int32_t columnEnd);
  void FillAll(WorkPool& pool) { FillRows(pool, 0, height_, 0, width_); }

  // The rows the last frame of this size read through YcToRgb, filled and converted to
  // PixelBGR now, over the pool.
  void ConvertAhead(WorkPool& pool);

  int32_t YcToRgb(PixelBGR* to, const PixelYC* from, int32_t count) override;
  int32_t RgbToYc(PixelYC* to, const PixelBGR* from, int32_t count) override;

  // The pixels that changed back into the 4:2:2 bytes, over the pool.
  void Compose(WorkPool& pool);

  // Since Start: rows filled, whole or in part (what the module read or wrote, or FillRows
  // gave it); rows
  // converted to PixelBGR by ConvertAhead.
  int32_t RowsFilled() const;
  int32_t RowsConvertedAhead() const { return ahead_; }

  // The fewest pixels a job (filling, converting ahead, composing) hands to the pool; a
  // smaller one runs on the caller alone: on a busy machine a helper may wait for a core
  // while the frame waits for it, which costs more than such a job saves (at 1080p the
  // range-check view's jobs and the warp view's writing back; the warp view's rows
  // converted ahead go to the pool). Tests take 0, to run every job over the pool.
  static constexpr int64_t DefaultLeastPooledPixels = 4 * LeastChunkPixels;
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
  void FillPairs(int32_t y, int32_t first, int32_t end);
  void FillRow(int32_t y);
  // Row y's PixelBGR, converted from its PixelYC when not kept yet.
  PixelBGR* ColoursOf(int32_t y);
  void ConvertRow(int32_t y, PixelBGR* to);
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
  std::vector<uint8_t> read_;          // per row: read through YcToRgb
  std::vector<int32_t> slot_;          // per row: its PixelBGR in colours_, or -1
  std::vector<int32_t> changedFirst_;  // per row: the columns that may have changed
  std::vector<int32_t> changedEnd_;
  std::vector<PixelBGR> colours_;  // rows of PixelBGR, as the row's PixelYC convert now
  int32_t slots_ = 0;
  int32_t ahead_ = 0;
  std::vector<int32_t> lastRead_;  // the rows the last frame read, of a frame of last size
  int32_t lastWidth_ = 0;
  int32_t lastHeight_ = 0;
  std::vector<int32_t> rows_;  // scratch: rows to work on over the pool
  int64_t leastPooled_ = DefaultLeastPooledPixels;
};

}  // namespace host
