// The render pipeline: conversions split by rows give the bytes of whole-frame ones, and
// a failure in flight ends the run with its error, every thread stopped and no file
// left behind.
#include "tools/video/Pipeline.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/Render.h"

namespace {

constexpr int ThreadCounts[] = {1, 2, 7};

std::vector<std::string> FolderEntries(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(path.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  return names;
}

size_t ThreadsOfThisProcess() { return FolderEntries("/proc/self/task").size(); }

struct Layout {
  int ShiftX, ShiftY;
};
constexpr Layout Layouts[] = {{1, 1}, {1, 0}, {0, 0}};

// Planes of the given size and layout over `bytes`, which is sized to hold them.
host::YccPlanes PlanesOver(std::vector<uint8_t>& bytes, int32_t width, int32_t height,
                           Layout layout) {
  host::YccPlanes planes;
  planes.Width = width;
  planes.Height = height;
  planes.ShiftX = layout.ShiftX;
  planes.ShiftY = layout.ShiftY;
  const size_t luma = static_cast<size_t>(width) * height;
  const size_t chroma = static_cast<size_t>(planes.ChromaWidth()) * planes.ChromaHeight();
  bytes.resize(luma + 2 * chroma);
  planes.Y = bytes.data();
  planes.Cb = bytes.data() + luma;
  planes.Cr = bytes.data() + luma + chroma;
  return planes;
}

TEST(PipelineConvert, RowChunksGiveTheWholeFrameBytes) {
  const int32_t sizes[][2] = {{1, 1}, {7, 5}, {33, 37}, {64, 17}, {20, 101}};
  std::mt19937 random(7);
  for (const Layout layout : Layouts) {
    for (const auto& size : sizes) {
      std::vector<uint8_t> bytes;
      const host::YccPlanes planes = PlanesOver(bytes, size[0], size[1], layout);
      for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
      // Changed pixels, so that the chroma means are not the values that came in.
      host::Frame changed(planes.Width, planes.Height);
      changed.Fill([&](int32_t, int32_t) {
        return PixelYC{static_cast<int16_t>(random() % 5000 - 400),
                       static_cast<int16_t>(random() % 4600 - 2300),
                       static_cast<int16_t>(random() % 4600 - 2300)};
      });
      std::vector<uint8_t> expected;
      host::YccPlanes expectedPlanes = PlanesOver(expected, planes.Width, planes.Height, layout);
      host::PixelsToPlanes(changed.Image(), changed.Stride(), host::YccRange::Full, expectedPlanes);
      host::Frame reference(planes.Width, planes.Height);
      host::PlanesToPixels(planes, host::YccRange::Studio, reference.Image(), reference.Stride());
      for (const int threads : ThreadCounts) {
        SCOPED_TRACE(testing::Message()
                     << planes.Width << "x" << planes.Height << " shifts " << layout.ShiftX
                     << layout.ShiftY << ", " << threads << " threads");
        tools::WorkPool pool(threads);
        host::Frame split(planes.Width, planes.Height);
        host::Frame copy(planes.Width, planes.Height);
        tools::PlanesToFrame(pool, planes, host::YccRange::Studio, split, &copy);
        for (const host::Frame* frame : {&split, &copy}) {
          EXPECT_EQ(0, std::memcmp(frame->Storage().data(), reference.Storage().data(),
                                   frame->Storage().size() * sizeof(PixelYC)));
        }
        std::vector<uint8_t> out(bytes.size(), 0xEE);
        host::YccPlanes outPlanes = PlanesOver(out, planes.Width, planes.Height, layout);
        tools::FrameToPlanes(pool, changed, host::YccRange::Full, outPlanes);
        EXPECT_EQ(out, expected);
      }
    }
  }
}

TEST(PipelineConvert, UnchangedRowGroupsKeepTheirBytes) {
  const host::YccRange ranges[] = {host::YccRange::Studio, host::YccRange::Full};
  std::mt19937 random(11);
  for (const Layout layout : Layouts) {
    for (const host::YccRange range : ranges) {
      std::vector<uint8_t> input;
      const host::YccPlanes planes = PlanesOver(input, 37, 61, layout);
      for (uint8_t& b : input) b = static_cast<uint8_t>(random());
      host::Frame given(planes.Width, planes.Height);
      host::PlanesToPixels(planes, range, given.Image(), given.Stride());
      host::Frame frame = given;
      // Changes of one component of one pixel (large enough to change its bytes), on
      // the last row of a group, on the lone last row, and of whole rows; every other
      // row group stays as it came in.
      frame.At(5, 3).Cb = static_cast<int16_t>(frame.At(5, 3).Cb > 0 ? -2000 : 2000);
      frame.At(36, 10).Y = static_cast<int16_t>(frame.At(36, 10).Y > 2048 ? 0 : 4000);
      frame.At(0, 60).Cr = static_cast<int16_t>(frame.At(0, 60).Cr > 0 ? -2000 : 2000);
      for (int32_t y = 20; y < 33; ++y) {
        for (int32_t x = 0; x < planes.Width; ++x) frame.At(x, y).Y = frame.At(x, y).Y / 2;
      }
      std::vector<uint8_t> expected = input;
      host::YccPlanes expectedPlanes = PlanesOver(expected, planes.Width, planes.Height, layout);
      host::PixelsToPlanes(frame.Image(), frame.Stride(), range, expectedPlanes);
      ASSERT_NE(expected, input);
      for (const int threads : ThreadCounts) {
        SCOPED_TRACE(testing::Message() << "shifts " << layout.ShiftX << layout.ShiftY << ", "
                                        << (range == host::YccRange::Full ? "full" : "studio")
                                        << ", " << threads << " threads");
        tools::WorkPool pool(threads);
        std::vector<uint8_t> out = input;
        host::YccPlanes outPlanes = PlanesOver(out, planes.Width, planes.Height, layout);
        tools::ChangedFrameToPlanes(pool, frame, &given, range, outPlanes);
        EXPECT_EQ(out, expected);
      }
    }
  }
}

// A stream that serves `Bytes` and then fails with EIO at `FailAt`.
struct FailingSource {
  std::string Bytes;
  size_t FailAt = 0;
  size_t At = 0;
};

ssize_t ReadFailing(void* cookie, char* buffer, size_t size) {
  auto* source = static_cast<FailingSource*>(cookie);
  if (source->At >= source->FailAt) {
    errno = EIO;
    return -1;
  }
  const size_t n = std::min({size, source->FailAt - source->At, source->Bytes.size() - source->At});
  std::memcpy(buffer, source->Bytes.data() + source->At, n);
  source->At += n;
  return static_cast<ssize_t>(n);
}

// A 4:2:0 clip of `frames` frames of noise.
std::string NoiseClip(int32_t width, int32_t height, int frames) {
  std::string clip = "YUV4MPEG2 W" + std::to_string(width) + " H" + std::to_string(height) +
                     " F25:1 Ip C420jpeg\n";
  std::mt19937 random(3);
  const size_t bytes = static_cast<size_t>(width) * height * 3 / 2;
  for (int f = 0; f < frames; ++f) {
    clip += "FRAME\n";
    for (size_t i = 0; i < bytes; ++i) clip.push_back(static_cast<char>(random()));
  }
  return clip;
}

class PipelineFailure : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = testing::TempDir() + "tolvane-pipeline-" + std::to_string(getpid());
    ASSERT_EQ(0, mkdir(folder_.c_str(), 0755));
  }
  void TearDown() override {
    for (const std::string& name : FolderEntries(folder_)) {
      std::remove((folder_ + "/" + name).c_str());
    }
    rmdir(folder_.c_str());
  }

