// A frame held as packed 8-bit 4:2:2 (Y0 Cb Y1 Cr, rows without padding, an even width),
// as MLT hands its filters video, with the conversion services the module calls on it.
//
// The module is handed a PixelYC frame that is filled only where it asks: a service call
// that reads or writes frame pixels fills their rows from the 4:2:2 bytes first, and the
// rows it wrote are converted back afterwards; the others keep their bytes, and so do the
// pixels written back in the colour they read as. In the
// range-check view, where the module shades the frame itself, every row is filled first
// (over the pool) and the rows that changed go back. Rows are converted as the command
// line converts a YUV4MPEG2 4:2:2 frame (host/VideoConvert.h), so both give the same bytes.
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

  // Every row filled now, over the pool; Compose then takes the rows that changed.
  void FillAll(WorkPool& pool);

  int32_t YcToRgb(PixelBGR* to, const PixelYC* from, int32_t count) override;
  int32_t RgbToYc(PixelYC* to, const PixelBGR* from, int32_t count) override;

  // The rows written (after FillAll: changed) back into the 4:2:2 bytes, over the pool.
  void Compose(WorkPool& pool);

  // Rows filled since Start: what the module read or wrote.
  int32_t RowsFilled() const;

 private:
  // Whether a run of bytes lies wholly in the frame's pixels.
  bool Inside(const void* p, size_t bytes) const;
  // Fills the rows a run of bytes at `p` covers; marks them written when `write`.
  void Use(const void* p, size_t bytes, bool write);
  void FillRow(int32_t y);
  void ComposeRow(int32_t y);

  uint8_t* data_ = nullptr;
  int32_t width_ = 0;
  int32_t height_ = 0;
  YccRange range_ = YccRange::Studio;
  bool tables_ = false;
  int16_t luma_[256] = {};  // LumaFromByte and ChromaFromByte of each byte in range_
  int16_t chroma_[256] = {};
  bool all_ = false;              // every row filled, `before_` holding them as they came
  std::vector<PixelYC> frame_;    // what the module is handed
  std::vector<PixelYC> before_;   // after FillAll: the rows as filled
  std::vector<uint8_t> filled_;   // per row
  std::vector<uint8_t> written_;  // per row
};

}  // namespace host
