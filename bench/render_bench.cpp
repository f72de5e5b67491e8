// The lobe renderer's cost: the warp kernel alone and one whole FilterProc through the
// host side, each beside the plain transcription of the same work in the same run (the
// tests' one: pixel by pixel and lobe by lobe, with the math library's atan2, cos and
// sin, and no sharing). Before a pair is timed its two outputs are compared; a
// benchmark whose output differs from the transcription's stops with an error instead
// of reporting a time. (The kernel uses the warp's own sine, cosine and arctangent, so
// a pixel may differ where the transcription's source came within 1e-9 of a whole
// number; nowhere else.)
//
// Names: <what>/<frame>/<setting>, what being Kernel, KernelTranscription, FilterProc
// or FilterProcTranscription. At the end the run prints the ratios the renderer is held
// to, from the medians when run with --benchmark_repetitions, else from the single
// runs:
//   kernel at the largest rectangle, apex 0: at most 0.1 of the transcription's time;
//   the same with apex +-90: at most 0.25 of it;
//   a whole FilterProc in range-check mode: at most 1/4 of one in warp mode.
// bench/render_timing.cpp times the kernel pair with a plain loop, for the i686 build.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/standin/Host.h"
#include "plugin/WorkingMemory.h"
#include "render/Render.h"
#include "tests/support/ReferenceWarp.h"

