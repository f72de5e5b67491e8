// A plain timing loop for the host side's colour conversions against the double-precision
// formulas they replace, for builds without Google Benchmark: the i686 Windows build, run
// under Wine, and the native build alike (bench/convert_bench.cpp is the native
// benchmark). For each conversion and frame size it first checks that both forms give
// the same bytes, then times them in alternating rounds and prints the median of each,
// in milliseconds per frame, and their ratio. Where the AVX2 forms run, the SSE2 forms
// are timed too.
//
//   convert_timing [ROUNDS]     (default 9 rounds)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/ConvertRuns.h"

namespace {

using namespace convertbench;

#if defined(_WIN32)
constexpr const char* Build = "win32";
#else
constexpr const char* Build = "native";
#endif

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// Milliseconds per run of one form, over enough runs for about 20 ms.
double Time(const Conversion& c, Data& d, bool fast, std::vector<uint8_t>& out) {
  int calls = 1;
  for (;;) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) c.Run(d, fast, out);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (ms >= 20.0 || calls >= 1024) return ms / calls;
    calls *= 2;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  std::printf("conversions against the formulas, %s build, median of %d rounds, ms per frame\n",
              Build, rounds);
  bool allAgree = true;
  for (const FrameSize& f : Frames) {
    Data d(f);
    for (const Conversion& c : Conversions) {
      const bool both = c.Vectors && host::WideVectorsInUse();
      for (const bool narrow : {false, true}) {
        if (narrow && !both) continue;
        host::AllowWideVectors(!narrow);
        std::vector<uint8_t> fastOut;
        std::vector<uint8_t> slowOut;
        c.Run(d, true, fastOut);
        c.Run(d, false, slowOut);
        const bool agree = fastOut == slowOut;
        allAgree = allAgree && agree;
        std::vector<double> fast;
        std::vector<double> slow;
        for (int round = 0; round < rounds; ++round) {
          fast.push_back(Time(c, d, true, fastOut));
          slow.push_back(Time(c, d, false, slowOut));
        }
        const double a = Median(fast);
        const double b = Median(slow);
        const char* form = !c.Vectors ? "" : (narrow || !both) ? " (SSE2)" : " (AVX2)";
        std::printf("  %-10s %-15s%-7s fast %7.3f  formula %7.3f  ratio %.3f%s\n", f.Name, c.Name,
                    form, a, b, a / b, agree ? "" : "  DIFFERENT BYTES");
      }
      host::AllowWideVectors(true);
    }
  }
  return allAgree ? 0 : 1;
}
