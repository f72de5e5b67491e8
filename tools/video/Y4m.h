// YUV4MPEG2 streams as ffmpeg writes them: one header line, then for each frame a
// FRAME line and the planes Y, Cb, Cr of 8-bit samples.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/VideoConvert.h"
#include "tools/video/VideoSource.h"

namespace tools {

struct Y4mHeader {
  int32_t Width = 0;
  int32_t Height = 0;
  int ShiftX = 1;  // chroma subsampling: 4:2:0 unless the header says otherwise
  int ShiftY = 1;
  host::YccRange Range = host::YccRange::Studio;
  ChromaSiting Siting = ChromaSiting::Centre;
  std::string Line;  // the header line as read, without its line feed
  size_t FrameBytes() const;
};

// The largest frame taken, in pixels; tests and fuzzing may ask for less.
inline constexpr int64_t Y4mAreaLimit = int64_t{1} << 26;

// Parses a header line (without its line feed). Throws std::runtime_error with a
// one-line reason for a malformed or unsupported header.
Y4mHeader ParseY4mHeader(const std::string& line, int64_t areaLimit = Y4mAreaLimit);

// Reads frames one after the other from a stream.
class Y4mReader {
 public:
  // `prefix` holds bytes already taken from the stream (to tell its kind).
  Y4mReader(FILE* stream, std::string prefix, int64_t areaLimit = Y4mAreaLimit);
  // Reads the header line; throws on a malformed or unsupported one.
  const Y4mHeader& ReadHeader();
  // Reads the next frame into `samples` (FrameBytes() bytes) and its FRAME line into
  // `frameLine`. False at the clean end of the stream; throws for a truncated or
  // malformed frame.
  bool ReadFrame(std::vector<uint8_t>& samples, std::string& frameLine);
  // Bytes of the stream consumed so far (header and frames).
  uint64_t Consumed() const { return consumed_; }

 private:
  size_t Read(void* to, size_t size);
  // Reads up to and including a line feed, at most `limit` bytes; false at the end.
  bool ReadLine(std::string& line, size_t limit, bool& sawEnd);

  FILE* stream_;
  std::string prefix_;
  int64_t areaLimit_;
  size_t prefixAt_ = 0;
  Y4mHeader header_;
  int64_t frames_ = 0;
  uint64_t consumed_ = 0;
};

// The planes of one frame held in a sample buffer of FrameBytes() bytes.
host::YccPlanes PlanesOf(const Y4mHeader& header, uint8_t* samples);

// The format a header gives: its size, chroma layout, range and frame rate (F tag).
VideoFormat FormatOf(const Y4mHeader& header);

// A YUV4MPEG2 stream as a video source; the header is read on construction.
class Y4mSource : public VideoSource {
 public:
  Y4mSource(FILE* stream, std::string prefix, int64_t areaLimit = Y4mAreaLimit);
  const VideoFormat& Format() const override { return format_; }
  bool Read(VideoFrame& frame) override;
  const Y4mHeader& Header() const { return header_; }
  uint64_t Consumed() const { return reader_.Consumed(); }

 private:
  Y4mReader reader_;
  Y4mHeader header_;
  VideoFormat format_;
  int64_t next_ = 0;
};

}  // namespace tools
