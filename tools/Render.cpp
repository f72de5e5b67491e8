// The render command; see Render.h.
#include "tools/Render.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "host/VideoConvert.h"
#include "tools/Files.h"
#include "tools/Messages.h"
#include "tools/Utf8.h"
#include "tools/video/Output.h"
#include "tools/video/Pipeline.h"
#include "tools/video/Y4m.h"

namespace tools {

namespace {

constexpr char PngSignature[] = "\x89PNG\r\n\x1a\n";

// One line on standard error, rewritten in place: frames done, rate, time left.
class Progress {
 public:
  Progress(bool enabled, int64_t total) : enabled_(enabled), total_(total) {
    if (enabled) CatchInterrupts();
  }
  void Update(int64_t done, bool last) {
    if (!enabled_) return;
    const auto now = Clock::now();
    const double seconds = std::chrono::duration<double>(now - start_).count();
    if (!last && done > 1 && std::chrono::duration<double>(now - shown_).count() < 0.25) return;
    shown_ = now;
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
    std::string line = "tolvane: frame " + std::to_string(done);
    if (total_ > 0) line += " of " + std::to_string(total_);
    char figures[96];
    std::snprintf(figures, sizeof figures, ", %.1f fps", rate);
    line += figures;
    if (total_ > 0 && rate > 0 && done <= total_) {
      std::snprintf(figures, sizeof figures, ", %.0f s left",
                    static_cast<double>(total_ - done) / rate);
      line += figures;
    }
    ShowProgressLine(line + "   ");
    if (last) EndProgressLine();
  }

