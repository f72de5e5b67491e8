// YUV4MPEG2 headers and frames as ffmpeg writes them, and the faults a reader meets.
#include "tools/video/Y4m.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/video/VideoSink.h"

namespace {

using tools::ParseY4mHeader;

// Parses each table line and compares every expected field, so a case fixes both the layout and
// the byte count that later decides how much is read for a frame.
TEST(Y4mHeader, LayoutsAndRanges) {
  struct Case {
    const char* Line;
    int32_t Width, Height;
    // A shift is the power of two by which chroma is reduced on that axis: 1 and 1 for 4:2:0, 1
    // and 0 for 4:2:2, 0 and 0 for 4:4:4.
    int ShiftX, ShiftY;
    host::YccRange Range;
    // One luma plane plus two chroma planes at a byte a sample, with odd chroma sizes rounded up.
    // For 5x3 in 4:2:0 chroma is 3x2, so 15 + 2 * 6 = 27; rounding down would give 2x1 and lose
    // the place of every later frame.
    size_t FrameBytes;
  };
  // Only XCOLORRANGE=FULL gives full range here; a line without the field is expected to be studio
  // range. The last case puts H before W, since the fields may come in either order.
  const Case cases[] = {
      {"YUV4MPEG2 W160 H120 F25:1 Ip A1:1 C420jpeg XYSCSS=420JPEG", 160, 120, 1, 1,
       host::YccRange::Studio, 160 * 120 * 3 / 2},
      {"YUV4MPEG2 W5 H3 F25:1 Ip C420mpeg2 XCOLORRANGE=FULL", 5, 3, 1, 1, host::YccRange::Full,
       15 + 2 * 3 * 2},
      {"YUV4MPEG2 W8 H2 C420paldv", 8, 2, 1, 1, host::YccRange::Studio, 16 + 2 * 4},
      {"YUV4MPEG2 W7 H4 C422 XYSCSS=422 XCOLORRANGE=LIMITED", 7, 4, 1, 0, host::YccRange::Studio,
       28 + 2 * 4 * 4},
      {"YUV4MPEG2 W4 H4 C444", 4, 4, 0, 0, host::YccRange::Studio, 48},
      {"YUV4MPEG2 H2 W2", 2, 2, 1, 1, host::YccRange::Studio, 6},  // no C: 4:2:0
  };
  for (const Case& c : cases) {
    const tools::Y4mHeader h = ParseY4mHeader(c.Line);
    EXPECT_EQ(h.Width, c.Width) << c.Line;
    EXPECT_EQ(h.Height, c.Height) << c.Line;
    EXPECT_EQ(h.ShiftX, c.ShiftX) << c.Line;
    EXPECT_EQ(h.ShiftY, c.ShiftY) << c.Line;
    EXPECT_EQ(h.Range, c.Range) << c.Line;
    EXPECT_EQ(h.FrameBytes(), c.FrameBytes) << c.Line;
    EXPECT_EQ(h.Line, c.Line);
  }
}

// The frame rate a video file written from the stream takes, and the header written for
// frames that came from a video file, read back as the same format.
TEST(Y4mHeader, FrameRateAndTheHeaderWrittenBack) {
  struct Case {
    const char* Line;
    int64_t Num, Den;  // 0/1: unknown
  };
  // A rate that is missing, zero, incomplete, negative, too large or followed by stray text
  // becomes 0/1 and does not refuse the header, because the frames can be read without it.
  const Case cases[] = {
      {"YUV4MPEG2 W4 H4 F30000:1001 Ip", 30000, 1001},
      {"YUV4MPEG2 W4 H4 Ip A1:1 F25:1 C444", 25, 1},
      {"YUV4MPEG2 W4 H4", 0, 1},
      {"YUV4MPEG2 W4 H4 F0:1", 0, 1},
      {"YUV4MPEG2 W4 H4 F25:0", 0, 1},
      {"YUV4MPEG2 W4 H4 F25", 0, 1},
      {"YUV4MPEG2 W4 H4 F25:1x", 0, 1},
      {"YUV4MPEG2 W4 H4 F-25:1", 0, 1},
      {"YUV4MPEG2 W4 H4 F99999999999:1", 0, 1},
  };
  for (const Case& c : cases) {
    const tools::VideoFormat f = tools::FormatOf(ParseY4mHeader(c.Line));
    EXPECT_EQ(f.FrameRate.Num, c.Num) << c.Line;
    EXPECT_EQ(f.FrameRate.Den, c.Den) << c.Line;
  }
  // The odd sizes make the rounding of chroma count in the byte comparison below: 5x2 in 4:2:2 has
  // 3x2 chroma planes, 10 + 2 * 6 = 22 bytes.
  for (const char* line :
       {"YUV4MPEG2 W6 H3 F24000:1001 C420jpeg XCOLORRANGE=FULL", "YUV4MPEG2 W5 H2 C422",
        "YUV4MPEG2 W3 H3 F25:1 C444", "YUV4MPEG2 W4 H4 C420mpeg2", "YUV4MPEG2 W4 H4 C420paldv",
        "YUV4MPEG2 W4 H4 C420"}) {
    const tools::VideoFormat f = tools::FormatOf(ParseY4mHeader(line));
    // The two sides are compared as formats, not as text, so the written line may word or order
    // its fields differently from the line it began as.
    const tools::VideoFormat back = tools::FormatOf(ParseY4mHeader(tools::Y4mHeaderLine(f)));
    EXPECT_EQ(back.Width, f.Width) << line;
    EXPECT_EQ(back.Height, f.Height) << line;
    EXPECT_EQ(back.ShiftX, f.ShiftX) << line;
    EXPECT_EQ(back.ShiftY, f.ShiftY) << line;
    EXPECT_EQ(back.Range, f.Range) << line;
    EXPECT_EQ(back.Siting, f.Siting) << line;
    // The search is case-sensitive, so the MPEG2 in the signature, which starts every line, does
    // not match; only the C420mpeg2 tag does.
    const bool left = std::string(line).find("mpeg2") != std::string::npos;
    const bool paldv = std::string(line).find("paldv") != std::string::npos;
    // Checks the first parse against the tag itself. Comparing only the two parses would miss a
    // siting read wrongly in the same way both times. Lines with neither tag, 4:2:2 and 4:4:4
    // included, expect Centre.
    EXPECT_EQ(f.Siting, left    ? tools::ChromaSiting::Left
                        : paldv ? tools::ChromaSiting::TopLeft
                                : tools::ChromaSiting::Centre)
        << line;
    EXPECT_EQ(back.FrameRate.Num, f.FrameRate.Num) << line;
    EXPECT_EQ(back.FrameRate.Den, f.FrameRate.Den) << line;
    EXPECT_EQ(back.FrameBytes(), ParseY4mHeader(line).FrameBytes()) << line;
  }
}

TEST(Y4mHeader, MalformedAndUnsupportedHeadersAreRefused) {
  struct Case {
    const char* Line;
    // A fragment of the expected message, so a header refused by a different check than the
    // intended one still fails the test.
    const char* Reason;
  };
  // The second case shows that a space must follow the signature. In W16384 H16384 each side is
  // within its own limit, but the product is 2^28 pixels, so the refusal has to come from the area
  // check.
  const Case cases[] = {
      {"YUV4MPEG W2 H2", "signature"},
      {"YUV4MPEG2W2 H2", "signature"},
      {"YUV4MPEG2 W2", "width or height"},
      {"YUV4MPEG2 W0 H2", "bad width"},
      {"YUV4MPEG2 W-4 H2", "bad width"},
      {"YUV4MPEG2 W2 Hx", "bad height"},
      {"YUV4MPEG2 W99999 H2", "bad width"},
      {"YUV4MPEG2 W16384 H16384", "frame size"},
      {"YUV4MPEG2 W2 H2 C420p10 XYSCSS=420P10", "colour space C420p10"},
      {"YUV4MPEG2 W2 H2 Cmono", "colour space Cmono"},
      {"YUV4MPEG2 W2 H2 C444alpha", "colour space"},
      // A line end written in text mode on Windows: the CR is named, not the tag it ends.
      {"YUV4MPEG2 W2 H2 C444\r", "stray carriage return"},
      {"YUV4MPEG2 W2 H2 C444 XYSCSS=444\r", "stray carriage return"},
  };
  for (const Case& c : cases) {
    try {
      ParseY4mHeader(c.Line);
      // Reached only when the parser returned without throwing. The failure is not fatal, so the
      // remaining cases still run.
      ADD_FAILURE() << "accepted " << c.Line;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.Reason), std::string::npos)
          << c.Line << ": " << e.what();
    }
  }
}

