// YUV4MPEG2 header parsing and frame reading.
#include "tools/video/Y4m.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "tools/Messages.h"
#include "tools/video/VideoSink.h"
#include "tools/video/VideoSource.h"

namespace tools {

namespace {

// Turns a YUV4MPEG2 byte stream into numbered frames and writes such streams back out. Y4mSource
// has its Y4mReader parse the header line first, because the header fixes how many bytes each
// frame holds; every Read then takes one FRAME line and that many samples. Y4mSink does the
// reverse, a header line once and then a line and samples per frame, into a file that is put in
// place by Finish. The header and FRAME lines travel without their line feed, which the reader
// strips and the sink adds again.
constexpr char Magic[] = "YUV4MPEG2";
constexpr size_t HeaderLimit = 4096;
constexpr int32_t SizeLimit = 16384;

// A positive decimal number of at most SizeLimit, or 0 when the text is not one.
int32_t ParseSize(const std::string& text) {
  // Six digits at most keep value within 999999, so the sum below cannot overflow; longer text is
  // refused even when the extra digits are leading zeros.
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
  // The four 4:2:0 names share one layout and differ in chroma siting, which ParseY4mHeader sets
  // from the same tag.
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

// Chroma sizes round up, so an odd last column or row still has its chroma sample. ReadFrame reads
// exactly this many bytes, so a wrong result would put the next FRAME line out of step.
size_t Y4mHeader::FrameBytes() const {
  const size_t luma = static_cast<size_t>(Width) * static_cast<size_t>(Height);
  const size_t cw = static_cast<size_t>((Width + (1 << ShiftX) - 1) >> ShiftX);
  const size_t ch = static_cast<size_t>((Height + (1 << ShiftY) - 1) >> ShiftY);
  return luma + 2 * cw * ch;
}

Y4mHeader ParseY4mHeader(const std::string& line, int64_t areaLimit) {
  Y4mHeader header;
  header.Line = line;
  // The signature has to be a whole word: "YUV4MPEG2 W8" passes, "YUV4MPEG21" does not.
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
    // The last tag has no space after it; find then gives npos, which min cuts to the line's
    // length.
    const size_t end = std::min(line.find(' ', at), line.size());
    const std::string token = line.substr(at, end - at);
    at = end;
    // The token holds at least one character, since spaces were skipped and the end was checked
    // above. When a tag is repeated, the later one wins.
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
        // Only accepted tags get here, so Centre covers 420jpeg, plain 420, 422 and 444.
        header.Siting = value == "420mpeg2"   ? ChromaSiting::Left
                        : value == "420paldv" ? ChromaSiting::TopLeft
                                              : ChromaSiting::Centre;
        break;
      case 'X':
        // Any other X tag leaves the range as it was.
        if (value == "COLORRANGE=FULL") header.Range = host::YccRange::Full;
        if (value == "COLORRANGE=LIMITED") header.Range = host::YccRange::Studio;
        break;
      default:  // frame rate, interlacing, aspect ratio, comments: kept as they are
        break;
    }
  }
  if (!sawWidth || !sawHeight) Fail("malformed YUV4MPEG2 header: no frame width or height");
  // Each side may pass ParseSize and the area still be too large: 16384x16384 is 2^28 pixels.
  if (int64_t{header.Width} * header.Height > areaLimit) {
    const std::string limit = areaLimit == Y4mAreaLimit ? "2^26" : std::to_string(areaLimit);
    Fail("unsupported YUV4MPEG2 frame size " + std::to_string(header.Width) + "x" +
         std::to_string(header.Height) + " (at most " + limit + " pixels)");
  }
  return header;
}

Y4mReader::Y4mReader(FILE* stream, std::string prefix, int64_t areaLimit)
    : stream_(stream), prefix_(std::move(prefix)), areaLimit_(areaLimit) {}

// Hands out the prefix first and then the stream, so one call may span both. A short count without
// a stream error means the end of the input, which callers judge for themselves.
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

// Returns false only when the input ends before any byte of the line. A true result with sawEnd
// false means that the input or the limit cut the line short. The line feed counts towards the
// limit, so a line of 4095 characters fits and one of 4096 does not.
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

// Needs ReadHeader to have run, since the sample count comes from header_. An end of input right
// before a FRAME line is the normal end and gives false; one inside the line or the samples is an
// error.
bool Y4mReader::ReadFrame(std::vector<uint8_t>& samples, std::string& frameLine) {
  bool sawEnd = false;
  const std::string where = "frame " + std::to_string(frames_);
  if (!ReadLine(frameLine, HeaderLimit, sawEnd)) return false;
  // Parameters may follow after a space and stay in frameLine; "FRAMES" is refused.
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
  // Counts complete frames only, so error messages number frames from those already read.
  ++frames_;
  return true;
}

// Only the size and shifts are copied, as the shared PlanesOf reads nothing else of the format.
host::YccPlanes PlanesOf(const Y4mHeader& header, uint8_t* samples) {
  VideoFormat layout;
  layout.Width = header.Width;
  layout.Height = header.Height;
  layout.ShiftX = header.ShiftX;
  layout.ShiftY = header.ShiftY;
  return PlanesOf(layout, samples);
}

}  // namespace tools

