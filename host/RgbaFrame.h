// A frame held as 8-bit RGBA (red first, alpha last, rows without padding), as frei0r
// hands it over, with the conversion services the module calls on it.
//
// Every colour comes back unchanged through RgbToYc and then YcToRgb (the tests check
// all 2^24, both ways round): so YcToRgb of an input pixel converted to PixelYC is the
// input's own RGB, and a pixel that RgbToYc wrote converts back to the BGR written. In
// the warp view (where the module touches the frame only through the services, see
// ConversionServices.h) the frame is therefore never converted: reads take the input's RGB or what
// was written, writes are kept per row, and the output is the input with the written pixels' RGB
// and the input's alpha, which is what converting every pixel to PixelYC and back the changed ones
// gives. The module's frame is a block of PixelYC that its requests name; a request that needs its
// bytes (a part of a pixel, the frame as the other side of a conversion), and the range-check view,
// where the module shades the frame itself, have the whole frame converted first and the services
// work on it plainly, the output then taking the pixels whose PixelYC changed.
#pragma once

#include <cstdint>
#include <vector>

#include "host/ConversionServices.h"
#include "host/Pool.h"
#include "plugin/host_abi/HostAbi.h"

namespace host {

class RgbaFrame final : public ConversionServices {
 public:
  // The frame's input; the frame the module is to be handed is Image().
  void Start(const uint8_t* in, int32_t width, int32_t height);
  PixelYC* Image() { return frame_.data(); }
  FrameProcInfo Info();

  // Every pixel converted to PixelYC now, over the pool; the services work plainly on it.
  void ConvertAll(WorkPool* pool);

  int32_t YcToRgb(PixelBGR* to, const PixelYC* from, int32_t count) override;
  int32_t RgbToYc(PixelYC* to, const PixelBGR* from, int32_t count) override;

  // Starts copying the input into `out` on the pool's helpers, while the module runs.
  void StartCopy(WorkPool& pool, uint8_t* out);
  // Writes the output, rows split over the pool; `out` may be the input.
  void Compose(WorkPool& pool, uint8_t* out);

 private:
  // The frame pixel a run starts at, when the run lies wholly in the frame's pixels;
  // false when it does not touch them at all; otherwise the whole frame is converted.
  bool Place(const void* p, size_t bytes, bool& inside, size_t& pixel);
  bool Touches(const void* p, size_t bytes) const;
  void ReadRow(int32_t y, int32_t x, int32_t n, PixelBGR* to) const;
  void WriteRow(int32_t y, int32_t x, int32_t n, const PixelBGR* from);
  void InputBgr(int32_t y, int32_t from, int32_t end, PixelBGR* to) const;
  void ComposeWritten(int32_t y, uint8_t* out) const;
  void ComposeChanged(int32_t y, uint8_t* out, std::vector<uint8_t>& converted) const;

  const uint8_t* in_ = nullptr;
  int32_t width_ = 0;
  int32_t height_ = 0;
  bool converted_ = false;           // the frame holds PixelYC: the plain way
  std::vector<PixelYC> frame_;       // what the module is handed
  std::vector<PixelYC> before_;      // converted: the input, to tell what changed
  std::vector<PixelBGR> written_;    // not converted: per row, the pixels written
  std::vector<int32_t> low_, high_;  // per row: the written span (low == high: none)
  WorkPool::Background copy_;        // the input copied into copied_
  uint8_t* copied_ = nullptr;
};

}  // namespace host
