// A frame of PixelYC as the editor hands it to the module: rows of `Stride` pixels, of
// which the first `Width` are the image, with a band of pixels before and after the
// image, so that a test can tell whether anything outside it was written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "plugin/host_abi/HostAbi.h"

namespace host {

class Frame {
 public:
  static constexpr int GuardPixels = 64;
  static constexpr int16_t Canary = 0x5A5A;  // what the guard band and the stride padding hold

  Frame(int32_t width, int32_t height, int32_t stride = -1);
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  int32_t Stride() const { return stride_; }
  PixelYC* Image() { return pixels_.data() + GuardPixels; }
  const PixelYC* Image() const { return pixels_.data() + GuardPixels; }
  PixelYC& At(int32_t x, int32_t y) { return Image()[static_cast<ptrdiff_t>(y) * stride_ + x]; }
  const PixelYC& At(int32_t x, int32_t y) const {
    return Image()[static_cast<ptrdiff_t>(y) * stride_ + x];
  }
  // Fills the image (not the stride padding) from a function of the position.
  void Fill(const std::function<PixelYC(int32_t x, int32_t y)>& colour);
  // Every pixel, the guard band and the stride padding included.
  const std::vector<PixelYC>& Storage() const { return pixels_; }

 private:
  int32_t width_;
  int32_t height_;
  int32_t stride_;
  std::vector<PixelYC> pixels_;
};

}  // namespace host
