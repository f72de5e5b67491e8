// The render pipeline: conversions split by rows give the bytes of whole-frame ones, and
// a failure in flight ends the run with its error, every thread stopped and no file
// left behind.
#include "tools/video/Pipeline.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "host/Pool.h"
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

// Whether the process is down to `count` threads within a few seconds (a joined thread
// may stay listed a moment); `now` is the last count seen.
bool ThreadsSettleTo(size_t& now, size_t count) {
  for (int i = 0; i < 5000 && now != count; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    now = ThreadsOfThisProcess();
  }
  return now == count;
}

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
        host::WorkPool pool(threads);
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
      // The rows of the groups that hold a changed row: only those are converted back.
      const int32_t changedRows[] = {3, 10, 60, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
      int32_t rowsBack = 0;
      for (int32_t y = 0; y < planes.Height; ++y) {
        for (const int32_t changed : changedRows) {
          if ((changed >> layout.ShiftY) == (y >> layout.ShiftY)) {
            ++rowsBack;
            break;
          }
        }
      }
      for (const int threads : ThreadCounts) {
        SCOPED_TRACE(testing::Message() << "shifts " << layout.ShiftX << layout.ShiftY << ", "
                                        << (range == host::YccRange::Full ? "full" : "studio")
                                        << ", " << threads << " threads");
        host::WorkPool pool(threads);
        std::vector<uint8_t> out = input;
        host::YccPlanes outPlanes = PlanesOver(out, planes.Width, planes.Height, layout);
        EXPECT_EQ(tools::ChangedFrameToPlanes(pool, frame, &given, range, outPlanes), rowsBack);
        EXPECT_EQ(out, expected);
      }
    }
  }
}

// A frame filled only where the services used it: the groups filled hold the input
// converted, from any thread; only they are converted back (the round trip gives their
// bytes back), and the others keep their bytes whatever the frame holds there.
TEST(PipelineConvert, GroupsNeverFilledKeepTheirBytes) {
  std::mt19937 random(13);
  const PixelYC marker{4000, 1000, -1000};
  for (const Layout layout : Layouts) {
    std::vector<uint8_t> input;
    const host::YccPlanes planes = PlanesOver(input, 29, 41, layout);
    for (uint8_t& b : input) b = static_cast<uint8_t>(random());
    host::Frame reference(planes.Width, planes.Height);
    host::PlanesToPixels(planes, host::YccRange::Studio, reference.Image(), reference.Stride());
    for (const int threads : ThreadCounts) {
      SCOPED_TRACE(testing::Message()
                   << "shifts " << layout.ShiftX << layout.ShiftY << ", " << threads << " threads");
      host::WorkPool pool(threads);
      host::Frame frame(planes.Width, planes.Height);
      frame.Fill([&](int32_t, int32_t) { return marker; });
      tools::FrameFill fill;
      fill.Start(planes, host::YccRange::Studio, frame, nullptr);
      const int32_t used[] = {0, 7, 8, 40, 7, 8};
      pool.Run(6, [&](int i) { fill.Row(used[i]); });
      int32_t filledRows = 0;
      for (int32_t y = 0; y < planes.Height; ++y) {
        bool filled = false;
        for (const int32_t row : used)
          filled = filled || row >> layout.ShiftY == y >> layout.ShiftY;
        EXPECT_EQ(fill.Filled(y >> layout.ShiftY), filled) << "row " << y;
        filledRows += filled ? 1 : 0;
        for (int32_t x = 0; x < planes.Width; ++x) {
          const PixelYC want = filled ? reference.At(x, y) : marker;
          const PixelYC got = frame.At(x, y);
          ASSERT_TRUE(got.Y == want.Y && got.Cb == want.Cb && got.Cr == want.Cr)
              << "pixel (" << x << ", " << y << ")";
        }
      }
      std::vector<uint8_t> out = input;
      host::YccPlanes outPlanes = PlanesOver(out, planes.Width, planes.Height, layout);
      EXPECT_EQ(tools::ChangedFrameToPlanes(pool, frame, nullptr, host::YccRange::Studio, outPlanes,
                                            &fill),
                filledRows);
      EXPECT_EQ(out, input);
    }
  }
}

// Runs `body` on a thread of its own and fails (ending the process, whose threads are
// stuck) when it has not finished within a minute.
template <typename Body>
void WithinAMinute(Body body) {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::thread runner([&] {
    body();
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
    finished.notify_all();
  });
  std::unique_lock<std::mutex> lock(mutex);
  if (!finished.wait_for(lock, std::chrono::minutes(1), [&] { return done; })) {
    std::fprintf(stderr, "FAILED: still running after a minute: a thread hangs\n");
    std::fflush(stderr);
    std::_Exit(1);
  }
  lock.unlock();
  runner.join();
}

// Callers on several threads at once, each waiting for its own task: every chunk of
// every task runs once, and no caller waits for ever. The callers start each round
// together and wait for each other after it, so that no later task's end can wake a
// caller whose own end went unnoticed.
TEST(WorkPool, ConcurrentCallersAllFinish) {
  WithinAMinute([] {
    host::WorkPool pool(4);
    constexpr int Callers = 8;
    constexpr int Rounds = 400;
    std::vector<int> wrong(Callers, 0);
    std::vector<std::thread> callers;
    std::barrier rounds(Callers);
    for (int c = 0; c < Callers; ++c) {
      callers.emplace_back([&, c] {
        std::mt19937 random(static_cast<unsigned>(c));
        for (int round = 0; round < Rounds; ++round) {
          rounds.arrive_and_wait();
          const int count = static_cast<int>(random() % 12);
          std::vector<std::atomic<int>> runs(static_cast<size_t>(count));
          // Chunks long enough that callers wait for helpers still on theirs.
          pool.Run(count, [&](int i) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
            while (std::chrono::steady_clock::now() < until) {
            }
            runs[static_cast<size_t>(i)].fetch_add(1);
          });
          for (const std::atomic<int>& r : runs) wrong[static_cast<size_t>(c)] += r.load() != 1;
        }
      });
    }
    for (std::thread& t : callers) t.join();
    EXPECT_EQ(wrong, std::vector<int>(Callers, 0));
  });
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

