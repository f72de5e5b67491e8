// Writes the frames the platform's video reader gives for a file as a YUV4MPEG2 stream,
// so that a test can set them beside another decoder's: media_frames IN OUT.y4m.
// Prints the frame count and the reader's one-line error, if any.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "tools/Utf8.h"
#include "tools/video/Output.h"
#include "tools/video/VideoSource.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args = tools::Utf8Arguments(argc, argv);
  if (args.size() != 3) {
    std::fprintf(stderr, "usage: media_frames VIDEO OUT.y4m\n");
    return 2;
  }
  try {
    const std::unique_ptr<tools::VideoSource> source = tools::OpenMediaFile(args[1]);
    const tools::VideoFormat& f = source->Format();
    tools::OutputFile out(args[2]);
    const std::string header = "YUV4MPEG2 W" + std::to_string(f.Width) + " H" +
                               std::to_string(f.Height) + " F25:1 Ip A1:1 C420jpeg\n";
    out.Write(header.data(), header.size());
    tools::VideoFrame frame;
    int64_t frames = 0;
    while (source->Read(frame)) {
      if (frame.Number != frames) {
        std::fprintf(stderr, "frame %lld came as number %lld\n", static_cast<long long>(frames),
                     static_cast<long long>(frame.Number));
        return 1;
      }
      out.Write("FRAME\n", 6);
      out.Write(frame.Samples.data(), frame.Samples.size());
      ++frames;
    }
    out.Commit();
    std::printf("%lld frames %dx%d\n", static_cast<long long>(frames), f.Width, f.Height);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
