// The frame callback: gates, the parameters of the frame, its geometry, and the
// colour round trip through the bands.
#include <atomic>
#include <cstring>

#include "plugin/WorkingMemory.h"
#include "render/Render.h"

namespace {

std::atomic<int32_t> ProcBusy{0};

bool FitsInt32(int64_t value) { return value >= INT32_MIN && value <= INT32_MAX; }

}  // namespace

// Live values, replaced by the last record in table order whose frame is at or
// before the current one when the sequence is followed.
EffectParams ResolveEffectParams(const FilterTable* table, EditHandle edit) {
  const int32_t* track = table->TrackValues;
  EffectParams params = {track[TrackStartX],
                         track[TrackStartY],
                         track[TrackWidth],
                         track[TrackHeight],
                         track[TrackApexX],
                         track[TrackApexY],
                         table->CheckValues[CheckSpherical]};
  const int32_t currentFrame = table->Services->GetCurrentFrame(edit);
  if (table->CheckValues[CheckFollowSequence] != 0 && SequenceStorage != nullptr) {
    for (int32_t i = 0; i < RecordCount; ++i) {
      const SequenceRecord& record = SequenceStorage[i];
      if (record.Frame <= currentFrame) {
        params = {record.StartX, record.StartY, record.Width,    record.Height,
                  record.ApexX,  record.ApexY,  record.Spherical};
      }
    }
  }
  return params;
}

// Integer geometry in 32-bit terms; worked out in 64 bits so that a loaded set whose
// 32-bit arithmetic would overflow is recognised and left undrawn.
LobeGeometry ComputeLobeGeometry(const EffectParams& p, int32_t frameWidth, int32_t frameHeight) {
  const int64_t width = p.Width;
  const int64_t height = p.Height;
  const int64_t shiftX = width * p.ApexX;
  const int64_t tripleWidth = 3 * width;
  const int64_t shiftY = height * p.ApexY;
  const int64_t leftCentre = width / 4 + shiftX / 400;
  const int64_t rightCentre = tripleWidth / 4 + shiftX / 400;
  const int64_t centreY = height / 2 + shiftY / 200;
  const int64_t radiusRight = width / 2 - leftCentre;
  const int64_t radiusDown = height - centreY;
  const int64_t farX = p.StartX + width;
  const int64_t farY = p.StartY + height;
  const int64_t clipWidth = farX >= frameWidth ? int64_t{frameWidth} - p.StartX : width;
  const int64_t clipHeight = farY >= frameHeight ? int64_t{frameHeight} - p.StartY : height;

  LobeGeometry g{};
  g.Valid = FitsInt32(shiftX) && FitsInt32(tripleWidth) && FitsInt32(shiftY) &&
            FitsInt32(leftCentre) && FitsInt32(rightCentre) && FitsInt32(centreY) &&
            FitsInt32(radiusRight) && FitsInt32(radiusDown) && FitsInt32(farX) && FitsInt32(farY) &&
            FitsInt32(clipWidth) && FitsInt32(clipHeight);
  if (!g.Valid) return g;
  g.ClipWidth = static_cast<int32_t>(clipWidth);
  g.ClipHeight = static_cast<int32_t>(clipHeight);
  g.LeftCentreX = static_cast<int32_t>(leftCentre);
  g.RightCentreX = static_cast<int32_t>(rightCentre);
  g.CentreY = static_cast<int32_t>(centreY);
  // From the 32-bit values: on i686 a 64-bit conversion would go through the x87.
  g.RadiusLeft = g.LeftCentreX;
  g.RadiusRight = static_cast<int32_t>(radiusRight);
  g.RadiusUp = g.CentreY;
  g.RadiusDown = static_cast<int32_t>(radiusDown);
  return g;
}

