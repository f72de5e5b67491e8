// The frei0r plug-in's parameters: how a frei0r parameter value becomes a control's
// value, the frame rate that turns a host's time into a frame number, and the ffmpeg
// filter text that sets them. Their names are the controls' options (host/Controls.h).
//
// frei0r parameters are doubles in [0, 1]. A trackbar takes
//   value = minimum + round(x × (maximum − minimum)),
// rounded to nearest (halves away from zero), so 0 gives the minimum, 1 the maximum
// and values between steps the nearest step; a checkbox is ticked from 0.5 on. Values
// outside [0, 1] are clamped first, and a NaN counts as 0. The plug-in's trackbars go
// further on frames beyond 1280 x 720 (NativeTrackFromUnit): the same steps, on past 1 up
// to the native range of the frame (host/FrameWindow.h), so that every value in [0, 1]
// gives what it gave and the Windows editors' descriptions stay true.
//
// The plug-in's "frame-rate" parameter x turns the time a frei0r host passes into the
// frame number the key-in sequence is looked up by:
//   frame = round(time × 1000 × x),
// rounded to nearest and clamped to the int32 range. Hosts that pass seconds, as the
// frei0r interface asks (MLT, GStreamer), take x = fps / 1000 (0.025 for 25 fps);
// ffmpeg passes milliseconds, so there x = fps / 1000000.
#pragma once

#include <cstdint>
#include <string>

#include "host/Controls.h"
#include "plugin/host_abi/HostAbi.h"

namespace frei0r_plugin {

// The frei0r plug-in's own parameter beyond the controls.
inline constexpr const char* FrameRateOption = "frame-rate";

// The frei0r plug-in's parameters, in its order.
enum Frei0rParam : int {
  Frei0rStartX,
  Frei0rStartY,
  Frei0rWidth,
  Frei0rHeight,
  Frei0rApexX,
  Frei0rApexY,
  Frei0rRangeCheck,
  Frei0rSpherical,
  Frei0rSequence,
  Frei0rFrameRate,
};
inline constexpr int Frei0rParamCount = 10;

// The frame-rate value frei0r hosts that pass seconds read as 25 frames a second.
inline constexpr double DefaultFrameRateUnit = 0.025;
inline constexpr double FrameRateScale = 1000.0;

// x clamped to [0, 1]; a NaN gives 0.
double ClampUnit(double x);
int32_t TrackFromUnit(double x, int32_t minimum, int32_t maximum);
// The unit value of trackbar value `value`: (value − minimum) / (maximum − minimum), 0 for
// an empty range; TrackFromUnit gives `value` back from it.
double UnitForTrack(int32_t value, int32_t minimum, int32_t maximum);
bool SwitchFromUnit(double x);
// The shortest decimal x for which TrackFromUnit gives `value` (within the range).
std::string UnitTextForTrack(int32_t value, int32_t minimum, int32_t maximum);
int32_t FrameAtTime(double time, double frameRateUnit);
// Whether a frei0r host's time can be a frame's: finite, not negative, and a frame
// number within int32 (ffmpeg 5.1 passes about -3.8e20 where it has no time to give).
bool IsFrameTime(double time, double frameRateUnit);

// The value of trackbar `index` for frei0r value x on a frame of width x height:
// minimum + round(x × (maximum − minimum)) with the module's range, x below 0 (or a NaN)
// counting as 0, then held within the trackbar's native range on that frame.
int32_t NativeTrackFromUnit(const FilterTable& table, int index, double x, int32_t width,
                            int32_t height);
// The shortest decimal x for which NativeTrackFromUnit gives `value`.
std::string NativeUnitTextForTrack(const FilterTable& table, int index, int32_t value);

// The value of ffmpeg's filter_params option that sets the plug-in's parameters to
// these settings: the six trackbars, the two checkboxes and, when `sequence` is not
// empty, the sequence file and the frame rate of a clip of `fps` frames a second.
// Escaped for ffmpeg's filter graph, so it can stand after "filter_params=" as it is.
// Throws std::invalid_argument for a value outside its range.
struct Frei0rSettings {
  int32_t Track[TrackCount] = {};
  bool RangeCheck = true;
  bool Spherical = true;
  std::string Sequence;
  double Fps = 25.0;
};
// Without a frame size, the ranges of the largest frame apply.
std::string FfmpegFrei0rParams(const FilterTable& table, const Frei0rSettings& settings);
std::string FfmpegFrei0rParams(const FilterTable& table, const Frei0rSettings& settings,
                               int32_t width, int32_t height);

// The frame rate a user writes: a number (25, 12.5), a ratio of two numbers (30000/1001),
// or one of the NTSC rates by their usual names, 23.976, 29.97 and 59.94, which stand for
// 24000/1001, 30000/1001 and 60000/1001. False for anything else, and for rates not above
// 0 or above 1000000 frames a second.
bool ParseFrameRate(const std::string& text, double& fps);

// The whole ffmpeg filter (the value of -vf) for frames of width x height: the plug-in
// with FfmpegFrei0rParams' value. ffmpeg hands a frei0r plug-in RGBA rows padded to 64
// bytes but passes no row length, so a width that is not a multiple of 16 would reach the
// plug-in sheared: such frames are padded on the right to the next multiple of 16 first
// (black, which is what the filter reads right of a frame anyway) and cropped back after.
// With a sequence the multiple is 64: only there does ffmpeg pass the frame's time.
std::string FfmpegFrei0rFilter(const FilterTable& table, const Frei0rSettings& settings,
                               int32_t width, int32_t height);

}  // namespace frei0r_plugin