namespace {

using reference::Params;

struct FrameSize {
  const char* Name;
  int32_t Width;
  int32_t Height;
};

struct Setting {
  const char* Name;
  Params P;
  bool RangeCheck;
};

constexpr FrameSize Frames[] = {{"1280x720", 1280, 720}, {"1920x1080", 1920, 1080}};

constexpr Setting WarpSettings[] = {
    {"defaults", {0, 0, 200, 120, 0, 0, 1}, false},
    {"largest,apex0", {0, 0, 600, 250, 0, 0, 1}, false},
    {"largest,apex+90", {0, 0, 600, 250, 90, 90, 1}, false},
    {"largest,apex-90", {0, 0, 600, 250, -90, -90, 1}, false},
};

constexpr Setting FilterSettings[] = {
    {"warp,defaults", {0, 0, 200, 120, 0, 0, 1}, false},
    {"warp,largest,apex0", {0, 0, 600, 250, 0, 0, 1}, false},
    {"warp,largest,apex+90", {0, 0, 600, 250, 90, 90, 1}, false},
    {"warp,largest,apex-90", {0, 0, 600, 250, -90, -90, 1}, false},
    {"rangecheck,defaults", {0, 0, 200, 120, 0, 0, 1}, true},
    {"rangecheck,largest", {0, 0, 600, 250, 0, 0, 1}, true},
};

// A picture with detail everywhere, so every copy moves a different colour.
PixelYC Picture(int32_t x, int32_t y) {
  const uint32_t h = static_cast<uint32_t>(x) * 2654435761u ^ static_cast<uint32_t>(y) * 97u;
  return {static_cast<int16_t>(h % 4097), static_cast<int16_t>((h >> 12) % 4097 - 2048),
          static_cast<int16_t>((h >> 20) % 4097 - 2048)};
}

// A source band as the round trip leaves it for a frame: the picture's rows, black
// beyond the frame.
std::vector<uint8_t> SourceBandFor(const Params& p, const FrameSize& size) {
  std::vector<uint8_t> band(reference::BandBytes, 0);
  for (int32_t r = 0; r < p.Height; ++r) {
    for (int32_t x = 0; x < size.Width && x < reference::BandPixels; ++x) {
      const PixelBGR bgr = host::YcToRgbPixel(Picture(x, p.StartY + r));
      std::memcpy(&band[static_cast<size_t>(r) * reference::BandRowBytes + x * 3], &bgr, 3);
    }
  }
  return band;
}

EffectParams ModuleParams(const Params& p) {
  return {p.StartX, p.StartY, p.Width, p.Height, p.ApexX, p.ApexY, p.Spherical};
}

// The kernel's and the transcription's target bands must agree to the byte, but for
// pixels whose transcribed source came within 1e-9 of a whole number.
bool KernelsAgree(const Params& p, const FrameSize& size) {
  const std::vector<uint8_t> source = SourceBandFor(p, size);
  std::vector<uint8_t> product = source;
  std::vector<uint8_t> expected = source;
  std::vector<uint8_t> nearWhole(reference::BandRows * reference::BandPixels, 0);
  WarpLobes(p.StartX, p.Spherical, ComputeLobeGeometry(ModuleParams(p), size.Width, size.Height),
            source.data(), product.data());
  reference::Warp(p.StartX, p.Spherical, reference::ComputeGeometry(p, size.Width, size.Height),
                  source.data(), expected.data(), &nearWhole);
  for (int64_t r = 0; r < reference::BandRows; ++r) {
    const size_t row = static_cast<size_t>(r * reference::BandRowBytes);
    for (int64_t x = 0; x < reference::BandPixels; ++x) {
      const size_t at = row + static_cast<size_t>(x * 3);
      if (std::memcmp(&product[at], &expected[at], 3) != 0 &&
          !nearWhole[static_cast<size_t>(r * reference::BandPixels + x)]) {
        return false;
      }
    }
    const size_t tail = row + reference::BandPixels * 3;
    if (std::memcmp(&product[tail], &expected[tail], reference::BandRowBytes % 3) != 0) {
      return false;
    }
  }
  return true;
}

void Kernel(benchmark::State& state, Params p, FrameSize size) {
  if (!KernelsAgree(p, size)) {
    state.SkipWithError("the kernel's output differs from the transcription's");
    return;
  }
  const std::vector<uint8_t> source = SourceBandFor(p, size);
  std::vector<uint8_t> target = source;
  const LobeGeometry g = ComputeLobeGeometry(ModuleParams(p), size.Width, size.Height);
  for (auto _ : state) {
    WarpLobes(p.StartX, p.Spherical, g, source.data(), target.data());
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
}

void KernelTranscription(benchmark::State& state, Params p, FrameSize size) {
  const std::vector<uint8_t> source = SourceBandFor(p, size);
  std::vector<uint8_t> target = source;
  const reference::Geometry g = reference::ComputeGeometry(p, size.Width, size.Height);
  for (auto _ : state) {
    reference::Warp(p.StartX, p.Spherical, g, source.data(), target.data());
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
}

// One editor for every FilterProc benchmark: the module's working memory is
// module-wide, so it is taken once.
host::Host& Editor() {
  static std::unique_ptr<host::Host> editor = [] {
    auto made = std::make_unique<host::Host>(host::LoadModule());
    made->Init();
    return made;
  }();
  return *editor;
}

void Configure(host::Host& editor, const Setting& s) {
  const Params& p = s.P;
  const int32_t track[TrackCount] = {p.StartX, p.StartY, p.Width, p.Height, p.ApexX, p.ApexY};
  std::memcpy(editor.Track, track, sizeof track);
  editor.Check[CheckRangeCheck] = s.RangeCheck ? 1 : 0;
  editor.Check[CheckSpherical] = p.Spherical;
  editor.Check[CheckFollowSequence] = 0;
}

bool FramesAgree(const Setting& s, const FrameSize& size) {
  host::Host& editor = Editor();
  Configure(editor, s);
  host::Frame product(size.Width, size.Height);
  product.Fill(Picture);
  host::Frame expected = product;
  editor.Proc(product);
  editor.Calls.clear();
  reference::Bands bands;
  std::vector<uint8_t> nearWhole;
  reference::Render(s.P, s.RangeCheck, expected, bands, &nearWhole);
  if (product.Storage().size() != expected.Storage().size()) return false;
  if (std::memcmp(product.Storage().data(), expected.Storage().data(),
                  product.Storage().size() * sizeof(PixelYC)) == 0) {
    return true;
  }
  // Only frame pixels may differ, and only where the transcription was uncertain.
  if (!host::GuardsIntact(product)) return false;
  for (int32_t y = 0; y < size.Height; ++y) {
    for (int32_t x = 0; x < size.Width; ++x) {
      const PixelYC a = product.At(x, y);
      const PixelYC b = expected.At(x, y);
      if (std::memcmp(&a, &b, sizeof a) != 0 &&
          !nearWhole[static_cast<size_t>(y) * size.Width + x]) {
        return false;
      }
    }
  }
  return true;
}

void FilterProc(benchmark::State& state, Setting s, FrameSize size) {
  if (!FramesAgree(s, size)) {
    state.SkipWithError("the filter's frame differs from the transcription's");
    return;
  }
  host::Host& editor = Editor();
  Configure(editor, s);
  host::Frame frame(size.Width, size.Height);
  frame.Fill(Picture);
  FrameProcInfo info = editor.InfoFor(frame);
  for (auto _ : state) {
    editor.Proc(&info);
    editor.Calls.clear();  // the host's record of service calls, not the module's work
    benchmark::ClobberMemory();
  }
}

void FilterProcTranscription(benchmark::State& state, Setting s, FrameSize size) {
  host::Frame frame(size.Width, size.Height);
  frame.Fill(Picture);
  reference::Bands bands;
  for (auto _ : state) {
    reference::Render(s.P, s.RangeCheck, frame, bands);
    benchmark::ClobberMemory();
  }
}

void RegisterAll() {
  for (const FrameSize& size : Frames) {
    for (const Setting& s : WarpSettings) {
      const std::string suffix = std::string("/") + size.Name + "/" + s.Name;
      benchmark::RegisterBenchmark(("Kernel" + suffix).c_str(), Kernel, s.P, size)
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark(("KernelTranscription" + suffix).c_str(), KernelTranscription,
                                   s.P, size)
          ->Unit(benchmark::kMicrosecond);
    }
  }
  for (const FrameSize& size : Frames) {
    for (const Setting& s : FilterSettings) {
      const std::string suffix = std::string("/") + size.Name + "/" + s.Name;
      benchmark::RegisterBenchmark(("FilterProc" + suffix).c_str(), FilterProc, s, size)
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark(("FilterProcTranscription" + suffix).c_str(),
                                   FilterProcTranscription, s, size)
          ->Unit(benchmark::kMicrosecond);
    }
  }
}

// The console output as usual, and the times kept for the ratios: a median where
// there is one, else the single run's time.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const std::string name = run.run_name.str();
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "median") medians_[name] = run.GetAdjustedRealTime();
      } else {
        singles_[name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Prints one line per target whose two times were measured.
  void PrintTargets() const {
    struct Target {
      std::string What;
      std::string Over;
      double Limit;
    };
    std::vector<Target> targets;
    for (const FrameSize& size : Frames) {
      const std::string f = std::string("/") + size.Name + "/";
      for (const char* apex : {"largest,apex0", "largest,apex+90", "largest,apex-90"}) {
        const double limit = std::string(apex) == "largest,apex0" ? 0.1 : 0.25;
        targets.push_back({"Kernel" + f + apex, "KernelTranscription" + f + apex, limit});
      }
      targets.push_back(
          {"FilterProc" + f + "rangecheck,defaults", "FilterProc" + f + "warp,defaults", 0.25});
      targets.push_back(
          {"FilterProc" + f + "rangecheck,largest", "FilterProc" + f + "warp,largest,apex0", 0.25});
    }
    std::printf("\nTargets (median times):\n");
    for (const Target& t : targets) {
      const double* a = Time(t.What);
      const double* b = Time(t.Over);
      if (a == nullptr || b == nullptr) continue;
      const double ratio = *a / *b;
      const bool ok = ratio <= t.Limit;
      std::printf("  %-42s / %-44s = %.3f (at most %.2f) %s\n", t.What.c_str(), t.Over.c_str(),
                  ratio, t.Limit, ok ? "met" : "MISSED");
    }
  }

 private:
  const double* Time(const std::string& name) const {
    auto median = medians_.find(name);
    if (median != medians_.end()) return &median->second;
    auto single = singles_.find(name);
    return single != singles_.end() ? &single->second : nullptr;
  }

  std::map<std::string, double> medians_;
  std::map<std::string, double> singles_;
};

}  // namespace

int main(int argc, char** argv) {
  RegisterAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintTargets();
  benchmark::Shutdown();
  return 0;
}
