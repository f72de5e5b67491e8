// Video written frame by frame: a YUV4MPEG2 stream, or a video file encoded through the
// platform's encoders. Frames come in the layout of the source they were read from.
#pragma once

#include <memory>
#include <string>

#include "tools/video/Output.h"
#include "tools/video/VideoSource.h"

namespace tools {

class VideoSink {
 public:
  virtual ~VideoSink() = default;
  // Throws std::runtime_error with a one-line reason when the frame cannot be written.
  virtual void Write(const VideoFrame& frame) = 0;
  // Writes what is still held and puts the file in place; without it nothing is left.
  virtual void Finish() = 0;
};

// A YUV4MPEG2 stream into `path` ("-": standard output): `headerLine` when a YUV4MPEG2
// source gave one, else a header made from the format.
std::unique_ptr<VideoSink> OpenY4mSink(const std::string& path, const VideoFormat& format,
                                       const std::string& headerLine);

// The header line of a YUV4MPEG2 stream of frames of `format`.
std::string Y4mHeaderLine(const VideoFormat& format);

// How a video file is encoded.
struct EncodeSettings {
  std::string Codec;  // an encoder's name; empty: from the file's extension
  int Crf = -1;       // the encoder's constant rate factor, -1: its own default
  bool Lossless = false;
};

// Whether the platform writes a container for this file name (by its extension).
bool WritesMediaFile(const std::string& path);

// A video file written through the platform's encoders into the container its name asks
// for (.mp4, .mkv, .mov, .nut, ...). When `source` is a video file read through the same
// platform, its audio and subtitle streams are copied into the output untouched, and the
// colour properties and aspect ratio of its video stream are kept. Throws
// std::runtime_error with a one-line reason for a name no container takes, an unknown
// encoder, or streams the container cannot hold; nothing is written then.
std::unique_ptr<VideoSink> OpenMediaSink(const std::string& path, const VideoFormat& format,
                                         const EncodeSettings& settings, VideoSource* source);

}  // namespace tools
