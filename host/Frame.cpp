// A frame of PixelYC; see Frame.h.
#include "host/Frame.h"

#include <algorithm>

namespace host {

Frame::Frame(int32_t width, int32_t height, int32_t stride)
    : width_(width), height_(height), stride_(stride < 0 ? width : stride) {
  const size_t rows = height_ > 0 ? static_cast<size_t>(height_) : 0;
  const size_t image = rows * static_cast<size_t>(std::max(stride_, 0));
  // Everything gets the canary first; Fill then clears just the image, so the guard bands and
  // stride padding keep it. A frame 640 by 480 with the default stride holds 307200 + 128 pixels.
  pixels_.assign(image + 2 * GuardPixels, PixelYC{Canary, Canary, Canary});
  Fill([](int32_t, int32_t) { return PixelYC{0, 0, 0}; });
}

void Frame::Fill(const std::function<PixelYC(int32_t, int32_t)>& colour) {
  for (int32_t y = 0; y < height_; ++y) {
    for (int32_t x = 0; x < width_; ++x) At(x, y) = colour(x, y);
  }
}

}  // namespace host
