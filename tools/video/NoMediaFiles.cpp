// Builds without decoders and encoders of their own read and write YUV4MPEG2 alone.
#include <stdexcept>

#include "tools/video/VideoSink.h"
#include "tools/video/VideoSource.h"

namespace tools {

// Turns media files away in both directions: the two queries answer false whatever the path, and
// the two open functions throw std::runtime_error where they would return a pointer, so a caller
// that opens without asking gets a message to show, not a null.
bool ReadsMediaFiles() { return false; }

std::unique_ptr<VideoSource> OpenMediaFile(const std::string& path) {
  throw std::runtime_error(path +
                           ": this build reads YUV4MPEG2 video only; convert it with ffmpeg -i " +
                           path + " -pix_fmt yuv420p -f yuv4mpegpipe - and read standard input");
}

bool WritesMediaFile(const std::string&) { return false; }

std::unique_ptr<VideoSink> OpenMediaSink(const std::string& path, const VideoFormat&,
                                         const EncodeSettings&, VideoSource*) {
  throw std::runtime_error("cannot write " + path +
                           ": this build writes YUV4MPEG2 video only (.y4m or -)");
}

}  // namespace tools
