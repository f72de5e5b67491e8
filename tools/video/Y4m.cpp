// YUV4MPEG2 header parsing and frame reading.
#include "tools/video/Y4m.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "tools/Messages.h"

namespace tools {

namespace {

constexpr char Magic[] = "YUV4MPEG2";
constexpr size_t HeaderLimit = 4096;
constexpr int32_t SizeLimit = 16384;

// A positive decimal number of at most SizeLimit, or 0 when the text is not one.
int32_t ParseSize(const std::string& text) {
  if (text.empty() || text.size() > 6) return 0;
  int32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return value <= SizeLimit ? value : 0;
}

// Chroma layouts of 8-bit streams; everything else (higher bit depths, alpha, mono,
// 4:1:1) is refused.
bool ChromaLayout(const std::string& tag, int& shiftX, int& shiftY) {
  if (tag == "420jpeg" || tag == "420" || tag == "420mpeg2" || tag == "420paldv") {
    shiftX = shiftY = 1;
  } else if (tag == "422") {
    shiftX = 1;
    shiftY = 0;
  } else if (tag == "444") {
    shiftX = shiftY = 0;
  } else {
    return false;
  }
  return true;
}

}  // namespace

size_t Y4mHeader::FrameBytes() const {
  const size_t luma = static_cast<size_t>(Width) * static_cast<size_t>(Height);
  const size_t cw = static_cast<size_t>((Width + (1 << ShiftX) - 1) >> ShiftX);
  const size_t ch = static_cast<size_t>((Height + (1 << ShiftY) - 1) >> ShiftY);
  return luma + 2 * cw * ch;
}

Y4mHeader ParseY4mHeader(const std::string& line, int64_t areaLimit) {
  Y4mHeader header;
  header.Line = line;
  if (line.compare(0, sizeof Magic - 1, Magic) != 0 ||
      (line.size() > sizeof Magic - 1 && line[sizeof Magic - 1] != ' ')) {
    Fail("not a YUV4MPEG2 stream (no YUV4MPEG2 signature)");
  }
  // Written on Windows in text mode, the line ends in CR LF: the CR would read as part
  // of the last tag.
  if (line.find('\r') != std::string::npos) {
    Fail(
        "malformed YUV4MPEG2 header: a stray carriage return (CR) in the header line, "
        "which ends in LF alone");
  }
  bool sawWidth = false;
  bool sawHeight = false;
  size_t at = sizeof Magic - 1;
  while (at < line.size()) {
    while (at < line.size() && line[at] == ' ') ++at;
    if (at >= line.size()) break;
    const size_t end = std::min(line.find(' ', at), line.size());
    const std::string token = line.substr(at, end - at);
    at = end;
    const std::string value = token.substr(1);
    switch (token[0]) {
      case 'W':
        header.Width = ParseSize(value);
        if (header.Width == 0) Fail("malformed YUV4MPEG2 header: bad width '" + value + "'");
        sawWidth = true;
        break;
      case 'H':
        header.Height = ParseSize(value);
        if (header.Height == 0) Fail("malformed YUV4MPEG2 header: bad height '" + value + "'");
        sawHeight = true;
        break;
      case 'C':
        if (!ChromaLayout(value, header.ShiftX, header.ShiftY)) {
          Fail("unsupported YUV4MPEG2 colour space C" + value +
               " (8-bit 420jpeg, 420, 420mpeg2, 420paldv, 422 or 444 only)");
        }
        break;
      case 'X':
        if (value == "COLORRANGE=FULL") header.Range = host::YccRange::Full;
        if (value == "COLORRANGE=LIMITED") header.Range = host::YccRange::Studio;
        break;
      default:  // frame rate, interlacing, aspect ratio, comments: kept as they are
        break;
    }
  }
  if (!sawWidth || !sawHeight) Fail("malformed YUV4MPEG2 header: no frame width or height");
  if (int64_t{header.Width} * header.Height > areaLimit) {
    const std::string limit = areaLimit == Y4mAreaLimit ? "2^26" : std::to_string(areaLimit);
    Fail("unsupported YUV4MPEG2 frame size " + std::to_string(header.Width) + "x" +
         std::to_string(header.Height) + " (at most " + limit + " pixels)");
  }
  return header;
}

Y4mReader::Y4mReader(FILE* stream, std::string prefix, int64_t areaLimit)
    : stream_(stream), prefix_(std::move(prefix)), areaLimit_(areaLimit) {}

size_t Y4mReader::Read(void* to, size_t size) {
  auto* out = static_cast<uint8_t*>(to);
  size_t got = 0;
  while (got < size && prefixAt_ < prefix_.size()) out[got++] = prefix_[prefixAt_++];
  if (got < size) got += std::fread(out + got, 1, size - got, stream_);
  if (got < size && std::ferror(stream_)) {
    Fail(std::string("read error: ") + std::strerror(errno));
  }
  consumed_ += got;
  return got;
}

bool Y4mReader::ReadLine(std::string& line, size_t limit, bool& sawEnd) {
  line.clear();
  sawEnd = false;
  char c = 0;
  while (line.size() < limit) {
    if (Read(&c, 1) == 0) return !line.empty();
    if (c == '\n') {
      sawEnd = true;
      return true;
    }
    line.push_back(c);
  }
  return true;
}

const Y4mHeader& Y4mReader::ReadHeader() {
  std::string line;
  bool sawEnd = false;
  if (!ReadLine(line, HeaderLimit, sawEnd)) Fail("empty input (no YUV4MPEG2 header)");
  if (!sawEnd) {
    header_ = ParseY4mHeader(line, areaLimit_);  // a wrong signature says more than the length
    Fail("malformed YUV4MPEG2 header: no line end within 4096 bytes");
  }
  header_ = ParseY4mHeader(line, areaLimit_);
  return header_;
}

bool Y4mReader::ReadFrame(std::vector<uint8_t>& samples, std::string& frameLine) {
  bool sawEnd = false;
  const std::string where = "frame " + std::to_string(frames_);
  if (!ReadLine(frameLine, HeaderLimit, sawEnd)) return false;
  if (frameLine.compare(0, 5, "FRAME") != 0 || (frameLine.size() > 5 && frameLine[5] != ' ')) {
    Fail("malformed YUV4MPEG2 stream: " + where + " does not start with FRAME");
  }
  if (!sawEnd) Fail("truncated YUV4MPEG2 stream: " + where + " header has no line end");
  samples.resize(header_.FrameBytes());
  const size_t got = Read(samples.data(), samples.size());
  if (got != samples.size()) {
    Fail("truncated YUV4MPEG2 stream: " + where + " has " + std::to_string(got) + " of " +
         std::to_string(samples.size()) + " bytes");
  }
  ++frames_;
  return true;
}

host::YccPlanes PlanesOf(const Y4mHeader& header, uint8_t* samples) {
  host::YccPlanes planes;
  planes.Width = header.Width;
  planes.Height = header.Height;
  planes.ShiftX = header.ShiftX;
  planes.ShiftY = header.ShiftY;
  const size_t luma = static_cast<size_t>(header.Width) * static_cast<size_t>(header.Height);
  const size_t chroma =
      static_cast<size_t>(planes.ChromaWidth()) * static_cast<size_t>(planes.ChromaHeight());
  planes.Y = samples;
  planes.Cb = samples + luma;
  planes.Cr = samples + luma + chroma;
  return planes;
}

}  // namespace tools
