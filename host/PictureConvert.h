// 8-bit RGB pictures (PNG, frei0r's RGBA frames) to the host's PixelYC and back,
// through the conversions of the RgbToYc and YcToRgb services (ColourConvert.h).
#pragma once

#include <cstdint>

#include "host/ColourConvert.h"

namespace host {

// `count` pixels of `channels` (3 or 4) bytes each, red first; a fourth byte (alpha) is
// neither read nor written.
void RgbToYcRun(const uint8_t* rgb, int channels, PixelYC* to, int32_t count);
void YcToRgbRun(const PixelYC* from, uint8_t* rgb, int channels, int32_t count);

}  // namespace host
