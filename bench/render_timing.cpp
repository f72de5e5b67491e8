// A plain timing loop for the warp kernel against the tests' plain transcription of
// the warp (pixel by pixel, lobe by lobe, with the math library's atan2, cos and sin
// and no sharing), for builds without Google Benchmark: the i686 Windows build, run
// under Wine, and the native build alike. The kernel is render/WarpLobes.cpp compiled
// into this program with the module's flags (the DLL does not export it).
//
// For each setting (a 1280x720 frame, the largest rectangle, apex 0 and +-90, and the
// defaults) it first checks that both give the same target band, allowing only pixels
// whose transcribed source came within 1e-9 of a whole number; then it times them in
// alternating rounds and prints the median of each, in milliseconds per frame, and
// their ratio against the ratio the kernel is held to in this build.
//
//   render_timing [ROUNDS]     (default 15 rounds)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/support/KernelBands.h"
#include "tests/support/ReferenceWarp.h"

namespace {

using reference::Params;

constexpr int32_t FrameWidth = 1280;
constexpr int32_t FrameHeight = 720;

struct Setting {
  const char* Name;
  Params P;
  double Limit;  // at most this fraction of the transcription's time; 0: none
};

#if defined(_WIN32)
constexpr double ApexZeroLimit = 0.05;
constexpr double ApexNinetyLimit = 0.12;
constexpr const char* Build = "win32";
#else
constexpr double ApexZeroLimit = 0.1;
constexpr double ApexNinetyLimit = 0.25;
constexpr const char* Build = "native";
#endif

const Setting Settings[] = {
    {"defaults", {0, 0, 200, 120, 0, 0, 1}, 0.0},
    {"largest,apex0", {0, 0, 600, 250, 0, 0, 1}, ApexZeroLimit},
    {"largest,apex+90", {0, 0, 600, 250, 90, 90, 1}, ApexNinetyLimit},
    {"largest,apex-90", {0, 0, 600, 250, -90, -90, 1}, ApexNinetyLimit},
};

// Keeps the compiler from assuming the target band unchanged between calls.
inline void Barrier(void* p) { asm volatile("" : : "r"(p) : "memory"); }

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// Milliseconds per call of `body`, over `calls` calls.
template <class Body>
double Time(int calls, Body body) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i) body();
  const auto stop = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::milli>(stop - start).count() / calls;
}

struct Bands {
  std::vector<uint8_t> Source = std::vector<uint8_t>(reference::BandBytes);
  std::vector<uint8_t> Target = std::vector<uint8_t>(reference::BandBytes);
  std::vector<uint8_t> Expected = std::vector<uint8_t>(reference::BandBytes);
  std::vector<uint8_t> NearWhole =
      std::vector<uint8_t>(reference::BandRows * reference::BandPixels);
};

// The destination pixels where the kernel and the transcription differ, and how many
// of those the transcription marked as near a whole number.
struct Agreement {
  int Differing = 0;
  int Excused = 0;
};

Agreement Compare(const Setting& s, Bands& bands) {
  const reference::Geometry g = reference::ComputeGeometry(s.P, FrameWidth, FrameHeight);
  std::memcpy(bands.Target.data(), bands.Source.data(), reference::BandBytes);
  std::memcpy(bands.Expected.data(), bands.Source.data(), reference::BandBytes);
  std::fill(bands.NearWhole.begin(), bands.NearWhole.end(), 0);
  WarpLobes(s.P.StartX, s.P.Spherical, support::ModuleGeometry(g), bands.Source.data(),
            bands.Target.data());
  reference::Warp(s.P.StartX, s.P.Spherical, g, bands.Source.data(), bands.Expected.data(),
                  &bands.NearWhole);
  Agreement a;
  for (int64_t r = 0; r < reference::BandRows; ++r) {
    for (int64_t x = 0; x < reference::BandPixels; ++x) {
      const size_t at = static_cast<size_t>(r * reference::BandRowBytes + x * 3);
      if (std::memcmp(&bands.Target[at], &bands.Expected[at], 3) == 0) continue;
      ++a.Differing;
      if (bands.NearWhole[static_cast<size_t>(r * reference::BandPixels + x)]) ++a.Excused;
    }
  }
  return a;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  Bands bands;
  support::FillPositions(bands.Source.data());
  std::printf(
      "warp kernel against the plain transcription, %s build, %dx%d frame, median of %d "
      "rounds, ms per frame\n",
      Build, FrameWidth, FrameHeight, rounds);
  bool allMet = true;
  bool allAgree = true;
  for (const Setting& s : Settings) {
    const Agreement a = Compare(s, bands);
    if (a.Differing != a.Excused) allAgree = false;
    const reference::Geometry g = reference::ComputeGeometry(s.P, FrameWidth, FrameHeight);
    const LobeGeometry module = support::ModuleGeometry(g);
    uint8_t* target = bands.Target.data();
    const uint8_t* source = bands.Source.data();
    // Rounds of about the same length for both: the transcription takes several times
    // as long a call.
    const double once = Time(1, [&] { reference::Warp(s.P.StartX, 1, g, source, target); });
    const double kernelOnce = Time(1, [&] { WarpLobes(s.P.StartX, 1, module, source, target); });
    const int transcriptionCalls = std::max(1, static_cast<int>(20.0 / std::max(once, 0.01)));
    const int kernelCalls = std::max(1, static_cast<int>(20.0 / std::max(kernelOnce, 0.01)));
    std::vector<double> kernel;
    std::vector<double> transcription;
    for (int round = 0; round < rounds; ++round) {
      kernel.push_back(Time(kernelCalls, [&] {
        WarpLobes(s.P.StartX, s.P.Spherical, module, source, target);
        Barrier(target);
      }));
      transcription.push_back(Time(transcriptionCalls, [&] {
        reference::Warp(s.P.StartX, s.P.Spherical, g, source, target);
        Barrier(target);
      }));
    }
    const double k = Median(kernel);
    const double t = Median(transcription);
    const double ratio = k / t;
    std::printf("  %-16s kernel %8.3f  transcription %8.3f  ratio %.3f", s.Name, k, t, ratio);
    if (s.Limit > 0) {
      const bool met = ratio <= s.Limit;
      allMet = allMet && met;
      std::printf(" (at most %.2f) %s", s.Limit, met ? "met" : "MISSED");
    }
    std::printf("  [%d pixels differ, %d of them near a whole number]\n", a.Differing, a.Excused);
  }
  std::printf("%s\n", allMet ? "every target met" : "a target was missed");
  return allAgree ? 0 : 1;
}
