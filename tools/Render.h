// The render command's work: one input file (YUV4MPEG2 video, PNG, PGM or PPM picture)
// through the module into the format the output's name asks for.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "tools/Session.h"
#include "tools/video/Picture.h"

namespace tools {

enum class InputKind { Video, Png, Ppm };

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

// Renders every frame of the input into `output` ("-" for standard output) with
// `threads` threads (1: everything on the calling thread). The format follows the
// output's extension: .y4m for video; .png, .ppm, or .pgm for a grey picture. "-", a
// device or a pipe takes the input's own kind (a PGM gives a PPM). Any other name is
// refused before anything is written.
// Progress goes to standard error when `progress` is set.
void RenderInput(Session& session, Input& input, const std::string& output, bool progress,
                 int threads = 1);

// Runs the module on one picture as frame `number`, through the host's conversions
// split by rows over `threads` threads.
void RenderPicture(Session& session, Picture& picture, int32_t number, int threads = 1);

}  // namespace tools