namespace {

// The band rows r whose frame rows StartY + r lie in the frame and in the band.
struct RowRange {
  int32_t First;
  int32_t End;
};

RowRange BandRowsInFrame(int32_t startY, int32_t height, int32_t frameHeight) {
  int64_t first = startY < 0 ? -int64_t{startY} : 0;
  int64_t end = int64_t{frameHeight} - startY;
  if (end > height) end = height;
  if (end > BandRows) end = BandRows;
  if (first > end) first = end;
  return {static_cast<int32_t>(first), static_cast<int32_t>(end)};
}

// Clears the source band pixels the warp may read and no conversion writes this frame:
// band pixels the frame gives none for read black.
void ClearUnconverted(const BandArea& area, const RowRange& rows, int32_t count) {
  for (int32_t r = area.RowFirst; r < area.RowEnd; ++r) {
    const bool converted = count >= 0 && r >= rows.First && r < rows.End;
    const int32_t first = converted && count > area.ColumnFirst ? count : area.ColumnFirst;
    if (first >= area.ColumnEnd) continue;
    std::memset(SourceBand + r * BandRowBytes + first * 3, 0,
                static_cast<size_t>(area.ColumnEnd - first) * 3);
  }
}

// Converts the rows under the rectangle to PixelBGR, warps them, and converts back.
// Only what the frame uses is touched: the unconverted pixels the warp may read are
// cleared, and the converted rows, as far as they were converted, are copied to the
// target band, the only bytes the conversion back reads from it.
void RoundTrip(const HostServices* services, const EffectParams& params,
               const LobeGeometry& geometry, const FrameProcInfo* frame) {
  const RowRange rows = BandRowsInFrame(params.StartY, params.Height, frame->Height);
  const int32_t count = frame->Width < BandPixels ? frame->Width : BandPixels;
  const bool convert = count >= 0;
  const ptrdiff_t stride = frame->Stride;
  ClearUnconverted(WarpSourceArea(params.StartX, params.Spherical, geometry), rows, count);
  for (int32_t r = rows.First; convert && r < rows.End; ++r) {
    const ptrdiff_t y = ptrdiff_t{params.StartY} + r;
    services->YcToRgb(reinterpret_cast<PixelBGR*>(SourceBand + r * BandRowBytes),
                      frame->Image + y * stride, count);
  }
  for (int32_t r = rows.First; convert && r < rows.End; ++r) {
    std::memcpy(TargetBand + r * BandRowBytes, SourceBand + r * BandRowBytes,
                static_cast<size_t>(count) * 3);
  }
  WarpLobes(params.StartX, params.Spherical, geometry, SourceBand, TargetBand);
  for (int32_t r = rows.First; convert && r < rows.End; ++r) {
    const ptrdiff_t y = ptrdiff_t{params.StartY} + r;
    services->RgbToYc(frame->Image + y * stride,
                      reinterpret_cast<const PixelBGR*>(TargetBand + r * BandRowBytes), count);
  }
}

}  // namespace

void RenderFrame(FilterTable* table, FrameProcInfo* frame) {
  if (table == nullptr || frame == nullptr) return;
  const HostServices* services = table->Services;
  if (services == nullptr || table->TrackValues == nullptr || table->CheckValues == nullptr) {
    return;
  }
  EditHandle edit = frame->Edit;
  if (services->IsEditing(edit) == 0 && services->IsSaving(edit) == 0) return;
  if (SourceBand == nullptr) return;
  const int32_t width = frame->Width;
  const int32_t height = frame->Height;
  const EffectParams params = ResolveEffectParams(table, edit);
  if (!(params.StartX < width) || !(params.StartY < height)) return;
  const LobeGeometry geometry = ComputeLobeGeometry(params, width, height);
  if (!geometry.Valid || frame->Image == nullptr) return;
  if (table->CheckValues[CheckRangeCheck] != 0) {
    ShadeRangeCheck(params.StartX, params.StartY, params.Width, params.Height, geometry,
                    frame->Image, width, height, frame->Stride);
    return;
  }
  RoundTrip(services, params, geometry, frame);
}

int32_t TV_CDECL FilterProc(FilterTable* table, FrameProcInfo* frame) {
  if (table == nullptr) return 1;
  if (table->Services == nullptr) return 1;
  if (table->Services->ExtendedService != nullptr) {
    if (ProcBusy.exchange(1) != 0) return 1;
  } else {
    ProcBusy.store(1);
  }
  RenderFrame(table, frame);
  ProcBusy.store(0);
  return 1;
}
