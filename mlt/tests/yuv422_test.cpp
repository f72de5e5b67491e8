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

TEST(Yuv422, MeltGivesTheCommandLinesBytes) {
  const struct {
    const char* Name;
    bool RangeCheck;
    const char* PixelFormat;
  } cases[] = {{"warp", false, "yuv422p"}, {"range-check", true, "yuv422p"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string folder = frei0r_test::Folder(std::string("yuv422-") + c.Name);
    const std::string clip = folder + "/clip.y4m";
    ASSERT_EQ(frei0r_test::Run({"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi",
                                "-i", "testsrc2=size=320x240:rate=25", "-frames:v", "6", "-pix_fmt",
                                c.PixelFormat, "-strict", "-1", clip}),
              0);
    frei0r_test::Settings settings = frei0r_test::Warp(30, 40, 200, 150, 20, -10);
    settings.RangeCheck = c.RangeCheck;
    const std::string reference = folder + "/reference.y4m";
    std::vector<std::string> render = {TOLVANE_TOOL, "render", clip, "-o", reference};
    for (const std::string& o : frei0r_test::RenderOptions(settings)) render.push_back(o);
    ASSERT_EQ(frei0r_test::Run(render), 0);
    const std::string out = folder + "/out.yuv";
    const std::string err = folder + "/melt.err";
    ASSERT_EQ(
        frei0r_test::Run({"melt", "-quiet", "-profile", WriteProfile(folder, 320, 240, {25, 1}),
                          clip, "-filter", "tolvane", "rect=30 40 200 150", "apex-x=20",
                          "apex-y=-10", std::string("range-check=") + (c.RangeCheck ? "1" : "0"),
                          "-consumer", "avformat:" + out, "f=rawvideo", "vcodec=rawvideo",
                          std::string("pix_fmt=") + c.PixelFormat, "strict=-1", "real_time=-1",
                          "terminate_on_pause=1"},
                         MeltEnvironment(), "", err),
        0)
        << ReadFile(err);
    const size_t bytes = 320 * 240 * 2;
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
