// Random draws that every build makes alike: std::mt19937 is fully specified, the
// standard distributions are not, so the tests map its output themselves.
#pragma once

#include <cstdint>
#include <random>

namespace support {

// A uniform draw from [low, high] (modulo bias is far below anything a test sees).
inline int32_t Uniform(std::mt19937& random, int64_t low, int64_t high) {
  const uint64_t span = static_cast<uint64_t>(high - low) + 1;
  const uint64_t upper = random();
  const uint64_t lower = random();
  return static_cast<int32_t>(low + static_cast<int64_t>(((upper << 32) | lower) % span));
}

// A value of any magnitude: the bit length is drawn first, then the value, then a
// sign, so small, middling and huge values all turn up.
inline int32_t AnyMagnitude(std::mt19937& random) {
  const int bits = Uniform(random, 0, 31);
  const int64_t magnitude = Uniform(random, 0, (int64_t{1} << bits) - 1);
  if (Uniform(random, 0, 1) == 0) return static_cast<int32_t>(magnitude);
  return static_cast<int32_t>(-magnitude - (bits == 31 ? 1 : 0));
}

}  // namespace support
