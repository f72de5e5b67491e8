// PNG through stb_image and stb_image_write; binary PGM and PPM read and written here.
#include "tools/video/Picture.h"

#include <algorithm>
#include <stdexcept>

#include "host/PictureConvert.h"
#include "tools/video/Stb.h"

namespace tools {

namespace {

// A sample of 0 to `maximum` on the 8-bit scale, rounded to nearest (half up).
uint8_t ScaleTo8Bits(uint32_t value, uint32_t maximum) {
  const uint64_t v = std::min(value, maximum);
  return static_cast<uint8_t>((v * 510 + maximum) / (2 * uint64_t{maximum}));
}

void CheckArea(int64_t width, int64_t height, int64_t areaLimit) {
  if (width * height > areaLimit) {
    const std::string limit = areaLimit == PictureAreaLimit ? "2^26" : std::to_string(areaLimit);
    throw std::runtime_error("unsupported picture size " + std::to_string(width) + "x" +
                             std::to_string(height) + " (at most " + limit + " pixels)");
  }
}

// The netpbm header of a binary PGM (P5) or PPM (P6): three decimal numbers, each
// after whitespace or comments ("#" to the end of the line), then one whitespace byte.
struct PnmHeader {
  bool Grey = false;
  int64_t Width = 0;
  int64_t Height = 0;
  int64_t Maximum = 0;
  size_t Raster = 0;  // where the samples start
};

bool PnmSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Skips whitespace and comments from `at`.
size_t SkipPnmSpace(const std::string& bytes, size_t at) {
  while (at < bytes.size()) {
    if (bytes[at] == '#') {
      while (at < bytes.size() && bytes[at] != '\n' && bytes[at] != '\r') ++at;
    } else if (PnmSpace(bytes[at])) {
      ++at;
    } else {
      break;
    }
  }
  return at;
}

PnmHeader ParsePnmHeader(const std::string& bytes) {
  PnmHeader h;
  h.Grey = bytes[1] == '5';
  const std::string kind = h.Grey ? "PGM" : "PPM";
  const auto fail = [&](const std::string& why) -> void {
    throw std::runtime_error("cannot decode the picture: " + why);
  };
  size_t at = 2;
  const char* const names[] = {"width", "height", "maximum value"};
  int64_t* const values[] = {&h.Width, &h.Height, &h.Maximum};
  for (int n = 0; n < 3; ++n) {
    const size_t before = at;
    at = SkipPnmSpace(bytes, at);
    if (at == before || at >= bytes.size() || bytes[at] < '0' || bytes[at] > '9') {
      fail("malformed " + kind + " header: no " + names[n]);
    }
    int64_t value = 0;
    for (; at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9'; ++at) {
      value = value * 10 + (bytes[at] - '0');
      if (value > 0x7FFFFFFF) fail("a number in its " + kind + " header is too large");
    }
    *values[n] = value;
  }
  // A comment may end the header: its line end is then the whitespace byte.
  if (at < bytes.size() && bytes[at] == '#') {
    while (at < bytes.size() && bytes[at] != '\n' && bytes[at] != '\r') ++at;
  }
  if (at < bytes.size() && !PnmSpace(bytes[at])) {
    fail("malformed " + kind + " header: no whitespace after the maximum value");
  }
  h.Raster = at + 1;
  if (h.Maximum < 1 || h.Maximum > 65535) {
    fail("the " + kind + " maximum value " + std::to_string(h.Maximum) + " is outside 1 to 65535");
  }
  if (h.Width == 0 || h.Height == 0) fail("it has no pixels");
  return h;
}

// A binary PGM or PPM at any maximum value, each sample scaled to 0-255 with rounding
// (samples above the maximum count as the maximum); grey is spread to RGB.
Picture DecodePnm(const std::string& bytes, int64_t areaLimit) {
  const PnmHeader h = ParsePnmHeader(bytes);
  CheckArea(h.Width, h.Height, areaLimit);
  const int samples = h.Grey ? 1 : 3;
  const int depth = h.Maximum > 255 ? 2 : 1;
  const size_t count = static_cast<size_t>(h.Width) * static_cast<size_t>(h.Height);
  const size_t need = count * samples * depth;
  const size_t have = h.Raster <= bytes.size() ? bytes.size() - h.Raster : 0;
  if (have < need) {
    throw std::runtime_error("cannot decode the picture: truncated " +
                             std::string(h.Grey ? "PGM" : "PPM") + ": " + std::to_string(have) +
                             " of " + std::to_string(need) + " bytes of pixels");
  }
  Picture picture;
  picture.Width = static_cast<int32_t>(h.Width);
  picture.Height = static_cast<int32_t>(h.Height);
  picture.Grey = h.Grey;
  picture.Pixels.resize(count * 3);
  const auto* raster = reinterpret_cast<const uint8_t*>(bytes.data() + h.Raster);
  const auto maximum = static_cast<uint32_t>(h.Maximum);
  for (size_t i = 0; i < count * samples; ++i) {
    const uint32_t v = depth == 2 ? uint32_t{raster[2 * i]} << 8 | raster[2 * i + 1] : raster[i];
    const uint8_t eight = ScaleTo8Bits(v, maximum);
    if (h.Grey) {
      picture.Pixels[3 * i] = picture.Pixels[3 * i + 1] = picture.Pixels[3 * i + 2] = eight;
    } else {
      picture.Pixels[i] = eight;
    }
  }
  return picture;
}

// The PNG as stb is given it. stb takes the memory a chunk claims before reading it, so
// a few bytes could ask for gigabytes: a chunk that runs past the end of the file (such
// a file never decodes) is refused. An empty first IDAT chunk has stb copy zero bytes to
// a null pointer: empty IDAT chunks, which add nothing to the image data, are left out.
struct PngChunks {
  bool Data = false;  // an IDAT chunk with bytes
  bool End = false;   // the IEND chunk
};
std::string PngForStb(const std::string& bytes, PngChunks& seen) {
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
    seen.Data = seen.Data || (length > 0 && bytes.compare(chunk + 4, 4, "IDAT") == 0);
    seen.End = end;
    if (end) return kept.append(bytes, chunk, std::string::npos);
    at += length;
    at += std::min<size_t>(4, bytes.size() - at);  // the CRC
    if (!emptyData) kept.append(bytes, chunk, at - chunk);
  }
  return kept.append(bytes, at, std::string::npos);
}

// Why stb refused a PNG: its own reason, or, where it gives none (a file cut at a chunk
// boundary), what the chunks show.
std::string PngFailure(const PngChunks& seen) {
  const char* reason = stbi_failure_reason();
  std::string why = reason != nullptr ? reason : "";
  if (!why.empty()) return why;
  if (!seen.Data) return "the PNG holds no image data (no IDAT chunk)";
  if (!seen.End) return "the PNG is cut short: its image data ends without the IEND chunk";
  return "the PNG's image data cannot be decompressed";
}

// A PNG through stb; 16-bit samples are rounded to 8 bits as PNM samples are.
Picture DecodePng(const std::string& file, int64_t areaLimit) {
  PngChunks seen;
  const std::string bytes = PngForStb(file, seen);
  if (bytes.size() > 0x7FFFFFFF) throw std::runtime_error("cannot decode the picture: too large");
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  const int size = static_cast<int>(bytes.size());
  int width = 0;
  int height = 0;
  int channels = 0;
  if (stbi_info_from_memory(data, size, &width, &height, &channels) == 0) {
    throw std::runtime_error("cannot decode the picture: " + PngFailure(seen));
  }
  if (width <= 0 || height <= 0)
    throw std::runtime_error("cannot decode the picture: it has no pixels");
  CheckArea(width, height, areaLimit);
  Picture picture;
  picture.Channels = channels == 2 || channels == 4 ? 4 : 3;
  picture.Grey = channels <= 2;
  const bool deep = stbi_is_16_bit_from_memory(data, size) != 0;
  void* pixels = deep ? static_cast<void*>(stbi_load_16_from_memory(data, size, &width, &height,
                                                                    &channels, picture.Channels))
                      : static_cast<void*>(stbi_load_from_memory(data, size, &width, &height,
                                                                 &channels, picture.Channels));
  if (pixels == nullptr) {
    throw std::runtime_error("cannot decode the picture: " + PngFailure(seen));
  }
  picture.Width = width;
  picture.Height = height;
  const size_t count = static_cast<size_t>(width) * height * picture.Channels;
  if (deep) {
    const auto* samples = static_cast<const uint16_t*>(pixels);
    picture.Pixels.resize(count);
    for (size_t i = 0; i < count; ++i) picture.Pixels[i] = ScaleTo8Bits(samples[i], 65535);
  } else {
    const auto* samples = static_cast<const uint8_t*>(pixels);
    picture.Pixels.assign(samples, samples + count);
  }
  stbi_image_free(pixels);
  return picture;
}

}  // namespace

Picture DecodePicture(const std::string& bytes, int64_t areaLimit) {
  if (bytes.size() >= 2 && bytes[0] == 'P' && (bytes[1] == '5' || bytes[1] == '6')) {
    return DecodePnm(bytes, areaLimit);
  }
  if (bytes.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) == 0) return DecodePng(bytes, areaLimit);
  throw std::runtime_error("cannot decode the picture: neither a PNG nor a binary PGM or PPM");
}

namespace {

void AppendBytes(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                             static_cast<size_t>(size));
}

}  // namespace

std::string EncodePicture(const Picture& picture, PictureKind kind) {
  std::string out;
  if (kind == PictureKind::Pgm) {
    out = "P5\n" + std::to_string(picture.Width) + " " + std::to_string(picture.Height) + "\n255\n";
    const size_t count = static_cast<size_t>(picture.Width) * picture.Height;
    for (size_t i = 0; i < count; ++i)
      out.push_back(static_cast<char>(picture.Pixels[i * picture.Channels + 1]));
    return out;
  }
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