 private:
  using Clock = std::chrono::steady_clock;
  bool enabled_;
  int64_t total_;
  Clock::time_point start_ = Clock::now();
  Clock::time_point shown_ = Clock::now();
};

// Whether frames go out as YUV4MPEG2: by name, or to a pipe, a device or standard output.
bool WritesY4m(const std::string& output) {
  return WrittenDirectly(output) || Extension(output) == "y4m";
}

// Video is written as .y4m or in a container the platform writes; anything else is
// refused before a frame is read.
void CheckVideoOutput(const std::string& output, const VideoOptions& video) {
  const std::string extension = Extension(output);
  if (WritesY4m(output)) {
    const EncodeSettings& e = video.Encode;
    if (!e.Codec.empty() || e.Crf >= 0 || e.Lossless) {
      FailUsage(std::string(!e.Codec.empty() ? "--codec"
                            : e.Crf >= 0     ? "--crf"
                                             : "--lossless") +
                " chooses how a video file is encoded; YUV4MPEG2 output is not encoded");
    }
    return;
  }
  if (extension == "png" || extension == "ppm" || extension == "pgm") {
    Fail("cannot write " + output + ": a picture of a video takes one frame; add --frame N");
  }
  if (ReadsMediaFiles() && WritesMediaFile(output)) return;
  Fail(
      "cannot write " + output + ": video is written as .y4m" +
      std::string(WritesMediaFile("video.mp4") ? " or a video file (.mp4, .mkv, .mov, .nut)" : "") +
      (extension.empty() ? "; the name has no extension" : ", not ." + extension));
}

void RenderVideo(Session& session, Input& input, const std::string& output, bool progress,
                 int threads, const VideoOptions& video) {
  std::unique_ptr<VideoSource> source = OpenVideo(input);
  const VideoFormat& format = source->Format();
  if (!format.Conversion.empty()) PrintNote(input.Path + ": " + format.Conversion);
  const auto* y4m = dynamic_cast<const Y4mSource*>(source.get());
  std::unique_ptr<VideoSink> sink =
      WritesY4m(output) ? OpenY4mSink(output, format, y4m != nullptr ? y4m->Header().Line : "")
                        : OpenMediaSink(output, format, video.Encode, source.get());
  Progress meter(progress, format.FrameCount);
  int32_t frames = 0;
  RenderFrames(session, *source, *sink, threads, [&](int32_t written) {
    frames = written;
    meter.Update(written, false);
  });
  sink->Finish();
  meter.Update(frames, true);
}

// The picture format the output's name asks for: .png, .ppm, or .pgm for a grey picture.
PictureKind PictureOutputKind(const std::string& output, InputKind input, bool grey) {
  if (input == InputKind::Media || input == InputKind::Video) {
    if (WrittenDirectly(output)) return PictureKind::Png;
    if (Extension(output) == "pgm") {
      Fail("cannot write " + output + ": a frame of a video is written as .png or .ppm");
    }
  }
  if (WrittenDirectly(output)) return input == InputKind::Png ? PictureKind::Png : PictureKind::Ppm;
  const std::string extension = Extension(output);
  if (extension == "png") return PictureKind::Png;
  if (extension == "ppm") return PictureKind::Ppm;
  if (extension == "pgm" && grey) return PictureKind::Pgm;
  if (extension == "pgm")
    Fail("cannot write " + output + ": .pgm holds grey pictures and this one is in colour");
  Fail("cannot write " + output + ": a picture is written as .png, .ppm or .pgm" +
       (extension.empty() ? "; the name has no extension" : ", not ." + extension));
}

// Frame `number` of a video alone, through the module as the editor shows it there,
// into a picture: a preview to line the rectangle up on.
void RenderVideoFrame(Session& session, Input& input, const std::string& output, int64_t number,
                      int threads) {
  std::unique_ptr<VideoSource> source = OpenVideo(input);
  const VideoFormat& format = source->Format();
  VideoFrame video;
  bool found = false;
  int64_t count = 0;
  while (!found && source->Read(video)) {
    found = video.Number == number;
    count = video.Number + 1;
  }
  if (!found) {
    Fail("--frame " + std::to_string(number) + ": " + input.Path + " has " + std::to_string(count) +
         " frame" + (count == 1 ? "" : "s") +
         (count > 0 ? ", numbered 0 to " + std::to_string(count - 1) : std::string()));
  }
  host::WorkPool pool(threads);
  host::Frame frame(format.Width, format.Height);
  PlanesToFrame(pool, PlanesOf(format, video.Samples.data()), format.Range, frame);
  session.Editor().Conversions.UsePool(&pool);
  session.Render(frame, static_cast<int32_t>(number));
  session.Editor().Conversions.UsePool(nullptr);
  Picture picture;
  picture.Width = format.Width;
  picture.Height = format.Height;
  picture.Channels = 3;
  picture.Pixels.resize(static_cast<size_t>(format.Width) * static_cast<size_t>(format.Height) * 3);
  host::ForRowChunks(pool, picture.Height, 1, picture.Width, [&](int32_t first, int32_t end) {
    FrameToPicture(frame, picture, first, end);
  });
  const std::string bytes = EncodePicture(picture, PictureOutputKind(output, input.Kind, false));
  OutputFile out(output);
  out.Write(bytes);
  out.Commit();
}

std::string ReadRest(Input& input) {
  std::string bytes = input.Prefix;
  char buffer[65536];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, input.Stream)) > 0) bytes.append(buffer, got);
  if (std::ferror(input.Stream)) Fail("cannot read " + input.Path + ": " + std::strerror(errno));
  return bytes;
}

}  // namespace

