// The MLT filter "tolvane" as the editors see it: its properties, and how a frame's
// values of them become the module's trackbars and checkboxes.
//
//   rect         animated rectangle "x y w h" in frame pixels (or with '%', fractions of
//                the profile's size): the first four trackbars
//   apex-x       animated, percent: the fifth trackbar
//   apex-y       animated, percent: the sixth trackbar
//   range-check  0 or 1
//   spherical    0 or 1
//   sequence     a sequence CSV file; frames are looked up by the filter's own position
//
// Each value is rounded to the nearest integer (halves away from zero) and held within
// its trackbar's range, so a rectangle dragged off the picture still gives the module
// values it accepts.
#pragma once

#include <cstdint>
#include <string>

#include "plugin/host_abi/HostAbi.h"

namespace tolvane_mlt {

inline constexpr const char* ServiceName = "tolvane";
inline constexpr const char* RectProperty = "rect";

// The rectangle's text at the module's defaults, "0 0 200 120".
std::string DefaultRect(const FilterTable& table);

// The trackbar value of one interpolated property value.
int32_t TrackValue(double value, int32_t minimum, int32_t maximum);

}  // namespace tolvane_mlt