namespace tools {

VideoFormat FormatOf(const Y4mHeader& header) {
  VideoFormat format;
  format.Width = header.Width;
  format.Height = header.Height;
  format.ShiftX = header.ShiftX;
  format.ShiftY = header.ShiftY;
  format.Range = header.Range;
  format.Siting = header.Siting;
  // F<num>:<den>, both positive decimal numbers; anything else leaves the rate unknown.
  for (size_t at = header.Line.find(" F"); at != std::string::npos;
       at = header.Line.find(" F", at + 1)) {
    // The first F tag alone decides, whether or not it parses.
    unsigned long long num = 0, den = 0;
    char tail = 0;
    const std::string token = header.Line.substr(at + 2, header.Line.find(' ', at + 2) - at - 2);
    // A result of 2 means that nothing follows the second number: "30000:1001" passes, while
    // "25:1x" also fills tail and gives 3. The upper bound also rejects "-1", which %llu wraps to
    // a huge value.
    if (std::sscanf(token.c_str(), "%llu:%llu%c", &num, &den, &tail) == 2 && num > 0 && den > 0 &&
        num <= UINT32_MAX && den <= UINT32_MAX) {
      format.FrameRate = {static_cast<int64_t>(num), static_cast<int64_t>(den)};
    }
    break;
  }
  return format;
}

Y4mSource::Y4mSource(FILE* stream, std::string prefix, int64_t areaLimit)
    : reader_(stream, std::move(prefix), areaLimit) {
  header_ = reader_.ReadHeader();
  format_ = FormatOf(header_);
}

bool Y4mSource::Read(VideoFrame& frame) {
  if (!reader_.ReadFrame(frame.Samples, frame.Line)) return false;
  frame.Number = next_;
  // The time equals the frame number, as FormatOf sets no TimeBase.
  frame.Time = next_;
  ++next_;
  return true;
}

}  // namespace tools

namespace tools {

namespace {

// Header and frames into an output file that appears whole on Finish.
class Y4mSink : public VideoSink {
 public:
  Y4mSink(const std::string& path, const std::string& headerLine) : out_(path) {
    out_.Write(headerLine + "\n");
  }
  void Write(const VideoFrame& frame) override {
    // A frame from another kind of source has no line of its own and gets a bare FRAME.
    out_.Write((frame.Line.empty() ? std::string("FRAME") : frame.Line) + "\n");
    out_.Write(frame.Samples.data(), frame.Samples.size());
  }
  void Finish() override { out_.Commit(); }

 private:
  OutputFile out_;
};

}  // namespace

// Writes tags that ParseY4mHeader and FormatOf read back to the same size, layout, siting of
// 4:2:0, range and rate. 640x480 studio 4:2:0 with left siting at 25:1 gives "YUV4MPEG2 W640 H480
// F25:1 Ip A1:1 C420mpeg2 XCOLORRANGE=LIMITED".
std::string Y4mHeaderLine(const VideoFormat& format) {
  std::string line =
      "YUV4MPEG2 W" + std::to_string(format.Width) + " H" + std::to_string(format.Height);
  // An unknown rate is left out, so that it also reads back as unknown.
  if (format.FrameRate.Known()) {
    line +=
        " F" + std::to_string(format.FrameRate.Num) + ":" + std::to_string(format.FrameRate.Den);
  }
  line += " Ip A1:1";
  if (format.ShiftX == 0 && format.ShiftY == 0) {
    line += " C444";
  } else if (format.ShiftY == 0) {
    line += " C422";
  } else {
    line += format.Siting == ChromaSiting::Left      ? " C420mpeg2"
            : format.Siting == ChromaSiting::TopLeft ? " C420paldv"
                                                     : " C420jpeg";
  }
  line += format.Range == host::YccRange::Full ? " XCOLORRANGE=FULL" : " XCOLORRANGE=LIMITED";
  return line;
}

std::unique_ptr<VideoSink> OpenY4mSink(const std::string& path, const VideoFormat& format,
                                       const std::string& headerLine) {
  // A source's own header line is passed on whole, which keeps tags that VideoFormat has no field
  // for, such as interlacing and comments.
  return std::make_unique<Y4mSink>(path, headerLine.empty() ? Y4mHeaderLine(format) : headerLine);
}

}  // namespace tools