// The second argument is the largest allowed area in pixels, and the limit itself is accepted: 256
// * 256 = 65536 passes, while 257 * 256 = 65792 is refused with a message that gives the size and
// the limit in force.
TEST(Y4mHeader, TheAreaLimitCanBeLowered) {
  EXPECT_EQ(ParseY4mHeader("YUV4MPEG2 W256 H256", 65536).Width, 256);
  try {
    ParseY4mHeader("YUV4MPEG2 W257 H256", 65536);
    ADD_FAILURE() << "accepted a frame over the limit";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("257x256 (at most 65536 pixels)"), std::string::npos)
        << e.what();
  }
}

// Each limit the reader documents, from both sides: sizes up to 16384 written in at
// most six digits, frames of at most 2^26 pixels.
TEST(Y4mHeader, EachSizeLimitFromBothSides) {
  struct Case {
    const char* Line;
    bool Accepted;
    const char* Reason;  // for a refusal
  };
  // 8192 * 8192 and 16384 * 4096 are both exactly 2^26, so one more row or column goes over.
  // Digits are counted apart from the value: 016384 has six and is read as 16384, but 0000001 has
  // seven and is refused although it means 1.
  const Case cases[] = {
      {"YUV4MPEG2 W8192 H8192", true, ""},
      {"YUV4MPEG2 W8193 H8192", false, "frame size 8193x8192"},
      {"YUV4MPEG2 W8192 H8193", false, "frame size 8192x8193"},
      {"YUV4MPEG2 W16384 H4096", true, ""},
      {"YUV4MPEG2 W16384 H4097", false, "frame size 16384x4097"},
      {"YUV4MPEG2 W4096 H16384", true, ""},
      {"YUV4MPEG2 W4097 H16384", false, "frame size 4097x16384"},
      {"YUV4MPEG2 W16384 H1", true, ""},
      {"YUV4MPEG2 W16385 H1", false, "bad width '16385'"},
      {"YUV4MPEG2 W1 H16384", true, ""},
      {"YUV4MPEG2 W1 H16385", false, "bad height '16385'"},
      {"YUV4MPEG2 W1 H1", true, ""},
      {"YUV4MPEG2 W016384 H1", true, ""},
      {"YUV4MPEG2 W0000001 H1", false, "bad width '0000001'"},
  };
  for (const Case& c : cases) {
    try {
      ParseY4mHeader(c.Line);
      EXPECT_TRUE(c.Accepted) << "accepted " << c.Line;
    } catch (const std::runtime_error& e) {
      EXPECT_FALSE(c.Accepted) << "refused " << c.Line << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(c.Reason), std::string::npos)
          << c.Line << ": " << e.what();
    }
  }
}

