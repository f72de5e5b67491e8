// The render command's work: one input file (YUV4MPEG2 video, PNG, PGM or PPM picture)
// through the module into the format the output's name asks for.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "tools/Session.h"
#include "tools/video/Picture.h"
#include "tools/video/VideoSink.h"
#include "tools/video/VideoSource.h"

namespace tools {

// Video: YUV4MPEG2; Media: a video file the platform's decoders read.
enum class InputKind { Video, Png, Ppm, Media };

struct Input {
  std::string Path;  // "-" for standard input
  FILE* Stream = nullptr;
  std::string Prefix;  // the first bytes, read to tell the kind
  InputKind Kind = InputKind::Video;
  int64_t Size = -1;  // bytes, when the input is a regular file
};

// Opens the input and tells its kind from its first bytes; throws std::runtime_error
// for a missing, unreadable, empty or unknown input.
Input OpenInput(const std::string& path);
void CloseInput(Input& input);

// The video of a YUV4MPEG2 or media input; throws std::runtime_error with a one-line
// reason when it holds none.
std::unique_ptr<VideoSource> OpenVideo(Input& input);

// How video is written, and the one frame a preview takes.
struct VideoOptions {
  EncodeSettings Encode;
  int64_t Frame = -1;  // from 0: render this frame alone into a picture
};

// Renders every frame of the input into `output` ("-" for standard output) with
// `threads` threads (1: everything on the calling thread). The format follows the
// output's extension: .y4m or a video file's (.mp4, .mkv, ...) for video; .png, .ppm,
// or .pgm for a grey picture, also for the one frame of a video `video.Frame` asks for.
// "-", a device or a pipe takes the input's own kind (a PGM gives a PPM, a video file
// YUV4MPEG2). Any other name is refused before anything is written.
// Progress goes to standard error when `progress` is set.
void RenderInput(Session& session, Input& input, const std::string& output, bool progress,
                 int threads = 1, const VideoOptions& video = {});

// Runs the module on one picture as frame `number`, through the host's conversions
// split by rows over `threads` threads.
void RenderPicture(Session& session, Picture& picture, int32_t number, int threads = 1);

}  // namespace tools
