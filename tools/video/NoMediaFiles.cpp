// Builds without a decoder of their own read YUV4MPEG2 alone.
#include <stdexcept>

#include "tools/video/VideoSource.h"

namespace tools {

bool ReadsMediaFiles() { return false; }

std::unique_ptr<VideoSource> OpenMediaFile(const std::string& path) {
  throw std::runtime_error(path +
                           ": this build reads YUV4MPEG2 video only; convert it with ffmpeg -i " +
                           path + " -pix_fmt yuv420p -f yuv4mpegpipe - and read standard input");
}

}  // namespace tools
