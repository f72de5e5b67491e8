// PNG and binary PPM pictures, read and written through stb.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/Host.h"

namespace tools {

enum class PictureKind { Png, Ppm };

// 8-bit RGB or RGBA pixels, row after row. Alpha, when there is any, is carried through
// untouched.
struct Picture {
  int32_t Width = 0;
  int32_t Height = 0;
  int Channels = 3;  // 3 or 4
  std::vector<uint8_t> Pixels;
};

// The largest picture taken, in pixels, as for video; tests and fuzzing may ask for less.
// A few bytes of header can ask for far more than the file holds, and the decoder takes
// the memory for all of it first.
inline constexpr int64_t PictureAreaLimit = int64_t{1} << 26;

// Decodes a whole PNG or PPM file; throws std::runtime_error with a one-line reason.
Picture DecodePicture(const std::string& bytes, int64_t areaLimit = PictureAreaLimit);
std::string EncodePicture(const Picture& picture, PictureKind kind);

// RGB to the host's PixelYC and back, through the host's own colour conversions, for
// the rows first .. end - 1 (end -1: to the last row).
void PictureToFrame(const Picture& picture, host::Frame& frame, int32_t first = 0,
                    int32_t end = -1);
void FrameToPicture(const host::Frame& frame, Picture& picture, int32_t first = 0,
                    int32_t end = -1);

}  // namespace tools
