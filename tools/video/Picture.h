// PNG pictures, read and written through stb, and binary PGM and PPM pictures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/Frame.h"

namespace tools {

// Pgm writes the green samples: a grey picture's, which the host's conversions keep grey.
enum class PictureKind { Png, Ppm, Pgm };

// 8-bit RGB or RGBA pixels, row after row. Alpha, when there is any, is carried through
// untouched.
struct Picture {
  int32_t Width = 0;
  int32_t Height = 0;
  int Channels = 3;   // 3 or 4
  bool Grey = false;  // read from a grey PNG or a PGM
  std::vector<uint8_t> Pixels;
};

// The largest picture taken, in pixels, as for video; tests and fuzzing may ask for less.
// A few bytes of header can ask for far more than the file holds, and the decoder takes
// the memory for all of it first.
inline constexpr int64_t PictureAreaLimit = int64_t{1} << 26;

// Decodes a whole PNG, PGM or PPM file, every sample rounded to 8 bits (a 16-bit PNG,
// a PNM of any maximum value); throws std::runtime_error with a one-line reason, for a
// malformed header or a file shorter than its pixels among others.
Picture DecodePicture(const std::string& bytes, int64_t areaLimit = PictureAreaLimit);
std::string EncodePicture(const Picture& picture, PictureKind kind);

// RGB to the host's PixelYC and back, through the host's own colour conversions, for
// the rows first .. end - 1 (end -1: to the last row).
void PictureToFrame(const Picture& picture, host::Frame& frame, int32_t first = 0,
                    int32_t end = -1);
void FrameToPicture(const host::Frame& frame, Picture& picture, int32_t first = 0,
                    int32_t end = -1);

}  // namespace tools