// Each thread a threaded render starts (the pool's helpers, then the stages) in turn
// refused: the run ends with one line naming it, every thread that was started stops,
// and nothing is left behind; with none refused, it renders.
TEST_F(PipelineFailure, ARefusedThreadEndsTheRunWhereverItComes) {
  const std::string clip = NoiseClip(64, 48, 6);
  constexpr int Threads = 3;
  const int starts = Threads - 1 + 4;  // the helpers, then read, convert in, out, write
  for (int allowed = 0; allowed <= starts; ++allowed) {
    SCOPED_TRACE(testing::Message() << allowed << " threads allowed to start");
    const size_t before = ThreadsOfThisProcess();
    std::string error;
    WithinAMinute([&] {
      FailingSource source{clip, SIZE_MAX};
      host::LimitThreadStarts(allowed);
      error = RenderFailing(source, folder_ + "/out.y4m", Threads);
      host::LimitThreadStarts(-1);
    });
    size_t after = ThreadsOfThisProcess();
    EXPECT_TRUE(ThreadsSettleTo(after, before));
    if (allowed < starts) {
      EXPECT_EQ(error.rfind("cannot start a thread: ", 0), 0u) << error;
      EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>());
    } else {
      EXPECT_EQ(error, "no error");
      EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>{"out.y4m"});
      std::remove((folder_ + "/out.y4m").c_str());
    }
  }
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
  EXPECT_EQ(std::fclose(file), 0);
}

// Frames rendered with the whole frame converted in, the plain services, and the whole
// frame converted back: what the tool gave before it converted only what the module
// uses and worked the services ahead.
std::vector<std::string> WholeFrameRender(const std::string& clip, const std::string& steps) {
  tools::Session session(tools::LoadRegistration());
  session.SetCheck(CheckRangeCheck, false);
  session.LoadSequence(steps, std::string());
  const size_t headerEnd = clip.find('\n');
  const tools::Y4mHeader header = tools::ParseY4mHeader(clip.substr(0, headerEnd));
  host::WorkPool one(1);
  host::Frame frame(header.Width, header.Height);
  std::vector<std::string> frames;
  for (size_t at = headerEnd + 1 + 6; at < clip.size(); at += 6 + header.FrameBytes()) {
    std::vector<uint8_t> samples(clip.begin() + static_cast<ptrdiff_t>(at),
                                 clip.begin() + static_cast<ptrdiff_t>(at + header.FrameBytes()));
    host::YccPlanes planes = tools::PlanesOf(header, samples.data());
    tools::PlanesToFrame(one, planes, header.Range, frame);
    session.Render(frame, static_cast<int32_t>(frames.size()));
    tools::FrameToPlanes(one, frame, header.Range, planes);
    frames.emplace_back(samples.begin(), samples.end());
  }
  return frames;
}

// The sample bytes of each frame of a 4:2:0 y4m file.
std::vector<std::string> FramesOf(const std::string& y4m, size_t frameBytes) {
  std::vector<std::string> frames;
  for (size_t at = y4m.find('\n') + 1 + 6; at + frameBytes <= y4m.size(); at += 6 + frameBytes) {
    frames.push_back(y4m.substr(at, frameBytes));
  }
  return frames;
}

// In the warp view only the rows the module asks for are converted, ahead of it and on
// the pool, and its writes land after it: the frames are the whole-frame render's, for
// any number of threads, following a sequence that moves, grows and cuts the rectangle.
TEST_F(PipelineFailure, WarpViewGivesTheWholeFrameBytes) {
  const std::string steps = folder_ + "/steps.csv";
  WriteBytes(steps,
             "0, 10, 10, 100, 60, 30, 0, 1\r\n2, 40, 150, 250, 100, 50, 50, 1\r\n"
             "3, 41, 151, 250, 100, 50, 50, 1\r\n5, 0, 200, 300, 250, -50, 0, 1\r\n"
             "7, 5, -40, 200, 300, 0, 90, 1\r\n8, 0, 0, 40, 30, 0, 0, 0\r\n");
  const std::string clip = NoiseClip(320, 240, 10);
  const std::vector<std::string> expected = WholeFrameRender(clip, steps);
  const std::string source = folder_ + "/clip.y4m";
  WriteBytes(source, clip);
  for (const int threads : ThreadCounts) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    tools::Session session(tools::LoadRegistration());
    session.SetCheck(CheckRangeCheck, false);
    session.LoadSequence(steps, std::string());
    tools::Input input = tools::OpenInput(source);
    const std::string output = folder_ + "/out.y4m";
    tools::RenderInput(session, input, output, false, threads);
    tools::CloseInput(input);
    const std::vector<std::string> got = FramesOf(tools::ReadFileBytes(output), 320 * 240 * 3 / 2);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t n = 0; n < got.size(); ++n) EXPECT_TRUE(got[n] == expected[n]) << "frame " << n;
    std::remove(output.c_str());
  }
}

}  // namespace
