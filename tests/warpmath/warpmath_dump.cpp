// Writes the bits of the warp's own math functions over the fixed argument set, so that
// two builds (x86-64 Linux and i686 Windows under Wine) can be compared byte for byte.
// For every function and form (scalar, SSE2) it writes one line per block of 4096
// arguments: the block's start, the bits of its first argument and an FNV-1a hash of
// the result bits; then the hash of the whole set. A difference thus points at the
// block where it lies.
//
//   warpmath_dump OUTPUT   writes to OUTPUT (binary, so line ends are alike everywhere)
#include <emmintrin.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "render/WarpMath.h"
#include "tests/warpmath/WarpMathInputs.h"

namespace {

constexpr size_t BlockSize = 4096;

uint64_t BitsOf(double x) {
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

class Hash {
 public:
  void Add(double x) {
    uint64_t bits = BitsOf(x);
    for (int i = 0; i < 8; ++i) {
      value_ = (value_ ^ (bits & 0xFF)) * 0x100000001B3u;
      bits >>= 8;
    }
  }
  uint64_t Value() const { return value_; }

 private:
  uint64_t value_ = 0xCBF29CE484222325u;
};

void Write(std::FILE* out, const char* name, const std::vector<double>& arguments,
           const std::vector<double>& results) {
  Hash total;
  for (size_t start = 0; start < results.size(); start += BlockSize) {
    Hash block;
    for (size_t i = start; i < results.size() && i < start + BlockSize; ++i) {
      block.Add(results[i]);
      total.Add(results[i]);
    }
    std::fprintf(out, "%s %zu %016" PRIx64 " %016" PRIx64 "\n", name, start,
                 BitsOf(arguments[start]), block.Value());
  }
  std::fprintf(out, "%s total %zu %016" PRIx64 "\n", name, results.size(), total.Value());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: warpmath_dump OUTPUT\n");
    return 2;
  }
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "warpmath_dump: cannot write %s\n", argv[1]);
    return 1;
  }

  const std::vector<double> x = warpmath_inputs::QuarterTurn(1 << 20);
  std::vector<double> sine(x.size());
  std::vector<double> cosine(x.size());
  for (size_t i = 0; i < x.size(); ++i) WarpSinCos(x[i], &sine[i], &cosine[i]);
  Write(out, "sin", x, sine);
  Write(out, "cos", x, cosine);
  for (size_t i = 0; i < x.size(); i += 2) {
    __m128d s;
    __m128d c;
    WarpSinCos(_mm_loadu_pd(&x[i]), &s, &c);
    _mm_storeu_pd(&sine[i], s);
    _mm_storeu_pd(&cosine[i], c);
  }
  Write(out, "sin-sse2", x, sine);
  Write(out, "cos-sse2", x, cosine);

  const std::vector<double> a = warpmath_inputs::ProfileRange(1 << 20);
  std::vector<double> profile(a.size());
  for (size_t i = 0; i < a.size(); ++i) profile[i] = WarpProfileSin(a[i]);
  Write(out, "profile-sin", a, profile);
  for (size_t i = 0; i < a.size(); i += 2) {
    _mm_storeu_pd(&profile[i], WarpProfileSin(_mm_loadu_pd(&a[i])));
  }
  Write(out, "profile-sin-sse2", a, profile);

  const warpmath_inputs::Pairs p = warpmath_inputs::UnitSquare(1 << 20);
  std::vector<double> angle(p.V.size());
  for (size_t i = 0; i < p.V.size(); ++i) angle[i] = WarpAtan2(p.V[i], p.U[i]);
  Write(out, "atan2", p.V, angle);
  for (size_t i = 0; i < p.V.size(); i += 2) {
    _mm_storeu_pd(&angle[i], WarpAtan2(_mm_loadu_pd(&p.V[i]), _mm_loadu_pd(&p.U[i])));
  }
  Write(out, "atan2-sse2", p.V, angle);

  const bool flushed = std::fflush(out) == 0;
  if (std::fclose(out) != 0 || !flushed) {
    std::fprintf(stderr, "warpmath_dump: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
