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

#include "bench/ConvertRuns.h"

namespace {

using namespace convertbench;

Data& DataFor(const FrameSize& f) {
  static std::map<std::string, Data> all;
  return all.try_emplace(f.Name, f).first->second;
}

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