  // Renders `source` into `output` with `threads` threads, warping the frames; returns
  // the error's text.
  std::string RenderFailing(FailingSource& source, const std::string& output, int threads) {
    tools::Session session(tools::LoadRegistration());
    session.SetCheck(CheckRangeCheck, false);
    session.SetTrack(1, 10);
    tools::Input input;
    input.Path = "clip.y4m";
    cookie_io_functions_t io{ReadFailing, nullptr, nullptr, nullptr};
    input.Stream = fopencookie(&source, "r", io);
    if (input.Stream == nullptr) return "no stream";
    std::string error = "no error";
    try {
      tools::RenderInput(session, input, output, false, threads);
    } catch (const std::runtime_error& e) {
      error = e.what();
    }
    std::fclose(input.Stream);
    return error;
  }

  std::string folder_;
};

TEST_F(PipelineFailure, ReadErrorInFlightEndsTheRunWithNothingLeft) {
  const std::string clip = NoiseClip(320, 240, 12);
  const size_t header = clip.find('\n') + 1;
  for (const int threads : ThreadCounts) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    FailingSource source{clip, header + 5 * (6 + 320 * 240 * 3 / 2) + 1000};
    const size_t before = ThreadsOfThisProcess();
    EXPECT_EQ(RenderFailing(source, folder_ + "/out.y4m", threads),
              "read error: Input/output error");
    EXPECT_EQ(ThreadsOfThisProcess(), before);
    EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>());
  }
}

TEST_F(PipelineFailure, WriteErrorInFlightEndsTheRunWithNothingLeft) {
  const std::string clip = NoiseClip(320, 240, 40);
  const std::string full = folder_ + "/full";
  ASSERT_EQ(0, symlink("/dev/full", full.c_str()));
  for (const int threads : ThreadCounts) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    FailingSource source{clip, SIZE_MAX};
    const size_t before = ThreadsOfThisProcess();
    EXPECT_EQ(RenderFailing(source, full, threads),
              "cannot write " + full + ": No space left on device");
    EXPECT_EQ(ThreadsOfThisProcess(), before);
    EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>{"full"});
  }
}

}  // namespace
