// Any bytes as a picture for `tolvane render`: decoded as PNG (through stb) or binary
// PGM/PPM (the tool's own reader), as the render command decodes its input, taken into
// the host's PixelYC frame and back. A picture that decodes must hold its size in
// pixels, and a grey one only grey pixels; written again as PNG it must decode to the
// same pixels, as PPM to the same colours, and a grey one as PGM to the same colours.
//
// The decoder takes pictures of at most 2^16 pixels here, so that a header asking for
// a huge picture costs no more than a small one.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "host/standin/Host.h"
#include "tools/video/Picture.h"

namespace {

constexpr int64_t AreaLimit = int64_t{1} << 16;
constexpr int64_t RoundTripLimit = 4096;  // pixels; encoding costs more than decoding

void Check(bool good, const char* what) {
  if (good) return;
  std::fprintf(stderr, "picture_fuzz: %s\n", what);
  std::abort();
}

bool AllGrey(const tools::Picture& p) {
  for (size_t i = 0; i < p.Pixels.size(); i += p.Channels) {
    if (p.Pixels[i] != p.Pixels[i + 1] || p.Pixels[i + 1] != p.Pixels[i + 2]) return false;
  }
  return true;
}

bool SameColours(const tools::Picture& a, const tools::Picture& b) {
  const size_t count = static_cast<size_t>(a.Width) * static_cast<size_t>(a.Height);
  for (size_t i = 0; i < count; ++i) {
    for (int c = 0; c < 3; ++c) {
      if (a.Pixels[i * a.Channels + c] != b.Pixels[i * b.Channels + c]) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tools::Picture picture;
  try {
    picture =
        tools::DecodePicture(std::string(reinterpret_cast<const char*>(data), size), AreaLimit);
  } catch (const std::runtime_error&) {
    return 0;  // not a picture the tool takes: it reports that and stops
  }
  const int64_t area = int64_t{picture.Width} * picture.Height;
  Check(picture.Width >= 1 && picture.Height >= 1 && area <= AreaLimit, "a size out of bounds");
  Check(picture.Channels == 3 || picture.Channels == 4, "neither RGB nor RGBA");
  Check(picture.Pixels.size() == static_cast<size_t>(area) * picture.Channels,
        "pixels that are not the picture's size");
  Check(!picture.Grey || AllGrey(picture), "a grey picture with colour in it");

  host::Frame frame(picture.Width, picture.Height);
  tools::PictureToFrame(picture, frame);
  tools::Picture back = picture;
  tools::FrameToPicture(frame, back);
  for (size_t i = 3; picture.Channels == 4 && i < back.Pixels.size(); i += 4) {
    Check(back.Pixels[i] == picture.Pixels[i], "alpha changed");
  }

  if (area > RoundTripLimit) return 0;
  const tools::Picture png =
      tools::DecodePicture(tools::EncodePicture(picture, tools::PictureKind::Png), AreaLimit);
  Check(png.Width == picture.Width && png.Height == picture.Height &&
            png.Channels == picture.Channels && png.Pixels == picture.Pixels,
        "the PNG written does not decode to the same picture");
  const tools::Picture ppm =
      tools::DecodePicture(tools::EncodePicture(picture, tools::PictureKind::Ppm), AreaLimit);
  Check(ppm.Width == picture.Width && ppm.Height == picture.Height && ppm.Channels == 3 &&
            SameColours(ppm, picture),
        "the PPM written does not decode to the same colours");
  if (picture.Grey) {
    const tools::Picture pgm =
        tools::DecodePicture(tools::EncodePicture(picture, tools::PictureKind::Pgm), AreaLimit);
    Check(pgm.Grey && pgm.Width == picture.Width && pgm.Height == picture.Height &&
              SameColours(pgm, picture),
          "the PGM written does not decode to the same colours");
  }
  return 0;
}
