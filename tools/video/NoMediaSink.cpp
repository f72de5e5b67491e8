// The Windows tool reads video files through Media Foundation but writes YUV4MPEG2 alone.
#include <stdexcept>

#include "tools/video/VideoSink.h"

namespace tools {

bool WritesMediaFile(const std::string&) { return false; }

std::unique_ptr<VideoSink> OpenMediaSink(const std::string& path, const VideoFormat&,
                                         const EncodeSettings&, VideoSource*) {
  throw std::runtime_error("cannot write " + path +
                           ": this tool writes YUV4MPEG2 video only (.y4m or -)");
}

}  // namespace tools
