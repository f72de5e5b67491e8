// Helpers for the kernel tests: bands with guard bytes on both sides, band pixels that
// name their own position, and the module's geometry record built from the
// transcription's.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "render/Render.h"
#include "tests/support/Random.h"
#include "tests/support/ReferenceWarp.h"

namespace support {

// One band (256 rows of 8192 bytes) inside a larger block whose guard bytes hold a
// canary, so a test can compare the whole allocation.
class GuardedBand {
 public:
  static constexpr size_t Guard = 8192;
  static constexpr uint8_t Canary = 0xA5;

  GuardedBand() : bytes_(reference::BandBytes + 2 * Guard, Canary) {}
  uint8_t* Data() { return bytes_.data() + Guard; }
  const uint8_t* Data() const { return bytes_.data() + Guard; }
  const std::vector<uint8_t>& Block() const { return bytes_; }
  bool GuardsIntact() const {
    for (size_t i = 0; i < Guard; ++i) {
      if (bytes_[i] != Canary || bytes_[bytes_.size() - 1 - i] != Canary) return false;
    }
    return true;
  }

 private:
  std::vector<uint8_t> bytes_;
};

// The code of band pixel (x, r): 1 + x + r * 2730, never 0 (black) nor 0xFFFFFF.
inline uint32_t PositionCode(int64_t x, int64_t r) {
  return static_cast<uint32_t>(1 + x + r * reference::BandPixels);
}

// Every pixel of the band names its position; the two bytes after a row's last whole
// pixel hold a pattern of their own.
inline void FillPositions(uint8_t* band) {
  for (int64_t r = 0; r < reference::BandRows; ++r) {
    uint8_t* row = band + r * reference::BandRowBytes;
    for (int64_t x = 0; x < reference::BandPixels; ++x) {
      const uint32_t code = PositionCode(x, r);
      row[x * 3] = static_cast<uint8_t>(code);
      row[x * 3 + 1] = static_cast<uint8_t>(code >> 8);
      row[x * 3 + 2] = static_cast<uint8_t>(code >> 16);
    }
    row[reference::BandRowBytes - 2] = 0x3C;
    row[reference::BandRowBytes - 1] = 0xC3;
  }
}

inline uint32_t CodeAt(const uint8_t* band, int64_t x, int64_t r) {
  const uint8_t* p = band + r * reference::BandRowBytes + x * 3;
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
}

// The module's record for a geometry of the transcription that fits in 32 bits.
inline LobeGeometry ModuleGeometry(const reference::Geometry& g) {
  LobeGeometry m{};
  m.Valid = g.Fits;
  m.ClipWidth = static_cast<int32_t>(g.ClipWidth);
  m.ClipHeight = static_cast<int32_t>(g.ClipHeight);
  m.LeftCentreX = static_cast<int32_t>(g.LeftCentreX);
  m.RightCentreX = static_cast<int32_t>(g.RightCentreX);
  m.CentreY = static_cast<int32_t>(g.CentreY);
  m.RadiusLeft = g.RadiusLeft;
  m.RadiusRight = g.RadiusRight;
  m.RadiusUp = g.RadiusUp;
  m.RadiusDown = g.RadiusDown;
  return m;
}

// A parameter set as a loaded file may hold it: any value in every field but Spherical.
inline reference::Params AnyParams(std::mt19937& random, int32_t spherical) {
  reference::Params p;
  p.StartX = AnyMagnitude(random);
  p.StartY = AnyMagnitude(random);
  p.Width = AnyMagnitude(random);
  p.Height = AnyMagnitude(random);
  p.ApexX = AnyMagnitude(random);
  p.ApexY = AnyMagnitude(random);
  p.Spherical = spherical;
  return p;
}

// A parameter set within the trackbar ranges whose rectangle starts inside the frame.
inline reference::Params TrackbarParams(std::mt19937& random, int32_t frameWidth,
                                        int32_t frameHeight, int32_t spherical) {
  reference::Params p;
  p.StartX = Uniform(random, 0, std::min(1279, frameWidth - 1));
  p.StartY = Uniform(random, 0, std::min(719, frameHeight - 1));
  p.Width = Uniform(random, 40, 600);
  p.Height = Uniform(random, 30, 250);
  p.ApexX = Uniform(random, -90, 90);
  p.ApexY = Uniform(random, -90, 90);
  p.Spherical = spherical;
  return p;
}

// A loaded set around a frame: the rectangle starts anywhere up to far above and left of
// it, with sizes from small to huge (so semi-axes from 1 to millions) and apex values
// a little inside the trackbars' reach on either side.
inline reference::Params LoadedAround(std::mt19937& random, int32_t frameWidth,
                                      int32_t frameHeight) {
  return {Uniform(random, -3000, frameWidth - 1),
          Uniform(random, -300, frameHeight - 1),
          Uniform(random, 2, 1 << Uniform(random, 3, 24)),
          Uniform(random, 2, 1 << Uniform(random, 3, 24)),
          Uniform(random, -99, 99),
          Uniform(random, -99, 99),
          1};
}

// True when the renderer warps this set on this frame: the rectangle starts inside the
// frame, its geometry fits in 32 bits and every semi-axis is at least 1.
inline bool Warps(const reference::Params& p, int32_t frameWidth, int32_t frameHeight) {
  const reference::Geometry g = reference::ComputeGeometry(p, frameWidth, frameHeight);
  return p.StartX < frameWidth && p.StartY < frameHeight && g.Fits && g.RadiusLeft >= 1 &&
         g.RadiusRight >= 1 && g.RadiusUp >= 1 && g.RadiusDown >= 1;
}

}  // namespace support
