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
    // Interrupts are caught only when a progress line may be showing.
    if (enabled) CatchInterrupts();
  }
  void Update(int64_t done, bool last) {
    if (!enabled_) return;
    const auto now = Clock::now();
    const double seconds = std::chrono::duration<double>(now - start_).count();
    // The first frame and the last are always shown, the others at most every 0.25 s: at 100
    // frames a second, about one in 25.
    if (!last && done > 1 && std::chrono::duration<double>(now - shown_).count() < 0.25) return;
    shown_ = now;
    // The average since the start, not the speed of the latest frames; the test avoids dividing by
    // zero on a very quick first call.
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
    std::string line = "tolvane: frame " + std::to_string(done);
    if (total_ > 0) line += " of " + std::to_string(total_);
    char figures[96];
    std::snprintf(figures, sizeof figures, ", %.1f fps", rate);
    line += figures;
    // The total is an estimate, so done may pass it, and the time left would turn negative. At
    // frame 50 of 200 with 25 fps, 150 / 25 gives 6 s left.
    if (total_ > 0 && rate > 0 && done <= total_) {
      std::snprintf(figures, sizeof figures, ", %.0f s left",
                    static_cast<double>(total_ - done) / rate);
      line += figures;
    }
    // The spaces wipe what a longer line left behind, as when "10 s left" becomes "9 s left".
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

void RenderVideo(Session& session, Input& input, const std::string& output, bool progress,
                 int threads) {
  // Prefix holds the bytes OpenInput already took from the stream; without them the header would
  // lack its start.
  Y4mReader reader(input.Stream, input.Prefix);
  const Y4mHeader header = reader.ReadHeader();
  const size_t frameBytes = header.FrameBytes();
  // -1 means unknown, and Progress then shows neither a total nor the time left.
  int64_t total = -1;
  if (input.Size > 0) {
    // Each frame follows a "FRAME" line of 6 bytes with its line end. Frames of 460800 bytes take
    // 460806 each, so 46080600 bytes after the header make 100. Parameters on those lines would
    // make the count a little off, which affects only the display.
    total = (input.Size - static_cast<int64_t>(reader.Consumed())) /
            static_cast<int64_t>(frameBytes + 6);
  }
  // Made after the header was read, so an input with a bad header fails before the output is
  // touched.
  OutputFile out(output);
  out.Write(header.Line + "\n");
  Progress meter(progress, total);
  int32_t frames = 0;
  RenderFrames(session, reader, header, out, threads, [&](int32_t written) {
    frames = written;
    meter.Update(written, false);
  });
  // Reached only when no frame threw.
  out.Commit();
  meter.Update(frames, true);
}

// Video is written as .y4m; anything else is refused before a frame is read.
void CheckVideoOutput(const std::string& output) {
  // These outputs carry no format in their name, so there is no extension to hold them to.
  if (WrittenDirectly(output) || Extension(output) == "y4m") return;
  Fail("cannot write " + output + ": video is written as .y4m" +
       (Extension(output).empty() ? "; the name has no extension" : ", not ." + Extension(output)));
}

// The picture format the output's name asks for: .png, .ppm, or .pgm for a grey picture.
PictureKind PictureOutputKind(const std::string& output, InputKind input, bool grey) {
  // With no name to go by, the format follows the input: PNG stays PNG, and a PGM or PPM input
  // comes out as PPM.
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

std::string ReadRest(Input& input) {
  // Starts with the bytes OpenInput read to find the kind, so the decoder gets the whole file.
  std::string bytes = input.Prefix;
  char buffer[65536];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, input.Stream)) > 0) bytes.append(buffer, got);
  if (std::ferror(input.Stream)) Fail("cannot read " + input.Path + ": " + std::strerror(errno));
  return bytes;
}

}  // namespace

// On success the caller owns the open stream and ends it with CloseInput; on failure it is closed
// here before the throw.
Input OpenInput(const std::string& path) {
  Input input;
  input.Path = path;
  if (path == "-") {
    input.Stream = stdin;
  } else {
    CheckInputPath(path);
    struct stat info;
    // Size is set for regular files only; a pipe has no length to estimate frames from.
    if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      input.Size = static_cast<int64_t>(info.st_size);
    }
    input.Stream = std::fopen(path.c_str(), "rb");
    if (input.Stream == nullptr) Fail("cannot read " + path + ": " + std::strerror(errno));
  }
  // Nine bytes are as many as the longest mark, YUV4MPEG2, needs. They are kept in Prefix and not
  // rewound, since a pipe cannot go back.
  char head[9];
  const size_t got = std::fread(head, 1, sizeof head, input.Stream);
  if (got < sizeof head && std::ferror(input.Stream)) {
    // Saved first, because closing the stream may change errno.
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
    // P5 (grey) and P6 (colour) share one kind; whether the picture is grey is known after
    // decoding.
    input.Kind = InputKind::Ppm;
  } else {
    CloseInput(input);
    Fail("unsupported input " + path +
         ": not a YUV4MPEG2 stream, a PNG or a binary PGM or PPM picture");
  }
  return input;
}

void CloseInput(Input& input) {
  if (input.Stream != nullptr && input.Stream != stdin) std::fclose(input.Stream);
  // Cleared so that a second call does nothing.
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
  // The pool ends with this function while the session lives on, so the session must not keep its
  // address.
  session.Editor().Conversions.UsePool(nullptr);
  host::ForRowChunks(pool, picture.Height, 1, picture.Width, [&](int32_t first, int32_t end) {
    FrameToPicture(frame, picture, first, end);
  });
}

void RenderInput(Session& session, Input& input, const std::string& output, bool progress,
                 int threads) {
  if (input.Kind == InputKind::Video) {
    CheckVideoOutput(output);
    RenderVideo(session, input, output, progress, threads);
    return;
  }
  // The result is dropped: the call is made for its refusal of a wrong name. Grey is given as true
  // because the colour is not known yet, so .pgm passes here and is decided after rendering.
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
  // Made once the picture is rendered and encoded, so a failure in either step comes before the
  // output is opened.
  OutputFile out(output);
  out.Write(bytes);
  out.Commit();
}

}  // namespace tools
