// The rectangle anywhere on a frame of any size, in the native hosts.
//
// The module converts, warps and converts back at most 256 rows under the rectangle and
// the first 2730 columns of the frame it is handed (its bands), and the Windows editor's
// trackbars keep the rectangle within 1280 x 720. A native host gives the trackbars the
// ranges of the frame at hand (NativeTrackRange) and, when the rectangle reaches beyond
// the band's columns, hands the module a window of the frame instead: the frame's rows
// from column Left to its right edge, with the rectangle moved by Left. The warp reads
// and writes only inside the rectangle (every source lies between a destination and its
// lobe's centre), so with the whole rectangle inside the window's first 2730 columns, and
// the window's own edges the frame's where the rectangle meets them, the module draws
// what a band as wide as the frame would. A rectangle that fits the band as it is goes to
// the module untouched, so every value the Windows editor can give draws as before.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/Controls.h"
#include "plugin/WorkingMemory.h"
#include "plugin/host_abi/HostAbi.h"

namespace host {

// The largest frame a native host takes.
inline constexpr int32_t LargestFrameWidth = 8192;
inline constexpr int32_t LargestFrameHeight = 4320;
// What the module's bands hold: rows under the rectangle, columns of a window.
inline constexpr int32_t BandRowsHeld = 256;
inline constexpr int32_t BandColumnsHeld = 2730;

struct TrackRange {
  int32_t Minimum;
  int32_t Maximum;
};

// The range of trackbar `index` on a frame of width x height: the module's own range,
// widened to the frame: 始点X to its last column, 始点Y to its last row (never below the
// module's maxima), 横幅 to the band's 2730 columns and 高さ to its 256 rows. Frames of
// 0 x 0 (not known yet) give the widest range, that of the largest frame.
TrackRange NativeTrackRange(const FilterTable& table, int index, int32_t width, int32_t height);
// Has `controls` offer every trackbar's native range on frames of width x height.
void OfferNativeRanges(Controls& controls, const FilterTable& table, int32_t width = 0,
                       int32_t height = 0);

// The values that drive one frame: the six trackbars and 球面.
struct FrameValues {
  int32_t Track[TrackCount];
  int32_t Spherical;
};

// The values the module takes for frame `number`: with the sequence followed, the last
// step in table order at or before it, otherwise (or before the first step) the live ones.
FrameValues ValuesAt(const int32_t (&track)[TrackCount], int32_t spherical, bool follow,
                     const std::vector<SequenceRecord>& steps, int32_t number);

// The columns of the frame handed to the module: from Left to the frame's right edge.
// Left is 0 (the whole frame, as it is) unless the rectangle reaches beyond the band.
struct FrameWindow {
  int32_t Left;
  int32_t Width;
};
FrameWindow WindowFor(int32_t startX, int32_t width, int32_t frameWidth);

// A window that draws in the warp view what the whole frame does, for a host that pays
// for every column the module converts: the columns the lobes write and those their
// sources can come from. A destination copies the source at its rim point's offset from
// the lobe's centre times one plus the sine of an angle from 3/2 pi to 2 pi (the
// destination's distance from the centre over the rim's, at most 1 inside the lobe):
// so no source lies further from a centre than the semi-axis on its side. With those
// columns and the rectangle's inside the window, the window inside the band's columns,
// and its edges the frame's wherever a source reaches past them, the module reads, clips
// and writes as on the whole frame. The whole frame ({0, frameWidth}) where that cannot
// be shown: a rectangle left of the frame, wider than the band or reaching past its
// columns with those sources, or a window no narrower than the frame.
FrameWindow WarpWindowFor(const FrameValues& values, int32_t frameWidth);

// The part of a frame width x height the range-check view reads and shades for these
// values: the rectangle's rows and columns that lie in the frame (its lobes lie inside
// them). Nothing else of the frame is read or changed there, whether the frame is handed
// to the module as it is or through a window (WindowFor).
struct FrameArea {
  int32_t FirstRow;
  int32_t EndRow;
  int32_t FirstColumn;
  int32_t EndColumn;
};
FrameArea ShadedArea(const FrameValues& values, int32_t width, int32_t height);

// One line for values the module cannot draw whole on this frame (a rectangle taller than
// the band's 256 rows, wider than its 2730 columns), or empty.
std::string BeyondBand(const FrameValues& values);

}  // namespace host
