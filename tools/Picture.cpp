// PNG and PPM through stb_image and stb_image_write.
#include "tools/Picture.h"

#include <stdexcept>

#include "host/PictureConvert.h"
#include "tools/Stb.h"

namespace tools {

// Reads the picture's header first to learn its channel count, then decodes the pixels into either
// RGB or RGBA.
Picture DecodePicture(const std::string& bytes) {
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  const int size = static_cast<int>(bytes.size());
  int width = 0;
  int height = 0;
  int channels = 0;
  if (bytes.size() > 0x7FFFFFFF ||
      stbi_info_from_memory(data, size, &width, &height, &channels) == 0) {
    throw std::runtime_error(std::string("cannot decode the picture: ") + stbi_failure_reason());
  }
  Picture picture;
  // Grey (1) and RGB (3) become 3 channels, grey with alpha (2) and RGBA (4) become 4, so alpha
  // survives and grey is spread over three colours.
  picture.Channels = channels == 2 || channels == 4 ? 4 : 3;
  // `channels` still receives the file's own count here; the buffer is laid out by
  // picture.Channels, which is what sizes must use.
  stbi_uc* pixels = stbi_load_from_memory(data, size, &width, &height, &channels, picture.Channels);
  if (pixels == nullptr) {
    throw std::runtime_error(std::string("cannot decode the picture: ") + stbi_failure_reason());
  }
  picture.Width = width;
  picture.Height = height;
  // The cast makes the whole product size_t, beyond the range of int. The buffer belongs to
  // stb_image, so it is copied and then released.
  picture.Pixels.assign(pixels, pixels + static_cast<size_t>(width) * height * picture.Channels);
  stbi_image_free(pixels);
  return picture;
}

namespace {

// `context` is the string that EncodePicture passes as &out.
void AppendBytes(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                             static_cast<size_t>(size));
}

}  // namespace

std::string EncodePicture(const Picture& picture, PictureKind kind) {
  std::string out;
  if (kind == PictureKind::Ppm) {
    out = "P6\n" + std::to_string(picture.Width) + " " + std::to_string(picture.Height) + "\n255\n";
    const size_t count = static_cast<size_t>(picture.Width) * picture.Height;
    // Steps by the picture's channels but takes three bytes, dropping alpha: with 4 channels,
    // pixel 2 gives bytes 8 to 10.
    for (size_t i = 0; i < count; ++i) {
      out.append(reinterpret_cast<const char*>(&picture.Pixels[i * picture.Channels]), 3);
    }
    return out;
  }
  if (stbi_write_png_to_func(AppendBytes, &out, picture.Width, picture.Height, picture.Channels,
                             picture.Pixels.data(), picture.Width * picture.Channels) == 0) {
    throw std::runtime_error("cannot encode the PNG picture");
  }
  return out;
}

// Rows run from `first` up to but not including `end`; a negative `end` means the picture's
// height. Calls for separate row ranges write separate rows.
void PictureToFrame(const Picture& picture, host::Frame& frame, int32_t first, int32_t end) {
  for (int32_t y = first; y < (end < 0 ? picture.Height : end); ++y) {
    const uint8_t* row = &picture.Pixels[static_cast<size_t>(y) * picture.Width * picture.Channels];
    host::RgbToYcRun(row, picture.Channels, &frame.At(0, y), picture.Width);
  }
}

// Overwrites the pixels in place, so the picture must already have its size and channels set.
void FrameToPicture(const host::Frame& frame, Picture& picture, int32_t first, int32_t end) {
  for (int32_t y = first; y < (end < 0 ? picture.Height : end); ++y) {
    uint8_t* row = &picture.Pixels[static_cast<size_t>(y) * picture.Width * picture.Channels];
    host::YcToRgbRun(&frame.At(0, y), row, picture.Channels, picture.Width);
  }
}

}  // namespace tools
