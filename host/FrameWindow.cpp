// The frame window of the native hosts; see FrameWindow.h.
#include "host/FrameWindow.h"

#include <algorithm>
#include <utility>

namespace host {

TrackRange NativeTrackRange(const FilterTable& table, int index, int32_t width, int32_t height) {
  const int32_t w = width > 0 ? width : LargestFrameWidth;
  const int32_t h = height > 0 ? height : LargestFrameHeight;
  TrackRange range{table.TrackMinima[index], table.TrackMaxima[index]};
  switch (index) {
    case TrackStartX:
      range.Maximum = std::max(range.Maximum, w - 1);
      break;
    case TrackStartY:
      range.Maximum = std::max(range.Maximum, h - 1);
      break;
    case TrackWidth:
      range.Maximum = std::max(range.Maximum, BandColumnsHeld);
      break;
    case TrackHeight:
      range.Maximum = std::max(range.Maximum, BandRowsHeld);
      break;
    default:
      break;
  }
  return range;
}

void OfferNativeRanges(Controls& controls, const FilterTable& table, int32_t width,
                       int32_t height) {
  for (int i = 0; i < TrackCount; ++i) {
    const TrackRange range = NativeTrackRange(table, i, width, height);
    controls.Offer(i, {range.Minimum, range.Maximum});
  }
}

FrameValues ValuesAt(const int32_t (&track)[TrackCount], int32_t spherical, bool follow,
                     const std::vector<SequenceRecord>& steps, int32_t number) {
  FrameValues v{};
  std::copy(track, track + TrackCount, v.Track);
  v.Spherical = spherical;
  if (!follow) return v;
  for (const SequenceRecord& s : steps) {
    if (s.Frame > number) continue;
    v = {{s.StartX, s.StartY, s.Width, s.Height, s.ApexX, s.ApexY}, s.Spherical};
  }
  return v;
}

FrameWindow WindowFor(int32_t startX, int32_t width, int32_t frameWidth) {
  const int64_t farEdge = int64_t{startX} + width;
  // Inside the band as it is, beyond the frame, or wider than the band: as the module
  // is; the last draws what the band holds, the second nothing.
  if (farEdge <= BandColumnsHeld || startX >= frameWidth || width > BandColumnsHeld || startX < 0) {
    return {0, frameWidth};
  }
  // The rectangle's far edge at the band's last column: the window then reaches the
  // frame's right edge whenever the rectangle does, and starts at or before the rectangle.
  const auto left = static_cast<int32_t>(farEdge - BandColumnsHeld);
  return {left, frameWidth - left};
}

FrameWindow WarpWindowFor(const FrameValues& values, int32_t frameWidth) {
  const FrameWindow whole{0, frameWidth};
  const int64_t startX = values.Track[TrackStartX];
  const int64_t width = values.Track[TrackWidth];
  if (startX < 0 || startX >= frameWidth || width < 1 || width > BandColumnsHeld) return whole;
  // The lobes' centres and horizontal semi-axes, rectangle-relative, as the module works
  // them out (in 64 bits, where every loaded value fits).
  const int64_t shift = width * values.Track[TrackApexX] / 400;
  const int64_t leftCentre = width / 4 + shift;
  const int64_t rightCentre = 3 * width / 4 + shift;
  const int64_t radiusLeft = std::max<int64_t>(leftCentre, 0);
  const int64_t radiusRight = std::max<int64_t>(width / 2 - leftCentre, 0);
  // Sources and destinations: a sixteenth of a semi-axis to spare for the rounding of the
  // module's trigonometry, and a column on each side for its truncation.
  const int64_t first =
      std::min<int64_t>(std::min(leftCentre, rightCentre) - radiusLeft - radiusLeft / 16 - 2, 0);
  const int64_t last = std::max<int64_t>(
      std::max(leftCentre, rightCentre) + radiusRight + radiusRight / 16 + 2, width - 1);
  if (startX + last >= BandColumnsHeld) return whole;
  const int64_t left = std::max<int64_t>(startX + first, 0);
  const int64_t right = std::min<int64_t>(startX + last + 1, frameWidth);
  if (left == 0 && right == frameWidth) return whole;
  return {static_cast<int32_t>(left), static_cast<int32_t>(right - left)};
}

FrameArea ShadedArea(const FrameValues& values, int32_t width, int32_t height) {
  // The span [start, start + length) within [0, size), empty where they do not meet.
  auto within = [](int64_t start, int64_t length, int32_t size) {
    const int64_t limit = std::max(size, 0);
    const int64_t first = std::clamp<int64_t>(start, 0, limit);
    const int64_t end = std::clamp<int64_t>(start + length, first, limit);
    return std::pair<int32_t, int32_t>{static_cast<int32_t>(first), static_cast<int32_t>(end)};
  };
  const auto rows = within(values.Track[TrackStartY], values.Track[TrackHeight], height);
  const auto columns = within(values.Track[TrackStartX], values.Track[TrackWidth], width);
  return {rows.first, rows.second, columns.first, columns.second};
}

std::string BeyondBand(const FrameValues& v) {
  if (v.Track[TrackHeight] > BandRowsHeld) {
    return "a rectangle " + std::to_string(v.Track[TrackHeight]) +
           " rows tall is warped in its top 256 rows only";
  }
  if (v.Track[TrackWidth] > BandColumnsHeld) {
    return "a rectangle " + std::to_string(v.Track[TrackWidth]) +
           " pixels wide is warped in the band's 2730 columns only";
  }
  return std::string();
}

}  // namespace host
