// A plain timing loop for the warp's own sine, cosine and arctangent against the math
// library's, for builds without Google Benchmark (the i686 Windows build, run under
// Wine). It maps one block of 1024 arguments into an output block many times over and
// prints the best of several rounds in nanoseconds per argument (per call of the scalar
// forms, per lane of the two-lane forms; "sin+cos" and "sincos" give both results).
// bench/warpmath_bench.cpp measures the same with Google Benchmark where that is available.
#include <emmintrin.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "render/WarpMath.h"
#include "tests/warpmath/WarpMathInputs.h"

namespace {

constexpr int BlockSize = 1024;
constexpr int Repeats = 200;
constexpr int Rounds = 7;

alignas(16) double First[BlockSize];
alignas(16) double Second[BlockSize];
alignas(16) double Out[BlockSize];
alignas(16) double Out2[BlockSize];

void Fill(double low, double high) {
  warpmath_inputs::Stream stream(5);
  for (int i = 0; i < BlockSize; ++i) {
    First[i] = low + (high - low) * stream.Unit();
    Second[i] = stream.Unit();
  }
}

// Keeps the compiler from dropping the results.
volatile double Sink;

// Makes the compiler assume every block changed, so that no round or repeat is folded
// into another (the library functions are pure, and a pass of them is idempotent).
inline void Barrier() { asm volatile("" : : : "memory"); }

template <class Body>
void Time(const char* name, Body body) {
  double best = 1e300;
  for (int round = 0; round < Rounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < Repeats; ++r) {
      body();
      Barrier();
    }
    const auto stop = std::chrono::steady_clock::now();
    const double ns = std::chrono::duration<double, std::nano>(stop - start).count();
    if (ns < best) best = ns;
    Sink = Out[round] + Out2[round];
  }
  std::printf("%-30s %7.2f ns per argument\n", name, best / (double{Repeats} * BlockSize));
}

template <class F>
void Scalar(const char* name, F f) {
  Time(name, [&] {
    for (int i = 0; i < BlockSize; ++i) Out[i] = f(First[i], Second[i]);
  });
}

template <class F>
void Pairs(const char* name, F f) {
  Time(name, [&] {
    for (int i = 0; i < BlockSize; i += 2) {
      _mm_store_pd(Out + i, f(_mm_load_pd(First + i), _mm_load_pd(Second + i)));
    }
  });
}

}  // namespace

int main() {
  Fill(0.0, 1.0);
  Scalar("atan2 library", [](double v, double u) { return std::atan2(v, u); });
  Scalar("atan2 scalar", [](double v, double u) { return WarpAtan2(v, u); });
  Pairs("atan2 sse2", [](__m128d v, __m128d u) { return WarpAtan2(v, u); });

  Fill(0.0, warpmath_inputs::HalfPi);
  Scalar("sin library", [](double x, double) { return std::sin(x); });
  Scalar("sin scalar", [](double x, double) { return WarpSin(x); });
  Pairs("sin sse2", [](__m128d x, __m128d) { return WarpSin(x); });
  Scalar("cos library", [](double x, double) { return std::cos(x); });
  Scalar("cos scalar", [](double x, double) { return WarpCos(x); });
  Pairs("cos sse2", [](__m128d x, __m128d) { return WarpCos(x); });
  Time("sin+cos library", [] {
    for (int i = 0; i < BlockSize; ++i) {
      Out[i] = std::sin(First[i]);
      Out2[i] = std::cos(First[i]);
    }
  });
  Time("sincos scalar", [] {
    for (int i = 0; i < BlockSize; ++i) WarpSinCos(First[i], &Out[i], &Out2[i]);
  });
  Time("sincos sse2", [] {
    for (int i = 0; i < BlockSize; i += 2) {
      __m128d s;
      __m128d c;
      WarpSinCos(_mm_load_pd(First + i), &s, &c);
      _mm_store_pd(Out + i, s);
      _mm_store_pd(Out2 + i, c);
    }
  });

  Fill(4.70, 6.29);
  Scalar("profile sin library", [](double a, double) { return std::sin(a); });
  Scalar("profile sin scalar", [](double a, double) { return WarpProfileSin(a); });
  Pairs("profile sin sse2", [](__m128d a, __m128d) { return WarpProfileSin(a); });
  std::sort(First, First + BlockSize);  // ascending, as along a row of the warp
  Scalar("profile sin ascending library", [](double a, double) { return std::sin(a); });
  Scalar("profile sin ascending scalar", [](double a, double) { return WarpProfileSin(a); });
  Pairs("profile sin ascending sse2", [](__m128d a, __m128d) { return WarpProfileSin(a); });
  return 0;
}
