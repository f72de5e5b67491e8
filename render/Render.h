// The lobe renderer: the frame callback, the parameters of one frame, the lobe
// geometry, and the two kernels (the spherical warp and the range-check shading).
#pragma once

#include <cstdint>

#include "plugin/host_abi/HostAbi.h"

// The seven values that drive one frame.
struct EffectParams {
  int32_t StartX;
  int32_t StartY;
  int32_t Width;
  int32_t Height;
  int32_t ApexX;
  int32_t ApexY;
  int32_t Spherical;
};

// The two lobes of one frame, rectangle-relative. Valid is false when a value of the
// geometry, or the rectangle's far edge, does not fit in 32 bits; nothing is drawn then.
struct LobeGeometry {
  bool Valid;
  int32_t ClipWidth;
  int32_t ClipHeight;
  int32_t LeftCentreX;
  int32_t RightCentreX;
  int32_t CentreY;
  double RadiusLeft;
  double RadiusRight;
  double RadiusUp;
  double RadiusDown;
};

// 3.14 / 180 in double, the degree factor of the bulge profile.
inline constexpr double DegreeFactor = 3.14 / 180.0;

EffectParams ResolveEffectParams(const FilterTable* table, EditHandle edit);
LobeGeometry ComputeLobeGeometry(const EffectParams& params, int32_t frameWidth,
                                 int32_t frameHeight);

// Bulges both lobes: reads source, writes target (a copy of source on entry). Both are
// bands of 256 rows of 8192 bytes of PixelBGR.
void WarpLobes(int32_t startX, int32_t spherical, const LobeGeometry& geometry,
               const uint8_t* source, uint8_t* target);

// The mappings of the warp go two lanes at a time (SSE2) or, where the processor and the
// system allow it, four (AVX2); both give the same bits. WarpLobes takes the wider
// lanes where they are usable; tests call each form directly (asked for AVX2 where it
// is not usable, WarpLobesWith takes SSE2).
enum class WarpLanes { Sse2, Avx2 };
bool WarpLanesUsable(WarpLanes lanes);
void WarpLobesWith(WarpLanes lanes, int32_t startX, int32_t spherical, const LobeGeometry& geometry,
                   const uint8_t* source, uint8_t* target);

// Band pixels: columns [ColumnFirst, ColumnEnd) of rows [RowFirst, RowEnd).
struct BandArea {
  int32_t ColumnFirst;
  int32_t ColumnEnd;
  int32_t RowFirst;
  int32_t RowEnd;
};

// The target band pixels WarpLobes may write for this set (it writes none outside them):
// empty when the warp is off or has no destination in the band.
BandArea WarpTargetArea(int32_t startX, int32_t spherical, const LobeGeometry& geometry);

// Halves the luma of the rectangle and once more of the lobes, in the frame itself.
void ShadeRangeCheck(int32_t startX, int32_t startY, int32_t width, int32_t height,
                     const LobeGeometry& geometry, PixelYC* image, int32_t frameWidth,
                     int32_t frameHeight, int32_t stride);

void RenderFrame(FilterTable* table, FrameProcInfo* frame);
int32_t TV_CDECL FilterProc(FilterTable* table, FrameProcInfo* frame);
