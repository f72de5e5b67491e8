// PNG and PPM through stb_image and stb_image_write.
#include "tools/video/Picture.h"

#include <algorithm>
#include <stdexcept>

#include "host/PictureConvert.h"
#include "tools/video/Stb.h"

namespace tools {

namespace {

// True when the three numbers of a binary PPM/PGM header (width, height, maximum)
// each fit an int. stb reads them into an int without a bound, so a longer number is
// undefined behaviour there; this walks the header exactly as stb does.
bool PnmNumbersFit(const std::string& bytes) {
  size_t at = 2;  // after "P5" or "P6"
  auto atEnd = [&] { return at >= bytes.size(); };
  auto next = [&] { return at < bytes.size() ? bytes[at++] : '\0'; };
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  };
  char c = next();
  for (int number = 0; number < 3; ++number) {
    for (;;) {
      while (!atEnd() && space(c)) c = next();
      if (atEnd() || c != '#') break;
      while (!atEnd() && c != '\n' && c != '\r') c = next();
    }
    int64_t value = 0;
    while (!atEnd() && c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      if (value > 0x7FFFFFFF) return false;
      c = next();
    }
  }
  return true;
}

// The PNG as stb is given it. stb takes the memory a chunk claims before reading it, so
// a few bytes could ask for gigabytes: a chunk that runs past the end of the file (such
// a file never decodes) is refused. An empty first IDAT chunk has stb copy zero bytes to
// a null pointer: empty IDAT chunks, which add nothing to the image data, are left out.
std::string PngForStb(const std::string& bytes) {
  std::string kept = bytes.substr(0, 8);  // the signature
  size_t at = 8;
  while (bytes.size() - at >= 8) {
    const auto byte = [&](size_t i) {
      return static_cast<uint32_t>(static_cast<uint8_t>(bytes[i]));
    };
    const uint32_t length = byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
    const bool end = bytes.compare(at + 4, 4, "IEND") == 0;
    const bool emptyData = length == 0 && bytes.compare(at + 4, 4, "IDAT") == 0;
    const size_t chunk = at;
    at += 8;
    if (length > bytes.size() - at) {
      throw std::runtime_error(
          "cannot decode the picture: a PNG chunk runs past the end of the file");
    }
    if (end) return kept.append(bytes, chunk, std::string::npos);
    at += length;
    at += std::min<size_t>(4, bytes.size() - at);  // the CRC
    if (!emptyData) kept.append(bytes, chunk, at - chunk);
  }
  return kept.append(bytes, at, std::string::npos);
}

}  // namespace

Picture DecodePicture(const std::string& file, int64_t areaLimit) {
  const bool png = file.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) == 0;
  const std::string stripped = png ? PngForStb(file) : std::string();
  const std::string& bytes = png ? stripped : file;
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  const int size = static_cast<int>(bytes.size());
  int width = 0;
  int height = 0;
  int channels = 0;
  const bool pnm = bytes.size() >= 2 && bytes[0] == 'P' && (bytes[1] == '5' || bytes[1] == '6');
  if (pnm && !PnmNumbersFit(bytes)) {
    throw std::runtime_error("cannot decode the picture: a number in its PPM header is too large");
  }
  if (bytes.size() > 0x7FFFFFFF ||
      stbi_info_from_memory(data, size, &width, &height, &channels) == 0) {
    throw std::runtime_error(std::string("cannot decode the picture: ") + stbi_failure_reason());
  }
  // stb takes a PPM of width or height 0; no picture has no pixels.
  if (width <= 0 || height <= 0) {
    throw std::runtime_error("cannot decode the picture: it has no pixels");
  }
  if (int64_t{width} * height > areaLimit) {
    const std::string limit = areaLimit == PictureAreaLimit ? "2^26" : std::to_string(areaLimit);
    throw std::runtime_error("unsupported picture size " + std::to_string(width) + "x" +
                             std::to_string(height) + " (at most " + limit + " pixels)");
  }
  Picture picture;
  picture.Channels = channels == 2 || channels == 4 ? 4 : 3;
  // stb's own grey-to-RGB step for PGM treats 16-bit samples as 8-bit ones and reads past
  // its buffer, so PGM comes in as grey and is spread to RGB here, as stb would.
  stbi_uc* pixels =
      stbi_load_from_memory(data, size, &width, &height, &channels, pnm ? 0 : picture.Channels);
  if (pixels == nullptr) {
    throw std::runtime_error(std::string("cannot decode the picture: ") + stbi_failure_reason());
  }
  picture.Width = width;
  picture.Height = height;
  const size_t count = static_cast<size_t>(width) * height;
  if (pnm && channels == 1) {
    picture.Pixels.resize(count * 3);
    for (size_t i = 0; i < count; ++i) {
      picture.Pixels[3 * i] = picture.Pixels[3 * i + 1] = picture.Pixels[3 * i + 2] = pixels[i];
    }
  } else {
    picture.Pixels.assign(pixels, pixels + count * picture.Channels);
  }
  stbi_image_free(pixels);
  return picture;
}

namespace {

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

void PictureToFrame(const Picture& picture, host::Frame& frame, int32_t first, int32_t end) {
  for (int32_t y = first; y < (end < 0 ? picture.Height : end); ++y) {
    const uint8_t* row = &picture.Pixels[static_cast<size_t>(y) * picture.Width * picture.Channels];
    host::RgbToYcRun(row, picture.Channels, &frame.At(0, y), picture.Width);
  }
}

void FrameToPicture(const host::Frame& frame, Picture& picture, int32_t first, int32_t end) {
  for (int32_t y = first; y < (end < 0 ? picture.Height : end); ++y) {
    uint8_t* row = &picture.Pixels[static_cast<size_t>(y) * picture.Width * picture.Channels];
    host::YcToRgbRun(&frame.At(0, y), row, picture.Channels, picture.Width);
  }
}

}  // namespace tools
