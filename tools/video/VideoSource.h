// Video read frame by frame, whatever holds it: a YUV4MPEG2 stream, or a video file
// read through the platform's decoders (FFmpeg's libraries on Linux, Media Foundation's
// source reader on Windows). Every source hands out the same thing: 8-bit planes Y, Cb,
// Cr, tightly packed one after the other, in 4:2:0, 4:2:2 or 4:4:4, frames numbered from
// 0 in presentation order, as the YUV4MPEG2 reader gives them.
//
// Frame numbers are those of Kdenlive's and Shotcut's timelines (MLT's): at FrameRate,
// frame N is the first picture whose time from the first picture, in frames rounded to
// nearest, is N or later. On a constant rate that is the Nth picture; on a variable one a
// picture repeats over a gap, and one that a later picture rounds onto is left out.
//
// Errors are std::runtime_error with one line that names what failed and what to do
// ("in.mp4: no video stream; give a file with a video track").
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/VideoConvert.h"

namespace tools {

// A positive ratio; 0/1 where it is unknown.
struct Ratio {
  int64_t Num = 0;
  int64_t Den = 1;
  bool Known() const { return Num > 0 && Den > 0; }
  double Value() const { return Known() ? static_cast<double>(Num) / static_cast<double>(Den) : 0; }
};

// Where 4:2:0 chroma samples sit: between the luma rows and columns (JPEG, and
// YUV4MPEG2's default), left (MPEG-2, H.264), or on the top left luma sample (PAL DV).
enum class ChromaSiting { Centre, Left, TopLeft };

// What every frame of a source looks like.
struct VideoFormat {
  int32_t Width = 0;
  int32_t Height = 0;
  int ShiftX = 1;  // chroma subsampling: 1, 1 for 4:2:0; 1, 0 for 4:2:2; 0, 0 for 4:4:4
  int ShiftY = 1;
  host::YccRange Range = host::YccRange::Studio;
  ChromaSiting Siting = ChromaSiting::Centre;
  Ratio FrameRate;          // frames a second, as the frames are numbered (see VideoFrame::Number)
  Ratio TimeBase;           // seconds per unit of VideoFrame::Time; unknown for YUV4MPEG2
  int64_t FrameCount = -1;  // frames the source is expected to yield, -1 when unknown
  // How the samples were made, in one line for messages ("h264 yuv420p10le, read as
  // 8-bit 4:2:0"); empty for a source that hands out its own samples.
  std::string Conversion;

  size_t FrameBytes() const;
};

// One frame as a source hands it out.
struct VideoFrame {
  std::vector<uint8_t> Samples;  // FrameBytes() bytes: Y, then Cb, then Cr
  int64_t Number = 0;            // from 0, in presentation order
  int64_t Time = 0;              // the time frame Number stands at, in TimeBase units, when known
  std::string Line;              // the FRAME line of a YUV4MPEG2 stream, without its line feed
};

class VideoSource {
 public:
  virtual ~VideoSource() = default;
  virtual const VideoFormat& Format() const = 0;
  // The next frame in presentation order; false at the end. Throws std::runtime_error
  // with a one-line reason when the video cannot be read on.
  virtual bool Read(VideoFrame& frame) = 0;
};

// The planes of one frame held in a sample buffer of FrameBytes() bytes.
host::YccPlanes PlanesOf(const VideoFormat& format, uint8_t* samples);

// Whether the platform reads video files other than YUV4MPEG2.
bool ReadsMediaFiles();

// A video file (not YUV4MPEG2) through the platform's decoders: the first video stream,
// 8-bit planes in the layout nearest to the stream's own. Throws std::runtime_error with
// a one-line reason for a missing file, a file that holds no video or a codec the
// platform cannot decode.
std::unique_ptr<VideoSource> OpenMediaFile(const std::string& path);

}  // namespace tools
