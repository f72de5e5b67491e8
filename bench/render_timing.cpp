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
// Where AVX2 is usable the kernel is timed in both its forms, four lanes and two.
//
// Then it times whole FilterProc calls through the host side, 1280x720 in warp view,
// against a plain module path (clear the 2 MiB source band, convert, copy the 2 MiB
// band, the plain transcription, convert back). The time spent inside the host's two
// conversion services is measured on every call and subtracted, so what is compared
// is the module's own share of a frame. The module picks its kernel's lanes itself;
// where it takes AVX2, the line also gives the module in SSE2 alone: its own time less
// the four-lane kernel's plus the two-lane kernel's, both timed between the calls.
//
//   render_timing [ROUNDS [MODULE]]   (default 15 rounds; on Windows the module is
//                                     Tolvane.auf, found as LoadLibraryA finds it)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#if defined(_WIN32)
#include <intrin.h>
#else
#include <x86intrin.h>
#endif

#include "host/standin/Host.h"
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

// The whole frame. Ticks of the time-stamp counter: cheap enough to read around every
// conversion call (a few hundred a frame), converted to milliseconds once.
struct Ticks {
  static uint64_t Now() { return __rdtsc(); }
  double PerMillisecond = 0;
  Ticks() {
    const auto start = std::chrono::steady_clock::now();
    const uint64_t first = Now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(50)) {
    }
    const uint64_t last = Now();
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    PerMillisecond = static_cast<double>(last - first) / ms;
  }
};

// The host's conversion services, wrapped so that the time inside them is summed.
struct Conversions {
  static inline RgbToYcFn ToYc = nullptr;
  static inline YcToRgbFn ToRgb = nullptr;
  static inline uint64_t Inside = 0;
  static int32_t TV_CDECL RgbToYc(PixelYC* to, const PixelBGR* from, int32_t count) {
    const uint64_t start = Ticks::Now();
    const int32_t result = ToYc(to, from, count);
    Inside += Ticks::Now() - start;
    return result;
  }
  static int32_t TV_CDECL YcToRgb(PixelBGR* to, const PixelYC* from, int32_t count) {
    const uint64_t start = Ticks::Now();
    const int32_t result = ToRgb(to, from, count);
    Inside += Ticks::Now() - start;
    return result;
  }
};

// The plain module path for one frame, over the same conversion services.
void PlainFrame(const Params& p, host::Frame& frame, const HostServices& services,
                reference::Bands& bands) {
  const reference::Geometry g = reference::ComputeGeometry(p, frame.Width(), frame.Height());
  const int32_t count = std::min<int32_t>(frame.Width(), reference::BandPixels);
  std::memset(bands.Source.data(), 0, reference::BandBytes);
  for (int32_t r = 0; r < p.Height && r < reference::BandRows; ++r) {
    services.YcToRgb(reinterpret_cast<PixelBGR*>(bands.Source.data() + r * reference::BandRowBytes),
                     &frame.At(0, p.StartY + r), count);
  }
  std::memcpy(bands.Target.data(), bands.Source.data(), reference::BandBytes);
  reference::Warp(p.StartX, p.Spherical, g, bands.Source.data(), bands.Target.data());
  for (int32_t r = 0; r < p.Height && r < reference::BandRows; ++r) {
    services.RgbToYc(
        &frame.At(0, p.StartY + r),
        reinterpret_cast<const PixelBGR*>(bands.Target.data() + r * reference::BandRowBytes),
        count);
  }
  Barrier(bands.Target.data());
}

struct WholeSetting {
  const char* Name;
  Params P;
  double Limit;      // the module's own time as a fraction of the plain path's, at most,
  double Sse2Limit;  // with the kernel in four lanes and with two
};

