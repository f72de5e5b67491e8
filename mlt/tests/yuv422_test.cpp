// The filter on MLT's own 4:2:2 frames (video, as the editors decode it): melt renders a
// YUV4MPEG2 4:2:2 clip through it to raw 4:2:2 frames, and every frame is byte for byte the
// command line's render of the same clip, in the warp view (only the rows the module asks
// for converted) and the range-check view (every row).
#include "mlt/tests/MltTest.h"

namespace mlt_test {
namespace {

using frei0r_test::ReadFile;

// The frames of `bytes` bytes of a YUV4MPEG2 stream, without their headers.
std::vector<std::string> Y4mFrames(const std::string& stream, size_t bytes) {
  std::vector<std::string> frames;
  for (size_t at = stream.find('\n'); at != std::string::npos && at + 1 < stream.size();) {
    const size_t start = stream.find('\n', at + 1);  // the end of the frame's header
    if (start == std::string::npos || start + 1 + bytes > stream.size()) break;
    frames.push_back(stream.substr(start + 1, bytes));
    at = start + bytes;
  }
  return frames;
}

// Frame sizes, rectangles at the frame's edges, a sequence that moves the rectangle and
// makes it taller than the module's band (followed in both views), and MLT's parallel
// render threads: melt's frames are the command line's, byte for byte.
TEST(Yuv422, MeltGivesTheCommandLinesBytes) {
  const char* steps =
      "0, 30, 40, 200, 150, 20, -10, 1\r\n2, 300, 0, 340, 300, -60, 40, 1\r\n"
      "3, 0, 200, 642, 162, 0, 0, 0\r\n4, 600, 350, 100, 80, 90, 90, 1\r\n";
  const struct {
    const char* Name;
    int Width, Height;
    int32_t Track[TrackCount];
    bool RangeCheck;
    const char* Steps;   // a sequence to follow, or null
    const char* Render;  // melt's consumer's real_time
  } cases[] = {
      {"warp", 320, 240, {30, 40, 200, 150, 20, -10}, false, nullptr, "-1"},
      {"range-check", 320, 240, {30, 40, 200, 150, 20, -10}, true, nullptr, "-1"},
      {"warp at the bottom right", 642, 362, {500, 300, 200, 120, -40, 30}, false, nullptr, "-1"},
      {"range-check at the bottom", 642, 362, {0, 300, 642, 100, 0, 0}, true, nullptr, "-1"},
      {"range-check of the top rows", 642, 362, {100, 0, 300, 30, 0, 0}, true, nullptr, "-1"},
      {"range-check of the last row", 642, 362, {100, 361, 300, 30, 0, 0}, true, nullptr, "-1"},
      {"warp, a sequence", 642, 362, {0, 0, 200, 120, 0, 0}, false, steps, "-1"},
      {"range-check, a sequence", 642, 362, {0, 0, 200, 120, 0, 0}, true, steps, "-1"},
      {"warp, a sequence, three render threads",
       642,
       362,
       {0, 0, 200, 120, 0, 0},
       false,
       steps,
       "-3"},
      {"range-check, three render threads",
       642,
       362,
       {10, 20, 300, 200, 0, 0},
       true,
       nullptr,
       "-3"},
      {"warp at 1080p, the largest rectangle",
       1920,
       1080,
       {1320, 830, 600, 250, 30, -20},
       false,
       nullptr,
       "-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string folder = frei0r_test::Folder(std::string("yuv422-") + c.Name);
    const std::string clip = folder + "/clip.y4m";
    const std::string size = std::to_string(c.Width) + "x" + std::to_string(c.Height);
    ASSERT_EQ(frei0r_test::Run({"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi",
                                "-i", "testsrc2=size=" + size + ":rate=25", "-frames:v", "6",
                                "-pix_fmt", "yuv422p", "-strict", "-1", clip}),
              0);
    frei0r_test::Settings settings;
    std::copy(c.Track, c.Track + TrackCount, settings.Track);
    settings.RangeCheck = c.RangeCheck;
    std::vector<std::string> filter = {"-filter",
                                       "tolvane",
                                       "rect=" + std::to_string(c.Track[TrackStartX]) + " " +
                                           std::to_string(c.Track[TrackStartY]) + " " +
                                           std::to_string(c.Track[TrackWidth]) + " " +
                                           std::to_string(c.Track[TrackHeight]),
                                       "apex-x=" + std::to_string(c.Track[TrackApexX]),
                                       "apex-y=" + std::to_string(c.Track[TrackApexY]),
                                       std::string("range-check=") + (c.RangeCheck ? "1" : "0")};
    if (c.Steps != nullptr) {
      settings.Sequence = folder + "/steps.csv";
      frei0r_test::WriteFile(settings.Sequence, c.Steps);
      filter.push_back("sequence=" + settings.Sequence);
      filter.push_back("follow-sequence=1");
    }
    const std::string reference = folder + "/reference.y4m";
    std::vector<std::string> render = {TOLVANE_TOOL, "render", clip, "-o", reference};
    for (const std::string& o : frei0r_test::RenderOptions(settings)) render.push_back(o);
    ASSERT_EQ(frei0r_test::Run(render), 0);
    const std::string out = folder + "/out.yuv";
    const std::string err = folder + "/melt.err";
    // MLT takes a clip of HD size that names no colour space (as YUV4MPEG2 names none) as
    // BT.709, and converts it to the profile's: the profile says the same.
    const std::string profile = WriteProfile(folder, c.Width, c.Height, {25, 1});
    if (c.Height >= 720) {
      std::string text = ReadFile(profile);
      const size_t at = text.find("colorspace=601");
      ASSERT_NE(at, std::string::npos);
      frei0r_test::WriteFile(profile, text.replace(at, 14, "colorspace=709"));
    }
    std::vector<std::string> melt = {"melt", "-quiet", "-profile", profile, clip};
    melt.insert(melt.end(), filter.begin(), filter.end());
    melt.insert(melt.end(),
                {"-consumer", "avformat:" + out, "f=rawvideo", "vcodec=rawvideo", "pix_fmt=yuv422p",
                 "strict=-1", "terminate_on_pause=1", std::string("real_time=") + c.Render});
    ASSERT_EQ(frei0r_test::Run(melt, MeltEnvironment(), "", err), 0) << ReadFile(err);
    const size_t bytes = static_cast<size_t>(c.Width) * static_cast<size_t>(c.Height) * 2;
    const auto want = Y4mFrames(ReadFile(reference), bytes);
    const std::string got = ReadFile(out);  // raw frames, one after the other
    ASSERT_EQ(want.size(), 6u);
    ASSERT_GE(got.size(), bytes * want.size());
    for (size_t n = 0; n < want.size(); ++n) {
      SCOPED_TRACE(n);
      const std::string frame = got.substr(n * bytes, bytes);
      size_t differ = 0;
      while (differ < bytes && frame[differ] == want[n][differ]) ++differ;
      EXPECT_EQ(differ, bytes) << "first difference at byte " << differ;
    }
  }
}

}  // namespace
}  // namespace mlt_test
