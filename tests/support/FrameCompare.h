// Comparing frames of the host side, pixel by pixel or as whole allocations (guard
// pixels and stride padding included).
#pragma once

#include <cstring>

#include "host/standin/Host.h"

namespace support {

inline bool SamePixel(const PixelYC& a, const PixelYC& b) {
  return a.Y == b.Y && a.Cb == b.Cb && a.Cr == b.Cr;
}

inline bool SameStorage(const host::Frame& a, const host::Frame& b) {
  return a.Storage().size() == b.Storage().size() &&
         std::memcmp(a.Storage().data(), b.Storage().data(),
                     a.Storage().size() * sizeof(PixelYC)) == 0;
}

}  // namespace support
