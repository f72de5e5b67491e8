// The host's colour conversions between PixelBGR and PixelYC (BT.601), behind the
// RgbToYc and YcToRgb services: luma 0 is black and 4096 white, chroma runs from -2048
// to 2048; PixelBGR components are rounded to nearest and clamped to 0..255.
//
// The bytes are those of the double-precision formulas these were first written as
// (kept in the tests as their reference):
//   PixelBGR -> PixelYC: r, g, b = R/255, G/255, B/255; y = .299 r + .587 g + .114 b;
//     cb = (b - y) / 1.772; cr = (r - y) / 1.402; each times 4096, floor(x + 0.5).
//   PixelYC -> PixelBGR: y, cb, cr = Y/4096, Cb/4096, Cr/4096; r = y + 1.402 cr;
//     g = y - .344136 cb - .714136 cr; b = y + 1.772 cb; each times 255,
//     floor(x + 0.5), clamped.
// The first is computed in integers (the exact values never come near a half, so
// rounding the exact fraction gives what the doubles give); the second repeats the
// same double operations two or four pixels at a time, so it is exact for any input.
// Both are exact whichever instructions run them.
#pragma once

#include <cstdint>

#include "plugin/host_abi/HostAbi.h"

namespace host {

// One pixel each way.
PixelYC RgbToYcPixel(PixelBGR from);
PixelBGR YcToRgbPixel(PixelYC from);

// `count` pixels each way (none when count <= 0), as the services do.
void RgbToYcPixels(PixelYC* to, const PixelBGR* from, int32_t count);
void YcToRgbPixels(PixelBGR* to, const PixelYC* from, int32_t count);

// The x86-64 build runs both four pixels at a time in AVX2 where the processor has it,
// else in SSE2. For tests and benchmarks, to measure and check the SSE2 form there too:
// false keeps to SSE2 until allowed again. Whether AVX2 is in use now.
void AllowWideVectors(bool allow);
bool WideVectorsInUse();

}  // namespace host