Input OpenInput(const std::string& path) {
  Input input;
  input.Path = path;
  if (path == "-") {
    input.Stream = stdin;
  } else {
    CheckInputPath(path);
    struct stat info;
    if (StatFile(path, info) == 0 && S_ISREG(info.st_mode)) {
      input.Size = static_cast<int64_t>(info.st_size);
    }
    input.Stream = OpenFile(path, "rb");
    if (input.Stream == nullptr) Fail("cannot read " + path + ": " + std::strerror(errno));
  }
  char head[9];
  const size_t got = std::fread(head, 1, sizeof head, input.Stream);
  if (got < sizeof head && std::ferror(input.Stream)) {
    const int error = errno;
    CloseInput(input);
    Fail("cannot read " + path + ": " + std::strerror(error));
  }
  input.Prefix.assign(head, got);
  const std::string& p = input.Prefix;
  if (p.empty()) {
    CloseInput(input);
    Fail("empty input " + path);
  }
  if (p.compare(0, 9, "YUV4MPEG2") == 0) {
    input.Kind = InputKind::Video;
  } else if (p.compare(0, 8, PngSignature, 8) == 0) {
    input.Kind = InputKind::Png;
  } else if (p.size() >= 2 && p[0] == 'P' && (p[1] == '6' || p[1] == '5')) {
    input.Kind = InputKind::Ppm;
  } else if (path != "-" && ReadsMediaFiles()) {
    CloseInput(input);  // read by name through the decoders
    input.Kind = InputKind::Media;
  } else {
    CloseInput(input);
    Fail("unsupported input " + path + ": not a YUV4MPEG2 stream, a PNG or a binary PGM or PPM " +
         (path == "-" ? "picture; give a video file by its name, or pipe it through ffmpeg -f "
                        "yuv4mpegpipe"
                      : "picture"));
  }
  return input;
}

std::unique_ptr<VideoSource> OpenVideo(Input& input) {
  if (input.Kind == InputKind::Media) return OpenMediaFile(input.Path);
  if (input.Kind != InputKind::Video) Fail(input.Path + " is a picture, not a video");
  auto source = std::make_unique<Y4mSource>(input.Stream, input.Prefix);
  input.Prefix.clear();
  if (input.Size > 0) {
    // Each frame after the header: its FRAME line (at least six bytes) and its samples.
    auto& format = const_cast<VideoFormat&>(source->Format());
    format.FrameCount = (input.Size - static_cast<int64_t>(source->Consumed())) /
                        static_cast<int64_t>(format.FrameBytes() + 6);
  }
  return source;
}

void CloseInput(Input& input) {
  if (input.Stream != nullptr && input.Stream != stdin) std::fclose(input.Stream);
  input.Stream = nullptr;
}

void RenderPicture(Session& session, Picture& picture, int32_t number, int threads) {
  host::WorkPool pool(threads);
  host::Frame frame(picture.Width, picture.Height);
  host::ForRowChunks(pool, picture.Height, 1, picture.Width, [&](int32_t first, int32_t end) {
    PictureToFrame(picture, frame, first, end);
  });
  session.Editor().Conversions.UsePool(&pool);
  session.Render(frame, number);
  session.Editor().Conversions.UsePool(nullptr);
  host::ForRowChunks(pool, picture.Height, 1, picture.Width, [&](int32_t first, int32_t end) {
    FrameToPicture(frame, picture, first, end);
  });
}

void RenderInput(Session& session, Input& input, const std::string& output, bool progress,
                 int threads, const VideoOptions& video) {
  const bool isVideo = input.Kind == InputKind::Video || input.Kind == InputKind::Media;
  if (isVideo && video.Frame >= 0) {
    PictureOutputKind(output, input.Kind, false);
    RenderVideoFrame(session, input, output, video.Frame, threads);
    return;
  }
  if (isVideo) {
    CheckVideoOutput(output, video);
    RenderVideo(session, input, output, progress, threads, video);
    return;
  }
  if (video.Frame >= 0)
    FailUsage("--frame picks a frame of a video; " + input.Path + " is a picture");
  PictureOutputKind(output, input.Kind, true);  // a name no picture takes, before reading
  Picture picture;
  try {
    picture = DecodePicture(ReadRest(input));
  } catch (const std::runtime_error& e) {
    Fail(input.Path + ": " + e.what());
  }
  RenderPicture(session, picture, 0, threads);
  const std::string bytes =
      EncodePicture(picture, PictureOutputKind(output, input.Kind, picture.Grey));
  OutputFile out(output);
  out.Write(bytes);
  out.Commit();
}

}  // namespace tools
