// The MLT filter's own work on one 1080p 4:2:2 frame (host::Yuv422Frame around one
// FilterProc, as the filter renders MLT's frames), on the caller alone (threads:1) and
// with every job over pools of more threads, in the warp view (the largest rectangle,
// through the narrow window; the columns the frame before read converted ahead) and the
// range-check view (the rectangle's rows filled first); beside it, a copy of the whole
// frame, the least any filter that writes MLT's image pays. Before a benchmark is timed,
// its frame is compared with the plain way's (the whole frame converted to PixelYC as the
// command line converts 4:2:2, the plain services, the whole frame converted back); one
// that differs stops with an error instead of reporting a time.
//
// Names: Yuv422Frame/<view>/threads:<n>, FrameCopy.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/FrameWindow.h"
#include "host/VideoConvert.h"
#include "host/Yuv422Frame.h"
#include "host/standin/Host.h"

namespace {

constexpr int32_t Width = 1920;
constexpr int32_t Height = 1080;
constexpr int32_t Rectangle[TrackCount] = {340, 235, 600, 250, 30, 0};

// A picture with smooth gradients and edges, as footage has, in packed 4:2:2.
std::vector<uint8_t> Picture() {
  std::vector<uint8_t> bytes(static_cast<size_t>(Width) * Height * 2);
  for (int32_t y = 0; y < Height; ++y) {
    for (int32_t x = 0; x < Width; x += 2) {
      uint8_t* p = &bytes[(static_cast<size_t>(y) * Width + x) * 2];
      p[0] = static_cast<uint8_t>(16 + (x * 219 / Width + ((x / 64 + y / 64) % 2) * 20) % 220);
      p[1] = static_cast<uint8_t>(64 + (y * 128 / Height));
      p[2] =
          static_cast<uint8_t>(16 + ((x + 1) * 219 / Width + ((x / 64 + y / 64) % 2) * 20) % 220);
      p[3] = static_cast<uint8_t>(192 - (x * 128 / Width));
    }
  }
  return bytes;
}

host::YccPlanes Planes(std::vector<uint8_t>& y, std::vector<uint8_t>& cb,
                       std::vector<uint8_t>& cr) {
  host::YccPlanes p;
  p.Width = Width;
  p.Height = Height;
  p.ShiftX = 1;
  p.Y = y.data();
  p.Cb = cb.data();
  p.Cr = cr.data();
  return p;
}

// The plain way: the whole frame to PixelYC, the host's services, the whole frame back.
std::vector<uint8_t> Plain(host::Host& editor, const std::vector<uint8_t>& packed) {
  const size_t pixels = static_cast<size_t>(Width) * Height;
  std::vector<uint8_t> y(pixels), cb(pixels / 2), cr(pixels / 2);
  for (size_t i = 0; i < pixels / 2; ++i) {
    y[2 * i] = packed[4 * i];
    cb[i] = packed[4 * i + 1];
    y[2 * i + 1] = packed[4 * i + 2];
    cr[i] = packed[4 * i + 3];
  }
  host::Frame frame(Width, Height);
  host::PlanesToPixels(Planes(y, cb, cr), host::YccRange::Studio, frame.Image(), frame.Stride());
  editor.Conversions.KeepUnchanged(true);
  editor.Proc(frame);
  editor.Calls.clear();
  host::YccPlanes out = Planes(y, cb, cr);
  host::PixelsToPlanes(frame.Image(), frame.Stride(), host::YccRange::Studio, out);
  std::vector<uint8_t> result(packed.size());
  for (size_t i = 0; i < pixels / 2; ++i) {
    result[4 * i] = y[2 * i];
    result[4 * i + 1] = cb[i];
    result[4 * i + 2] = y[2 * i + 1];
    result[4 * i + 3] = cr[i];
  }
  return result;
}

host::Host& Editor() {
  static std::unique_ptr<host::Host> editor = [] {
    auto made = std::make_unique<host::Host>(host::LoadModule());
    made->Init();
    made->FollowFrame = true;  // the live values drive every frame, as in the filter
    return made;
  }();
  return *editor;
}

// One frame as the filter renders it.
void Render(host::Host& editor, host::Yuv422Frame& yuv, host::WorkPool& pool, uint8_t* data) {
  yuv.Start(data, Width, Height, host::YccRange::Studio);
  if (editor.Check[CheckRangeCheck] == 0) {
    yuv.ConvertAhead(pool);
  } else {
    const host::FrameArea area = host::ShadedArea(editor.CurrentValues(), Width, Height);
    yuv.FillRows(pool, area.FirstRow, area.EndRow, area.FirstColumn, area.EndColumn);
  }
  editor.UseConversions(&yuv);
  editor.NarrowWarp = true;
  FrameProcInfo info = yuv.Info();
  info.Edit = editor.Edit();
  editor.Proc(&info);
  editor.NarrowWarp = false;
  editor.UseConversions(nullptr);
  editor.Calls.clear();
  yuv.Compose(pool);
}

void Yuv422(benchmark::State& state, bool rangeCheck) {
  host::Host& editor = Editor();
  std::memcpy(editor.Track, Rectangle, sizeof Rectangle);
  editor.Check[CheckRangeCheck] = rangeCheck ? 1 : 0;
  editor.Check[CheckSpherical] = 1;
  editor.Check[CheckFollowSequence] = 0;
  const std::vector<uint8_t> picture = Picture();
  const std::vector<uint8_t> want = Plain(editor, picture);
  host::WorkPool pool(static_cast<int>(state.range(0)));
  host::Yuv422Frame yuv;
  if (state.range(0) > 1) yuv.SetLeastPooledPixels(0);  // every job over the pool
  std::vector<uint8_t> data = picture;
  for (int frame = 0; frame < 2; ++frame) {  // the second with its rows converted ahead
    data = picture;
    Render(editor, yuv, pool, data.data());
    if (data != want) {
      state.SkipWithError("the frame differs from the plain way's");
      return;
    }
  }
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(data.data(), picture.data(), picture.size());
    state.ResumeTiming();
    Render(editor, yuv, pool, data.data());
    benchmark::ClobberMemory();
  }
}

void FrameCopy(benchmark::State& state) {
  const std::vector<uint8_t> picture = Picture();
  std::vector<uint8_t> copy(picture.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), picture.data(), picture.size());
    benchmark::ClobberMemory();
  }
}

void RegisterAll() {
  for (const bool rangeCheck : {false, true}) {
    benchmark::RegisterBenchmark(rangeCheck ? "Yuv422Frame/range-check" : "Yuv422Frame/warp",
                                 Yuv422, rangeCheck)
        ->ArgName("threads")
        ->Arg(1)
        ->Arg(4)
        ->Arg(host::DefaultThreads())
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
  }
  benchmark::RegisterBenchmark("FrameCopy", FrameCopy)->Unit(benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char** argv) {
  RegisterAll();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
