// Any bytes as the video file `tolvane render` and `tolvane sequence track` are given:
// written to a file, its kind told from its first bytes and opened as those commands
// open it (a YUV4MPEG2 stream through the tool's reader, anything else through FFmpeg's
// libraries), then read frame by frame through the VideoSource interface.
//
// Checked: a refusal is one line that says something; the format is a size the readers
// take, with a chroma layout they hand out; every frame holds the format's size in
// samples and comes numbered from 0 with no number left out or repeated, at a time that
// does not go back; a YUV4MPEG2 frame has its FRAME line, its time is its number and no
// more frames come than the file's size holds.
//
// FFmpeg's own allocations are held to 16 MiB each here (av_max_alloc), so that a header
// asking for a huge frame costs no more than a small one; the tool's limits stay its own.
// The seeds (fuzz/corpus/video_source_fuzz/) are a few frames of 16x16 made with ffmpeg's
// test source: H.264 with AAC in MP4, FFV1 in Matroska, MJPEG in AVI, PNG in QuickTime
// (RGB), GIF (a palette), grey in NUT, 10-bit H.264, a variable frame rate, and
// YUV4MPEG2.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

extern "C" {
#include <libavutil/mem.h>
}

#include "tools/Render.h"
#include "tools/video/VideoSource.h"
#include "tools/video/Y4m.h"

namespace {

constexpr int FrameLimit = 6;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "video_source_fuzz: %s\n", what);
  std::abort();
}

void Check(bool good, const char* what) {
  if (!good) Fail(what);
}

void CheckMessage(const std::runtime_error& e) {
  const std::string text = e.what();
  Check(!text.empty(), "an empty message");
  Check(text.find('\n') == std::string::npos, "a message of more than one line");
}

void CheckFormat(const tools::VideoFormat& f, bool y4m) {
  Check(f.Width >= 1 && f.Height >= 1 && f.Width <= 16384 && f.Height <= 16384 &&
            int64_t{f.Width} * f.Height <= int64_t{1} << 26,
        "a frame size outside the readers' limits");
  Check((f.ShiftX == 0 && f.ShiftY == 0) || (f.ShiftX == 1 && (f.ShiftY == 0 || f.ShiftY == 1)),
        "a chroma layout no reader hands out");
  Check(y4m || f.FrameRate.Known(), "a video file without a frame rate");
  Check(!y4m || f.FrameCount >= 0, "a YUV4MPEG2 file whose size gives no frame count");
}

void ReadAll(tools::VideoSource& source, bool y4m) {
  const tools::VideoFormat& format = source.Format();
  CheckFormat(format, y4m);
  tools::VideoFrame frame;
  int64_t lastTime = INT64_MIN;
  for (int64_t n = 0; n < FrameLimit && source.Read(frame); ++n) {
    Check(frame.Samples.size() == format.FrameBytes(), "a frame of the wrong size");
    Check(frame.Number == n, "frames not numbered one after the other from 0");
    Check(frame.Time >= lastTime, "a frame's time before the last one's");
    lastTime = frame.Time;
    if (y4m) {
      Check(frame.Line.compare(0, 5, "FRAME") == 0, "a frame without its FRAME line");
      Check(frame.Time == frame.Number, "a YUV4MPEG2 frame's time is not its number");
      Check(n < format.FrameCount, "more frames than the file's size holds");
    }
  }
}

std::string ScratchName() {
  const char* folder = std::getenv("TMPDIR");
  return std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") +
         "/video_source_fuzz." + std::to_string(getpid());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  av_max_alloc(size_t{16} << 20);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = ScratchName();
  FILE* file = std::fopen(path.c_str(), "wb");
  Check(file != nullptr, "cannot write the scratch file");
  Check(std::fwrite(data, 1, size, file) == size && std::fclose(file) == 0,
        "cannot write the scratch file");
  try {
    tools::Input input = tools::OpenInput(path);
    const bool video =
        input.Kind == tools::InputKind::Video || input.Kind == tools::InputKind::Media;
    if (video) {
      try {
        const std::unique_ptr<tools::VideoSource> source = tools::OpenVideo(input);
        Check(source != nullptr, "no source and no reason");
        ReadAll(*source, input.Kind == tools::InputKind::Video);
      } catch (...) {
        tools::CloseInput(input);
        throw;
      }
    }
    tools::CloseInput(input);  // pictures are picture_fuzz's
  } catch (const std::runtime_error& e) {
    CheckMessage(e);
  }
  std::remove(path.c_str());
  return 0;
}
