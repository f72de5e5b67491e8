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

// Zeroes the bytes of `written` that lie outside `kept`, the bytes [0, kept.Bytes) of
// the rows of `kept`.
void ClearOutside(uint8_t* band, const BandExtent& written, const BandExtent& kept) {
  for (int32_t r = written.RowFirst; r < written.RowEnd; ++r) {
    const bool inKept = r >= kept.RowFirst && r < kept.RowEnd;
    const int32_t first = inKept ? kept.Bytes : 0;
    if (first >= written.Bytes) continue;
    std::memset(band + r * BandRowBytes + first, 0, static_cast<size_t>(written.Bytes - first));
  }
}

// The smallest extent that holds both.
BandExtent Union(const BandExtent& a, const BandExtent& b) {
  if (a.RowFirst >= a.RowEnd || a.Bytes <= 0) return b;
  if (b.RowFirst >= b.RowEnd || b.Bytes <= 0) return a;
  return {a.RowFirst < b.RowFirst ? a.RowFirst : b.RowFirst,
          a.RowEnd > b.RowEnd ? a.RowEnd : b.RowEnd, a.Bytes > b.Bytes ? a.Bytes : b.Bytes};
}

// Converts the rows under the rectangle to PixelBGR, warps them, and converts back.
// The bands go through the same bytes as if every frame cleared the whole source band
// before its first conversion and copied the whole of it to the target band after its
// last one; but only bytes that earlier frames wrote are cleared (the extents of the
// bands), and only the converted rows, as far as they were converted, are copied: the
// rest of the source band is zero, and so is the target band there once cleared.
void RoundTrip(const HostServices* services, const EffectParams& params,
               const LobeGeometry& geometry, const FrameProcInfo* frame) {
  const RowRange rows = BandRowsInFrame(params.StartY, params.Height, frame->Height);
  const int32_t count = frame->Width < BandPixels ? frame->Width : BandPixels;
  const bool convert = count >= 0;
  const ptrdiff_t stride = frame->Stride;
  const BandExtent converted = count > 0 && rows.First < rows.End
                                   ? BandExtent{rows.First, rows.End, count * 3}
                                   : EmptyExtent;
  ClearOutside(SourceBand, SourceWritten, EmptyExtent);
  SourceWritten = converted;
  for (int32_t r = rows.First; convert && r < rows.End; ++r) {
    const ptrdiff_t y = ptrdiff_t{params.StartY} + r;
    services->YcToRgb(reinterpret_cast<PixelBGR*>(SourceBand + r * BandRowBytes),
                      frame->Image + y * stride, count);
  }
  // The target band keeps what the last frame left until the copy.
  ClearOutside(TargetBand, TargetWritten, converted);
  for (int32_t r = converted.RowFirst; r < converted.RowEnd; ++r) {
    std::memcpy(TargetBand + r * BandRowBytes, SourceBand + r * BandRowBytes,
                static_cast<size_t>(converted.Bytes));
  }
  const BandArea warped = WarpTargetArea(params.StartX, params.Spherical, geometry);
  TargetWritten =
      Union(converted, warped.ColumnFirst < warped.ColumnEnd
                           ? BandExtent{warped.RowFirst, warped.RowEnd, warped.ColumnEnd * 3}
                           : EmptyExtent);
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
