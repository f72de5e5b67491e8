// Conversions between 8-bit Y'CbCr video and the host's PixelYC frames.
//
// PixelYC holds luma 0 (black) to 4096 (white) and chroma -2048 to 2048. 8-bit video
// is either studio range (luma 16..235, chroma 16..240 about 128) or full range (luma
// 0..255, chroma 0..255 about 128, 255 steps for the full swing). Every 8-bit value,
// also those outside the nominal range, maps to its own PixelYC value, and the way back
// rounds to nearest (floor(x + 0.5)); one PixelYC step is far finer than one 8-bit step, so the
// round trip 8-bit -> PixelYC -> 8-bit gives every value back unchanged.
//
// Subsampled chroma (4:2:0, 4:2:2) is spread to every pixel it covers on the way in
// (nearest neighbour) and averaged over those pixels on the way out: a block whose
// pixels all still hold the value they were given comes back byte for byte.
#pragma once

#include <cstdint>

#include "plugin/host_abi/HostAbi.h"

namespace host {

enum class YccRange { Studio, Full };

int16_t LumaFromByte(uint8_t value, YccRange range);
int16_t ChromaFromByte(uint8_t value, YccRange range);
// Rounds to nearest and clamps to 0..255; doubles so that averages pass unrounded.
uint8_t LumaToByte(double luma, YccRange range);
uint8_t ChromaToByte(double chroma, YccRange range);

// One 8-bit picture in three planes. The chroma planes are (width + 2^ShiftX - 1) >>
// ShiftX by (height + 2^ShiftY - 1) >> ShiftY samples: shifts 1, 1 for 4:2:0; 1, 0 for
// 4:2:2; 0, 0 for 4:4:4. Rows are tightly packed.
struct YccPlanes {
  int32_t Width = 0;
  int32_t Height = 0;
  int ShiftX = 0;
  int ShiftY = 0;
  uint8_t* Y = nullptr;
  uint8_t* Cb = nullptr;
  uint8_t* Cr = nullptr;
  int32_t ChromaWidth() const { return (Width + (1 << ShiftX) - 1) >> ShiftX; }
  int32_t ChromaHeight() const { return (Height + (1 << ShiftY) - 1) >> ShiftY; }
};

// Planes to a PixelYC image of the same size (stride in pixels).
void PlanesToPixels(const YccPlanes& planes, YccRange range, PixelYC* image, int32_t stride);
// A PixelYC image back to the planes, averaging chroma over each subsampled block.
void PixelsToPlanes(const PixelYC* image, int32_t stride, YccRange range, YccPlanes& planes);

// The same for columns first .. end - 1 of every row only: the luma samples of those
// columns and the chroma samples of the blocks they cover, nothing else of the planes
// (with blocks wider or taller than two pixels, the whole rows). first must be a multiple
// of 1 << ShiftX, and so must end unless it is the width; the samples written are those
// PixelsToPlanes writes there.
void PixelsToPlanesColumns(const PixelYC* image, int32_t stride, YccRange range, YccPlanes& planes,
                           int32_t first, int32_t end);

// `count` pixels of one row (count even) to packed 4:2:2 bytes, Y0 Cb Y1 Cr for each pair
// of pixels: the bytes PixelsToPlanes gives a 4:2:2 picture one row high, interleaved.
void PixelsToPacked422(const PixelYC* pixels, int32_t count, YccRange range, uint8_t* out);

// All three work on a band of rows as well, one call per band (from any threads, bands not
// overlapping): a YccPlanes of the picture's width whose Height is the band's rows, Y
// pointing at the band's first row R, Cb and Cr at chroma row R >> ShiftY, and the image
// pointer at the band's first row. R must be a multiple of 1 << ShiftY, and so must the
// band's height unless the band ends at the picture's last row; the bands then give the
// bytes of one call over the whole picture. Neither call keeps any state.

}  // namespace host
