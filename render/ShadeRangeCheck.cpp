// The range-check view: the rectangle at half its luma, the lobes at a quarter.
#include <cmath>

#include "render/Render.h"

namespace {

struct Span {
  int64_t First;
  int64_t Last;  // inclusive; empty when First > Last
};

Span Intersect(Span a, Span b) {
  return {a.First > b.First ? a.First : b.First, a.Last < b.Last ? a.Last : b.Last};
}

void HalveRun(PixelYC* row, int64_t first, int64_t last) {
  for (int64_t x = first; x <= last; ++x) row[x].Y = static_cast<int16_t>(row[x].Y / 2);
}

// Halves the frame columns StartX + c for the rectangle columns c of a span.
void HalveSpan(PixelYC* row, int32_t startX, Span columns) {
  if (columns.First > columns.Last) return;
  HalveRun(row, startX + columns.First, startX + columns.Last);
}

}  // namespace

void ShadeRangeCheck(int32_t startX, int32_t startY, int32_t width, int32_t height,
                     const LobeGeometry& g, PixelYC* image, int32_t frameWidth, int32_t frameHeight,
                     int32_t stride) {
  // Rectangle columns c and rows r whose frame pixel lies in the frame.
  const Span frameColumns = {-int64_t{startX}, int64_t{frameWidth} - 1 - startX};
  const Span frameRows = {-int64_t{startY}, int64_t{frameHeight} - 1 - startY};
  auto frameRow = [&](int64_t r) { return image + (ptrdiff_t{startY} + r) * ptrdiff_t{stride}; };

  const Span rectColumns = Intersect({0, int64_t{width} - 1}, frameColumns);
  const Span rectRows = Intersect({0, int64_t{height} - 1}, frameRows);
  for (int64_t r = rectRows.First; r <= rectRows.Last; ++r) {
    HalveSpan(frameRow(r), startX, rectColumns);
  }

  const Span lobeColumns = Intersect({0, int64_t{g.ClipWidth} - 1}, frameColumns);
  const Span lobeRows = Intersect({0, int64_t{g.ClipHeight} - 1}, frameRows);
  for (int64_t r = lobeRows.First; r <= lobeRows.Last; ++r) {
    // r and CentreY fit in 32 bits, and so does each of their doubles; their difference
    // is a whole number below 2^33, exact in double. (Converting from 32 bits keeps the
    // i686 build on SSE2.)
    const bool upper = r < g.CentreY;
    const double rowValue = static_cast<double>(static_cast<int32_t>(r));
    const double centreValue = static_cast<double>(g.CentreY);
    const double dy = upper ? centreValue - rowValue : rowValue - centreValue;
    const double rv = upper ? g.RadiusUp : g.RadiusDown;
    const double v = dy / rv;
    if (!(v >= 0.0 && v <= 1.0)) continue;  // never for geometry that fits; a guard all the same
    const double k = std::sqrt(1.0 - v * v);
    // k lies in [0, 1] and each semi-axis is a 32-bit value, so their product fits.
    const int64_t hl = static_cast<int32_t>(k * g.RadiusLeft);
    const int64_t hr = static_cast<int32_t>(k * g.RadiusRight);
    const Span left = Intersect({g.LeftCentreX - hl, g.LeftCentreX + hr}, lobeColumns);
    const Span right = Intersect({g.RightCentreX - hl, g.RightCentreX + hr}, lobeColumns);
    PixelYC* row = frameRow(r);
    HalveSpan(row, startX, left);
    if (left.First > left.Last) {
      HalveSpan(row, startX, right);
      continue;
    }
    // The right span without the columns the left one has already halved.
    HalveSpan(row, startX, Intersect(right, {INT64_MIN, left.First - 1}));
    HalveSpan(row, startX, Intersect(right, {left.Last + 1, INT64_MAX}));
  }
}