const WholeSetting WholeSettings[] = {
    {"defaults", {0, 0, 200, 120, 0, 0, 1}, 0.08, 0.08},
    {"600x250,apex0", {0, 0, 600, 250, 0, 0, 1}, 0.045, 0.045},
    {"600x250,apex+90", {0, 0, 600, 250, 90, 90, 1}, 0.06, 0.09},
    {"600x250,apex-90", {0, 0, 600, 250, -90, -90, 1}, 0.06, 0.09},
};

// Medians of the module's own milliseconds per frame, whole calls and plain path.
bool TimeWholeFrames(int rounds, const char* modulePath) {
  FilterTable* table = host::LoadModule(modulePath);
  if (table == nullptr) {
    std::printf("whole frames: the module could not be loaded\n");
    return false;
  }
  host::Host editor(table);
  if (editor.Init() != 1) return false;
  Conversions::ToYc = editor.Services.RgbToYc;
  Conversions::ToRgb = editor.Services.YcToRgb;
  editor.Services.RgbToYc = Conversions::RgbToYc;
  editor.Services.YcToRgb = Conversions::YcToRgb;
  editor.Check[CheckRangeCheck] = 0;
  const Ticks ticks;
  host::Frame frame(FrameWidth, FrameHeight);
  frame.Fill([](int32_t x, int32_t y) {
    return PixelYC{static_cast<int16_t>(200 + (x * 37 + y * 91) % 3600),
                   static_cast<int16_t>((x * 13 + y * 7) % 1400 - 700),
                   static_cast<int16_t>((x * 5 + y * 29) % 1400 - 700)};
  });
  reference::Bands bands;
  std::printf(
      "whole FilterProc calls against the plain module path, %s build, %dx%d frame, warp "
      "view, time inside the conversions subtracted, median of %d rounds, ms per frame\n",
      Build, FrameWidth, FrameHeight, rounds);
  bool allMet = true;
  for (const WholeSetting& s : WholeSettings) {
    editor.Track[TrackStartX] = s.P.StartX;
    editor.Track[TrackStartY] = s.P.StartY;
    editor.Track[TrackWidth] = s.P.Width;
    editor.Track[TrackHeight] = s.P.Height;
    editor.Track[TrackApexX] = s.P.ApexX;
    editor.Track[TrackApexY] = s.P.ApexY;
    editor.Check[CheckSpherical] = s.P.Spherical;
    // One own time per call; each round makes about 20 ms of calls of each.
    auto own = [&](auto body) {
      Conversions::Inside = 0;
      const uint64_t start = Ticks::Now();
      body();
      const uint64_t total = Ticks::Now() - start;
      editor.Calls.clear();
      return static_cast<double>(total - Conversions::Inside) / ticks.PerMillisecond;
    };
    auto module = [&] { editor.Proc(frame); };
    auto plain = [&] { PlainFrame(s.P, frame, editor.Services, bands); };
    // The kernel alone in each form, on the same geometry, for the module in SSE2 alone:
    // the whole call less the kernel in use plus the two-lane kernel.
    const LobeGeometry geometry =
        support::ModuleGeometry(reference::ComputeGeometry(s.P, FrameWidth, FrameHeight));
    auto kernel = [&](WarpLanes lanes) {
      return [&, lanes] {
        WarpLobesWith(lanes, s.P.StartX, s.P.Spherical, geometry, bands.Source.data(),
                      bands.Target.data());
        Barrier(bands.Target.data());
      };
    };
    const uint64_t a = Ticks::Now();
    module();
    const uint64_t b = Ticks::Now();
    plain();
    const uint64_t c = Ticks::Now();
    editor.Calls.clear();
    const int moduleCalls =
        std::max<int>(1, static_cast<int>(20.0 * ticks.PerMillisecond / (b - a)));
    const int plainCalls =
        std::max<int>(1, static_cast<int>(20.0 * ticks.PerMillisecond / (c - b)));
    const bool avx2 = WarpLanesUsable(WarpLanes::Avx2);
    std::vector<double> moduleOwn;
    std::vector<double> plainOwn;
    std::vector<double> twoLanes;
    std::vector<double> inUse;
    for (int round = 0; round < rounds; ++round) {
      for (int i = 0; i < moduleCalls; ++i) {
        moduleOwn.push_back(own(module));
        if (i % 4 == 0) {  // each timed on warm bands
          const WarpLanes lanes = avx2 ? WarpLanes::Avx2 : WarpLanes::Sse2;
          kernel(lanes)();
          inUse.push_back(own(kernel(lanes)));
          if (avx2) {
            kernel(WarpLanes::Sse2)();
            twoLanes.push_back(own(kernel(WarpLanes::Sse2)));
          }
        }
      }
      for (int i = 0; i < plainCalls; ++i) plainOwn.push_back(own(plain));
    }
    const double m = Median(moduleOwn);
    const double q = Median(plainOwn);
    const double ratio = m / q;
    const double limit = avx2 ? s.Limit : s.Sse2Limit;
    const bool met = ratio <= limit;
    allMet = allMet && met;
    std::printf(
        "  %-16s module %7.3f (kernel %6.3f)  plain path %7.3f  ratio %.4f (at most %.3f) %s",
        s.Name, m, Median(inUse), q, ratio, limit, met ? "met" : "MISSED");
    if (avx2) {
      const double sse2 = m - Median(inUse) + Median(twoLanes);
      const double sse2Ratio = sse2 / q;
      const bool sse2Met = sse2Ratio <= s.Sse2Limit;
      allMet = allMet && sse2Met;
      std::printf("  sse2 alone %7.3f ratio %.4f (at most %.3f) %s", sse2, sse2Ratio, s.Sse2Limit,
                  sse2Met ? "met" : "MISSED");
    }
    std::printf("\n");
  }
  editor.Exit();
  std::printf("%s\n", allMet ? "every whole-frame target met" : "a whole-frame target was missed");
  return true;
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
  const bool avx2 = WarpLanesUsable(WarpLanes::Avx2);
  std::printf("the kernel's lanes: %s\n",
              avx2 ? "AVX2 (four), SSE2 (two) timed too" : "SSE2 (two)");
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
    std::vector<double> twoLanes;
    std::vector<double> fourLanes;
    std::vector<double> transcription;
    auto kernelRound = [&](WarpLanes lanes, std::vector<double>& times) {
      times.push_back(Time(kernelCalls, [&] {
        WarpLobesWith(lanes, s.P.StartX, s.P.Spherical, module, source, target);
        Barrier(target);
      }));
    };
    for (int round = 0; round < rounds; ++round) {
      kernelRound(WarpLanes::Sse2, twoLanes);
      if (avx2) kernelRound(WarpLanes::Avx2, fourLanes);
      transcription.push_back(Time(transcriptionCalls, [&] {
        reference::Warp(s.P.StartX, s.P.Spherical, g, source, target);
        Barrier(target);
      }));
    }
    const double sse2 = Median(twoLanes);
    const double k = avx2 ? Median(fourLanes) : sse2;
    const double t = Median(transcription);
    const double ratio = k / t;
    std::printf("  %-16s kernel sse2 %7.3f", s.Name, sse2);
    if (avx2) std::printf("  avx2 %7.3f (gain %.2fx)", k, sse2 / k);
    std::printf("  transcription %8.3f  ratio %.3f", t, ratio);
    if (s.Limit > 0) {
      const bool met = ratio <= s.Limit;
      allMet = allMet && met;
      std::printf(" (at most %.2f) %s", s.Limit, met ? "met" : "MISSED");
    }
    std::printf("  [%d pixels differ, %d of them near a whole number]\n", a.Differing, a.Excused);
  }
  std::printf("%s\n", allMet ? "every target met" : "a target was missed");
  const bool loaded = TimeWholeFrames(rounds, argc > 2 ? argv[2] : nullptr);
  return allAgree && loaded ? 0 : 1;
}
