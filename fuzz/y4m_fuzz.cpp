// Any bytes as a YUV4MPEG2 stream, read as `tolvane render` reads its input: the first
// bytes taken beforehand (to tell the kind), then the header and frame after frame
// through the tool's reader, each frame converted to the host's PixelYC and back.
//
// The reader takes frames of at most 2^16 pixels here, so that a header asking for a
// huge frame costs no more than a small one; the header is also parsed with the tool's
// own limit, which must give the same fields. Checked: the header's fields are within
// the limits, every frame holds its size in samples, the bytes consumed add up, and
// the round trip through PixelYC gives every sample back.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/VideoConvert.h"
#include "host/standin/Host.h"
#include "tools/video/Y4m.h"

namespace {

constexpr int64_t AreaLimit = int64_t{1} << 16;
constexpr int FrameLimit = 8;
constexpr size_t PrefixBytes = 9;  // as the render command takes them

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "y4m_fuzz: %s\n", what);
  std::abort();
}

void Check(bool good, const char* what) {
  if (!good) Fail(what);
}

void CheckHeader(const tools::Y4mHeader& header) {
  Check(header.Width >= 1 && header.Width <= 16384 && header.Height >= 1 &&
            header.Height <= 16384 && int64_t{header.Width} * header.Height <= AreaLimit,
        "a header outside the limits");
  Check(header.ShiftX >= 0 && header.ShiftX <= 1 && header.ShiftY >= 0 &&
            header.ShiftY <= header.ShiftX,
        "an unknown chroma layout");
  const size_t chroma = static_cast<size_t>((header.Width + header.ShiftX) >> header.ShiftX) *
                        static_cast<size_t>((header.Height + header.ShiftY) >> header.ShiftY);
  Check(header.FrameBytes() == static_cast<size_t>(header.Width) * header.Height + 2 * chroma,
        "a frame size that is not the planes'");
  const tools::Y4mHeader full = tools::ParseY4mHeader(header.Line);
  Check(full.Width == header.Width && full.Height == header.Height &&
            full.ShiftX == header.ShiftX && full.ShiftY == header.ShiftY &&
            full.Range == header.Range,
        "the tool's own limit reads the header otherwise");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first line alone, with the tool's own limit: no frame is read, nothing allocated.
  const auto* text = reinterpret_cast<const char*>(data);
  const auto* feed = static_cast<const char*>(std::memchr(text, '\n', size));
  try {
    const tools::Y4mHeader header =
        tools::ParseY4mHeader(std::string(text, feed != nullptr ? feed : text + size));
    Check(header.Width >= 1 && header.Height >= 1 &&
              int64_t{header.Width} * header.Height <= tools::Y4mAreaLimit,
          "a header outside the tool's limits");
  } catch (const std::runtime_error&) {
  }

  const size_t prefixSize = size < PrefixBytes ? size : PrefixBytes;
  const std::string prefix(reinterpret_cast<const char*>(data), prefixSize);
  // fmemopen wants at least one byte; an empty rest is a stream already at its end.
  static char empty[1];
  const size_t rest = size - prefixSize;
  FILE* stream = rest > 0 ? fmemopen(const_cast<uint8_t*>(data + prefixSize), rest, "rb")
                          : fmemopen(empty, 1, "rb");
  Check(stream != nullptr, "fmemopen failed");
  if (rest == 0) std::fgetc(stream);

  tools::Y4mReader reader(stream, prefix, AreaLimit);
  try {
    const tools::Y4mHeader header = reader.ReadHeader();
    CheckHeader(header);
    uint64_t consumed = header.Line.size() + 1;
    Check(reader.Consumed() == consumed, "the header's bytes do not add up");
    host::Frame frame(header.Width, header.Height);
    std::vector<uint8_t> samples;
    std::vector<uint8_t> was;
    std::string frameLine;
    for (int n = 0; n < FrameLimit && reader.ReadFrame(samples, frameLine); ++n) {
      Check(samples.size() == header.FrameBytes(), "a frame of the wrong size");
      consumed += frameLine.size() + 1 + samples.size();
      Check(reader.Consumed() == consumed, "the frames' bytes do not add up");
      was = samples;
      host::YccPlanes planes = tools::PlanesOf(header, samples.data());
      host::PlanesToPixels(planes, header.Range, frame.Image(), frame.Stride());
      host::PixelsToPlanes(frame.Image(), frame.Stride(), header.Range, planes);
      Check(samples == was, "the round trip through PixelYC changed a sample");
    }
  } catch (const std::runtime_error&) {
    // A malformed, unsupported or truncated stream: the tool reports it and stops.
  }
  std::fclose(stream);
  return 0;
}
