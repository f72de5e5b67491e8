// The warp's own sine, cosine and arctangent against the math library's, on the
// arguments the warp gives them: atan2(v, u) with v, u in [0, 1], sine and cosine on
// [0, pi/2], and the profile's sine on [4.70, 6.29]. Every benchmark maps one block of
// 1024 arguments into an output block; "per_call" is the time for one argument (one
// call of the scalar forms, half a call of the two-lane forms; for sine and cosine
// together, both results of the argument).
#include <benchmark/benchmark.h>
#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "render/WarpMath.h"

namespace {

constexpr int BlockSize = 1024;

// A fixed stream of doubles in [0, 1), the same on every run.
class Stream {
 public:
  double Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    z ^= z >> 31;
    return static_cast<double>(z >> 11) * 0x1p-53;
  }

 private:
  uint64_t state_ = 0x5EED;
};

struct Block {
  alignas(16) double First[BlockSize];
  alignas(16) double Second[BlockSize];
  alignas(16) double Out[BlockSize];
  alignas(16) double Out2[BlockSize];
};

// The block of one benchmark: first arguments in [firstLow, firstHigh], second ones in
// [0, 1]. Benchmarks run one after the other, so they share it.
Block& Arguments(double firstLow, double firstHigh) {
  static Block b;
  Stream stream;
  for (int i = 0; i < BlockSize; ++i) {
    b.First[i] = firstLow + (firstHigh - firstLow) * stream.Next();
    b.Second[i] = stream.Next();
  }
  return b;
}

constexpr double HalfPi = 1.5707963267948966;

void PerCall(benchmark::State& state) {
  state.counters["per_call"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * BlockSize,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

template <class F>
void RunScalar(benchmark::State& state, Block& b, F f) {
  for (auto _ : state) {
    for (int i = 0; i < BlockSize; ++i) b.Out[i] = f(b.First[i], b.Second[i]);
    benchmark::ClobberMemory();
  }
  PerCall(state);
}

template <class F>
void RunPairs(benchmark::State& state, Block& b, F f) {
  for (auto _ : state) {
    for (int i = 0; i < BlockSize; i += 2) {
      _mm_store_pd(b.Out + i, f(_mm_load_pd(b.First + i), _mm_load_pd(b.Second + i)));
    }
    benchmark::ClobberMemory();
  }
  PerCall(state);
}

// atan2(v, u), v and u in [0, 1].
void Atan2Library(benchmark::State& state) {
  RunScalar(state, Arguments(0.0, 1.0), [](double v, double u) { return std::atan2(v, u); });
}
void Atan2Scalar(benchmark::State& state) {
  RunScalar(state, Arguments(0.0, 1.0), [](double v, double u) { return WarpAtan2(v, u); });
}
void Atan2Sse2(benchmark::State& state) {
  RunPairs(state, Arguments(0.0, 1.0), [](__m128d v, __m128d u) { return WarpAtan2(v, u); });
}

// Sine and cosine on [0, pi/2], alone and together.
void SinLibrary(benchmark::State& state) {
  RunScalar(state, Arguments(0.0, HalfPi), [](double x, double) { return std::sin(x); });
}
void CosLibrary(benchmark::State& state) {
  RunScalar(state, Arguments(0.0, HalfPi), [](double x, double) { return std::cos(x); });
}
void SinScalar(benchmark::State& state) {
  RunScalar(state, Arguments(0.0, HalfPi), [](double x, double) { return WarpSin(x); });
}
void CosScalar(benchmark::State& state) {
  RunScalar(state, Arguments(0.0, HalfPi), [](double x, double) { return WarpCos(x); });
}
void SinSse2(benchmark::State& state) {
  RunPairs(state, Arguments(0.0, HalfPi), [](__m128d x, __m128d) { return WarpSin(x); });
}
void CosSse2(benchmark::State& state) {
  RunPairs(state, Arguments(0.0, HalfPi), [](__m128d x, __m128d) { return WarpCos(x); });
}
void SinCosLibrary(benchmark::State& state) {
  Block& b = Arguments(0.0, HalfPi);
  for (auto _ : state) {
    for (int i = 0; i < BlockSize; ++i) {
      b.Out[i] = std::sin(b.First[i]);
      b.Out2[i] = std::cos(b.First[i]);
    }
    benchmark::ClobberMemory();
  }
  PerCall(state);
}
void SinCosScalar(benchmark::State& state) {
  Block& b = Arguments(0.0, HalfPi);
  for (auto _ : state) {
    for (int i = 0; i < BlockSize; ++i) WarpSinCos(b.First[i], &b.Out[i], &b.Out2[i]);
    benchmark::ClobberMemory();
  }
  PerCall(state);
}
void SinCosSse2(benchmark::State& state) {
  Block& b = Arguments(0.0, HalfPi);
  for (auto _ : state) {
    for (int i = 0; i < BlockSize; i += 2) {
      __m128d s;
      __m128d c;
      WarpSinCos(_mm_load_pd(b.First + i), &s, &c);
      _mm_store_pd(b.Out + i, s);
      _mm_store_pd(b.Out2 + i, c);
    }
    benchmark::ClobberMemory();
  }
  PerCall(state);
}

// The profile's sine on [4.70, 6.29].
void ProfileSinLibrary(benchmark::State& state) {
  RunScalar(state, Arguments(4.70, 6.29), [](double a, double) { return std::sin(a); });
}
void ProfileSinScalar(benchmark::State& state) {
  RunScalar(state, Arguments(4.70, 6.29), [](double a, double) { return WarpProfileSin(a); });
}
void ProfileSinSse2(benchmark::State& state) {
  RunPairs(state, Arguments(4.70, 6.29), [](__m128d a, __m128d) { return WarpProfileSin(a); });
}

// The same over ascending arguments, as along a row of the warp, where neighbouring
// lanes nearly always lie on the same side of 7pi/4 and one kernel serves both.
Block& Ascending() {
  Block& b = Arguments(4.70, 6.29);
  std::sort(b.First, b.First + BlockSize);
  return b;
}
void ProfileSinLibraryAscending(benchmark::State& state) {
  RunScalar(state, Ascending(), [](double a, double) { return std::sin(a); });
}
void ProfileSinScalarAscending(benchmark::State& state) {
  RunScalar(state, Ascending(), [](double a, double) { return WarpProfileSin(a); });
}
void ProfileSinSse2Ascending(benchmark::State& state) {
  RunPairs(state, Ascending(), [](__m128d a, __m128d) { return WarpProfileSin(a); });
}

}  // namespace

BENCHMARK(Atan2Library);
BENCHMARK(Atan2Scalar);
BENCHMARK(Atan2Sse2);
BENCHMARK(SinLibrary);
BENCHMARK(SinScalar);
BENCHMARK(SinSse2);
BENCHMARK(CosLibrary);
BENCHMARK(CosScalar);
BENCHMARK(CosSse2);
BENCHMARK(SinCosLibrary);
BENCHMARK(SinCosScalar);
BENCHMARK(SinCosSse2);
BENCHMARK(ProfileSinLibrary);
BENCHMARK(ProfileSinScalar);
BENCHMARK(ProfileSinSse2);
BENCHMARK(ProfileSinLibraryAscending);
BENCHMARK(ProfileSinScalarAscending);
BENCHMARK(ProfileSinSse2Ascending);

BENCHMARK_MAIN();