// A reader over bytes in memory, the first `split` of them handed in as the prefix.
struct MemoryStream {
  explicit MemoryStream(const std::string& bytes) {
    file = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    // Puts the position back at the first byte for the reader; C also requires a reposition
    // between writing and reading the same stream.
    std::rewind(file);
  }
  // The struct owns the stream, and closing a tmpfile also deletes it. It must therefore outlive
  // the reader that uses it.
  ~MemoryStream() { std::fclose(file); }
  FILE* file;
};

// Hands over the first nine bytes, the length of the YUV4MPEG2 signature, as the prefix and the
// rest as the stream, so each test also checks that the reader joins the two. The input needs at
// least nine bytes, or substr throws std::out_of_range.
std::vector<std::string> ReadAll(const std::string& bytes, int& frames) {
  MemoryStream stream(bytes.substr(9));
  tools::Y4mReader reader(stream.file, bytes.substr(0, 9));
  // Must come before the first ReadFrame, since the header gives the size of a frame.
  reader.ReadHeader();
  std::vector<uint8_t> samples;
  std::string line;
  std::vector<std::string> lines;
  frames = 0;
  // An end of input exactly between frames returns false and ends the loop; an end inside a frame
  // throws, which leaves the frames read so far in the count.
  while (reader.ReadFrame(samples, line)) {
    lines.push_back(line + ":" + std::string(samples.begin(), samples.end()));
    ++frames;
  }
  return lines;
}

