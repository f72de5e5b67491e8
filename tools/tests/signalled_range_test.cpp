// The range an H.264 file signals, read from the file, against ffprobe's reading of the
// same files: mp4 and mov, studio, full and unsaid, in the profiles whose parameter sets
// carry more before the signal (4:4:4, 10-bit), and files of other kinds.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "tools/video/SignalledRange.h"

namespace {

std::string Run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// What ffprobe says of the first video stream: true for "pc", false for "tv", nothing
// for "unknown".
std::optional<bool> ProbedRange(const std::string& path) {
  const std::string range =
      Run("ffprobe -v error -select_streams v:0 -show_entries "
          "stream=color_range -of csv=p=0 '" +
          path + "'");
  if (range == "pc") return true;
  if (range == "tv") return false;
  return std::nullopt;
}

struct Case {
  const char* Name;
  const char* Options;  // ffmpeg's, for a short clip of testsrc2
  const char* Extension;
};

class SignalledRange : public testing::TestWithParam<Case> {};

TEST_P(SignalledRange, IsWhatFfprobeReads) {
  if (std::system("ffmpeg -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg";
  const Case& c = GetParam();
  const std::string path = (std::filesystem::temp_directory_path() /
                            (std::string("tolvane-range-") + c.Name + c.Extension))
                               .string();
  const std::string make = std::string(
                               "ffmpeg -nostdin -y -v error -f lavfi -i "
                               "testsrc2=size=96x64:rate=25 -frames:v 3 ") +
                           c.Options + " '" + path + "'";
  ASSERT_EQ(std::system(make.c_str()), 0) << make;
  const std::optional<bool> probed = ProbedRange(path);
  const std::optional<bool> read = tools::Mp4FullRange(path);
  std::filesystem::remove(path);
  if (std::string(c.Extension) == ".mkv") {
    // Matroska is not read here; the decoder's word stands.
    EXPECT_FALSE(read.has_value());
    return;
  }
  EXPECT_EQ(read.has_value(), probed.has_value());
  if (read && probed) {
    EXPECT_EQ(*read, *probed);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, SignalledRange,
    testing::Values(Case{"studio", "-c:v libx264 -pix_fmt yuv420p -color_range tv", ".mp4"},
                    Case{"full", "-c:v libx264 -pix_fmt yuvj420p", ".mp4"},
                    Case{"unsaid", "-c:v libx264 -pix_fmt yuv420p", ".mp4"},
                    Case{"fullmov", "-c:v libx264 -pix_fmt yuvj420p", ".mov"},
                    Case{"full444", "-c:v libx264 -pix_fmt yuvj444p", ".mp4"},
                    Case{"full10", "-c:v libx264 -pix_fmt yuv420p10le -color_range pc", ".mp4"},
                    Case{"baseline", "-c:v libx264 -profile:v baseline -pix_fmt yuvj420p", ".mp4"},
                    Case{"fullmkv", "-c:v libx264 -pix_fmt yuvj420p", ".mkv"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.Name); });

TEST(SignalledRangeFiles, OtherFilesSayNothing) {
  const std::string path =
      (std::filesystem::temp_directory_path() / "tolvane-range-notes.mp4").string();
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fputs("not a video at all, though named one", file);
  std::fclose(file);
  EXPECT_FALSE(tools::Mp4FullRange(path).has_value());
  std::filesystem::remove(path);
  EXPECT_FALSE(tools::Mp4FullRange(path).has_value());
}

}  // namespace
