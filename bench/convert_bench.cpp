// The host side's colour conversions over whole frames, each beside the double-precision
// formulas they replace (tests/support/ReferenceConvert.h) in the same run. Before a
// pair is timed the two outputs are compared; a pair that differs stops with an error
// instead of reporting a time.
//
// Names: <conversion>/<frame>/<form>, the form being Fast (as the build and the processor
// choose), FastSse2 (the two-lane form, where Fast runs the AVX2 one) or Reference, and
// the conversion being
//   PlanesToPixels  8-bit 4:2:0 studio-range planes to PixelYC,
//   PixelsToPlanes  PixelYC back to those planes (chroma averaged over 2x2 blocks),
//   RgbToYc         PixelBGR to PixelYC (the service behind the module's RgbToYc),
//   YcToRgb         PixelYC to PixelBGR (the service behind the module's YcToRgb).
// The counters give pixels per second; at the end the run prints the time of each fast
// conversion as a fraction of the formula's.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "host/ColourConvert.h"
#include "host/VideoConvert.h"
#include "tests/support/ReferenceConvert.h"

namespace {

using host::YccRange;

struct FrameSize {
  const char* Name;
  int32_t Width;
  int32_t Height;
};

constexpr FrameSize Frames[] = {{"1280x720", 1280, 720}, {"1920x1080", 1920, 1080}};

// One frame's worth of every kind of data, made from random 8-bit planes.
struct Data {
  explicit Data(const FrameSize& f) : Width(f.Width), Height(f.Height) {
    planes.Width = f.Width;
    planes.Height = f.Height;
    planes.ShiftX = planes.ShiftY = 1;
    const size_t luma = static_cast<size_t>(f.Width) * f.Height;
    const size_t chroma = static_cast<size_t>(planes.ChromaWidth()) * planes.ChromaHeight();
    samples.resize(luma + 2 * chroma);
    std::mt19937 random(1);
    for (uint8_t& s : samples) s = static_cast<uint8_t>(16 + random() % 225);
    planes.Y = samples.data();
    planes.Cb = samples.data() + luma;
    planes.Cr = samples.data() + luma + chroma;
    image.resize(luma);
    host::PlanesToPixels(planes, YccRange::Studio, image.data(), f.Width);
    bgr.resize(luma);
    for (PixelBGR& p : bgr) {
      p = PixelBGR{static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
                   static_cast<uint8_t>(random())};
    }
  }
  int32_t Width, Height;
  host::YccPlanes planes;
  std::vector<uint8_t> samples;
  std::vector<PixelYC> image;
  std::vector<PixelBGR> bgr;
};

Data& DataFor(const FrameSize& f) {
  static std::map<std::string, Data> all;
  return all.try_emplace(f.Name, f).first->second;
}

host::YccPlanes PlanesInto(const host::YccPlanes& layout, std::vector<uint8_t>& bytes,
                           size_t size) {
  bytes.assign(size, 0);
  host::YccPlanes p = layout;
  p.Y = bytes.data();
  p.Cb = bytes.data() + (layout.Cb - layout.Y);
  p.Cr = bytes.data() + (layout.Cr - layout.Y);
  return p;
}

bool SameBytes(const void* a, const void* b, size_t size) { return std::memcmp(a, b, size) == 0; }

// Each conversion as the fast and the reference form, over one whole frame.
struct Conversion {
  const char* Name;
  // Runs one form on the frame, writing into `out` (resized as needed).
  void (*Run)(Data& d, bool fast, std::vector<uint8_t>& out);
  bool Vectors;  // has an AVX2 and an SSE2 form
};

void RunPlanesToPixels(Data& d, bool fast, std::vector<uint8_t>& out) {
  out.resize(d.image.size() * sizeof(PixelYC));
  auto* image = reinterpret_cast<PixelYC*>(out.data());
  if (fast) {
    host::PlanesToPixels(d.planes, YccRange::Studio, image, d.Width);
  } else {
    reference::PlanesToPixels(d.planes, YccRange::Studio, image, d.Width);
  }
}

void RunPixelsToPlanes(Data& d, bool fast, std::vector<uint8_t>& out) {
  host::YccPlanes p = PlanesInto(d.planes, out, d.samples.size());
  if (fast) {
    host::PixelsToPlanes(d.image.data(), d.Width, YccRange::Studio, p);
  } else {
    reference::PixelsToPlanes(d.image.data(), d.Width, YccRange::Studio, p);
  }
}

void RunRgbToYc(Data& d, bool fast, std::vector<uint8_t>& out) {
  out.resize(d.bgr.size() * sizeof(PixelYC));
  auto* to = reinterpret_cast<PixelYC*>(out.data());
  // Row by row, as the module calls the service.
  for (int32_t y = 0; y < d.Height; ++y) {
    const size_t at = static_cast<size_t>(y) * d.Width;
    if (fast) {
      host::RgbToYcPixels(to + at, d.bgr.data() + at, d.Width);
    } else {
      for (int32_t x = 0; x < d.Width; ++x) to[at + x] = reference::RgbToYcPixel(d.bgr[at + x]);
    }
  }
}

void RunYcToRgb(Data& d, bool fast, std::vector<uint8_t>& out) {
  out.resize(d.image.size() * sizeof(PixelBGR));
  auto* to = reinterpret_cast<PixelBGR*>(out.data());
  for (int32_t y = 0; y < d.Height; ++y) {
    const size_t at = static_cast<size_t>(y) * d.Width;
    if (fast) {
      host::YcToRgbPixels(to + at, d.image.data() + at, d.Width);
    } else {
      for (int32_t x = 0; x < d.Width; ++x) to[at + x] = reference::YcToRgbPixel(d.image[at + x]);
    }
  }
}

const Conversion Conversions[] = {{"PlanesToPixels", RunPlanesToPixels, false},
                                  {"PixelsToPlanes", RunPixelsToPlanes, false},
                                  {"RgbToYc", RunRgbToYc, true},
                                  {"YcToRgb", RunYcToRgb, true}};

// `narrow`: the SSE2 form where the AVX2 one would run.
void Measure(benchmark::State& state, const Conversion& c, const FrameSize& f, bool fast,
             bool narrow) {
  host::AllowWideVectors(!narrow);
  Data& d = DataFor(f);
  std::vector<uint8_t> mine;
  std::vector<uint8_t> other;
  c.Run(d, fast, mine);
  c.Run(d, !fast, other);
  if (mine.size() != other.size() || !SameBytes(mine.data(), other.data(), mine.size())) {
    state.SkipWithError("the fast conversion differs from the formula");
    return;
  }
  for (auto _ : state) {
    c.Run(d, fast, mine);
    benchmark::DoNotOptimize(mine.data());
    benchmark::ClobberMemory();
  }
  state.counters["pixels/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * f.Width * f.Height, benchmark::Counter::kIsRate);
  host::AllowWideVectors(true);
}

// Real time per iteration of each finished benchmark, for the ratios at the end.
class Collector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool aggregate = run.run_type == Run::RT_Aggregate;
      if (aggregate && run.aggregate_name != "median") continue;
      std::string name = run.benchmark_name();
      if (aggregate) name = name.substr(0, name.rfind('_'));
      if (aggregate || medians_.count(name) == 0) medians_[name] = run.GetAdjustedRealTime();
    }
  }
  void PrintRatios() const {
    std::printf("\nfast conversion time as a fraction of the formula's:\n");
    for (const Conversion& c : Conversions) {
      for (const FrameSize& f : Frames) {
        const std::string base = std::string(c.Name) + "/" + f.Name + "/";
        const auto slow = medians_.find(base + "Reference");
        if (slow == medians_.end()) continue;
        for (const char* form : {"Fast", "FastSse2"}) {
          const auto fast = medians_.find(base + form);
          if (fast == medians_.end()) continue;
          std::printf("  %-36s %7.3f ms vs %7.3f ms  %.3f\n", (base + form).c_str(), fast->second,
                      slow->second, fast->second / slow->second);
        }
      }
    }
  }

 private:
  std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  for (const Conversion& c : Conversions) {
    for (const FrameSize& f : Frames) {
      const std::string base = std::string(c.Name) + "/" + f.Name + "/";
      auto add = [&](const char* form, bool fast, bool narrow) {
        benchmark::RegisterBenchmark((base + form).c_str(), [&c, &f, fast,
                                                             narrow](benchmark::State& state) {
          Measure(state, c, f, fast, narrow);
        })->Unit(benchmark::kMillisecond);
      };
      add("Fast", true, false);
      if (c.Vectors && host::WideVectorsInUse()) add("FastSse2", true, true);
      add("Reference", false, false);
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Collector reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