TEST(Y4mReader, FramesWithAndWithoutParameters) {
  const std::string header = "YUV4MPEG2 W2 H2 C444\n";
  int frames = 0;
  // A 2x2 frame in 4:4:4 has three planes of 4 samples, hence 12 letters for each frame.
  const auto lines = ReadAll(header + "FRAME\nabcdefghijkl" + "FRAME Ixyz\nABCDEFGHIJKL", frames);
  ASSERT_EQ(frames, 2);
  EXPECT_EQ(lines[0], "FRAME:abcdefghijkl");
  EXPECT_EQ(lines[1], "FRAME Ixyz:ABCDEFGHIJKL");
  ReadAll(header, frames);
  EXPECT_EQ(frames, 0);
}

TEST(Y4mReader, TruncatedAndMalformedFramesAreRefused) {
  const std::string header = "YUV4MPEG2 W2 H2 C444\n";
  struct Case {
    std::string Bytes;
    const char* Reason;
  };
  // Frames are numbered from 0, so in the first case frame 0 is read whole and frame 1 stops after
  // 3 bytes. FRAMEabc is refused because the word must be followed by a space or the line end.
  const Case cases[] = {
      {header + "FRAME\nabcdefghijkl" + "FRAME\nabc", "frame 1 has 3 of 12 bytes"},
      {header + "FRAME\n", "frame 0 has 0 of 12 bytes"},
      {header + "FRAME", "frame 0 header has no line end"},
      {header + "FRAMX\nabcdefghijkl", "frame 0 does not start with FRAME"},
      {header + "FRAMEabc\nabcdefghijkl", "does not start with FRAME"},
      {"YUV4MPEG2 W2 H2 C444", "no line end"},
  };
  for (const Case& c : cases) {
    int frames = 0;
    try {
      ReadAll(c.Bytes, frames);
      ADD_FAILURE() << "accepted " << c.Bytes;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.Reason), std::string::npos) << e.what();
    }
  }
}

// The header line and each FRAME line end within 4096 bytes: 4095 bytes and the line
// feed are read, 4096 bytes without one are refused.
TEST(Y4mReader, LineLengthLimitFromBothSides) {
  const std::string header = "YUV4MPEG2 W2 H2 C444";
  // A line made `length` bytes long with an extension field the reader skips.
  auto padded = [](const std::string& line, size_t length) {
    // The 2 is for the space and the X: FRAME padded to 4095 is 5 + 2 + 4088. The line must be at
    // least two bytes shorter than the length, or the unsigned subtraction wraps.
    return line + " X" + std::string(length - line.size() - 2, 'x');
  };
  const std::string longestHeader = padded(header, 4095);
  ASSERT_EQ(longestHeader.size(), 4095u);
  const std::string longestFrame = padded("FRAME", 4095);
  ASSERT_EQ(longestFrame.size(), 4095u);
  int frames = 0;
  const auto lines = ReadAll(longestHeader + "\n" + longestFrame + "\nabcdefghijkl", frames);
  ASSERT_EQ(frames, 1);
  EXPECT_EQ(lines[0], longestFrame + ":abcdefghijkl");

  struct Case {
    std::string Bytes;
    const char* Reason;
  };
  const Case cases[] = {
      {longestHeader + "x\n" + "FRAME\nabcdefghijkl", "no line end within 4096 bytes"},
      {header + "\n" + longestFrame + "x\nabcdefghijkl", "frame 0 header has no line end"},
  };
  for (const Case& c : cases) {
    try {
      ReadAll(c.Bytes, frames);
      ADD_FAILURE() << "accepted a line of " << c.Bytes.find('\n') << " bytes";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.Reason), std::string::npos) << e.what();
    }
  }
}

}  // namespace
