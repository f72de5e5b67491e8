// What every video source shares; see VideoSource.h.
#include "tools/video/VideoSource.h"

namespace tools {

// Sizes one frame's sample buffer and splits it into Y, Cb and Cr, packed in that order. Odd sizes
// round the chroma up: 5x3 in 4:2:0 has 3x2 chroma planes, so 15 + 2 * 6 = 27 bytes.
size_t VideoFormat::FrameBytes() const {
  const size_t luma = static_cast<size_t>(Width) * static_cast<size_t>(Height);
  const size_t cw = static_cast<size_t>((Width + (1 << ShiftX) - 1) >> ShiftX);
  const size_t ch = static_cast<size_t>((Height + (1 << ShiftY) - 1) >> ShiftY);
  return luma + 2 * cw * ch;
}

host::YccPlanes PlanesOf(const VideoFormat& format, uint8_t* samples) {
  host::YccPlanes planes;
  planes.Width = format.Width;
  planes.Height = format.Height;
  planes.ShiftX = format.ShiftX;
  planes.ShiftY = format.ShiftY;
  const size_t luma = static_cast<size_t>(format.Width) * static_cast<size_t>(format.Height);
  // Sizes and shifts must be set before this, as the chroma dimensions come from planes itself.
  const size_t chroma =
      static_cast<size_t>(planes.ChromaWidth()) * static_cast<size_t>(planes.ChromaHeight());
  // These point into the caller's buffer, which has to outlive the planes.
  planes.Y = samples;
  planes.Cb = samples + luma;
  planes.Cr = samples + luma + chroma;
  return planes;
}

}  // namespace tools
