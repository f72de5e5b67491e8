// The frei0r parameters and ffmpeg's filter text; see Params.h.
#include "frei0r/Params.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "host/FrameWindow.h"

namespace frei0r_plugin {

using host::TrackOptions;

namespace {

// The shortest text that reads back as `value`, or the nearest with `precision` digits.
std::string ShortestDouble(double value) {
  char text[64];
  // No error check is needed: the shortest form of a double has at most 24 characters. Nothing
  // ends the text with a null, so result.ptr marks its end.
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

std::string ShortestDouble(double value, int precision) {
  char text[64];
  const auto result =
      std::to_chars(text, text + sizeof text, value, std::chars_format::general, precision);
  return std::string(text, result.ptr);
}

// ffmpeg unescapes a frei0r parameter three times: as the graph is split into filters
// (where '[', ']', ',' and ';' end one), as a filter's arguments are split into options
// (where ':' ends one) and as filter_params is split into parameters (at '|'). A
// backslash keeps the next character at each level, so each level escapes its own
// specials, the backslash, the quote and blanks (stripped at the ends).
std::string EscapeFor(const std::string& text, const char* specials) {
  std::string out;
  for (const char c : text) {
    // Each pass also escapes the backslashes of the pass before, so they multiply: a '|' in a file
    // name becomes \| after the first pass, \\| after the second and \\\\| after the third.
    if (c == '\\' || c == '\'' || c == ' ' || c == '\t' || c == '\n' || c == '\r' ||
        std::strchr(specials, c) != nullptr) {
      out.push_back('\\');
    }
    out.push_back(c);
  }
  return out;
}

}  // namespace

double ClampUnit(double x) {
  // Both comparisons below are false for a NaN, which would then reach the integer casts of the
  // callers.
  if (std::isnan(x)) return 0.0;
  return x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x);
}

int32_t TrackFromUnit(double x, int32_t minimum, int32_t maximum) {
  // Taken in double, since the difference of two int32 values can overflow int32.
  const double span = static_cast<double>(maximum) - static_cast<double>(minimum);
  // The offset is rounded, not the sum, so halves go up even below zero: x = 0.5 over -5 to 0
  // gives -5 + 3 = -2.
  return static_cast<int32_t>(static_cast<double>(minimum) + std::round(ClampUnit(x) * span));
}

bool SwitchFromUnit(double x) { return ClampUnit(x) >= 0.5; }

double UnitForTrack(int32_t value, int32_t minimum, int32_t maximum) {
  if (maximum <= minimum) return 0.0;
  return (static_cast<double>(value) - minimum) / (static_cast<double>(maximum) - minimum);
}

int32_t NativeTrackFromUnit(const FilterTable& table, int index, double x, int32_t width,
                            int32_t height) {
  const host::TrackRange range = host::NativeTrackRange(table, index, width, height);
  if (std::isnan(x) || x <= 0.0) return range.Minimum;
  // The span is the table's, not the frame's, which keeps the step size the same on every frame:
  // with a table range of 0 to 1280, x = 1.5 gives 1920 where the native range reaches that far.
  const double span =
      static_cast<double>(table.TrackMaxima[index]) - static_cast<double>(table.TrackMinima[index]);
  const double value = static_cast<double>(range.Minimum) + std::round(x * span);
  // Written as a negation so that an infinite or NaN result also ends here and never reaches the
  // cast.
  if (!(value < static_cast<double>(range.Maximum))) return range.Maximum;
  return static_cast<int32_t>(value);
}

std::string NativeUnitTextForTrack(const FilterTable& table, int index, int32_t value) {
  const int32_t minimum = table.TrackMinima[index];
  const int32_t maximum = table.TrackMaxima[index];
  if (value <= maximum) return UnitTextForTrack(value, minimum, maximum);
  const double x = UnitForTrack(value, minimum, maximum);
  // TrackFromUnit clamps at 1 and could never confirm a value past the module's maximum, so this
  // loop repeats the arithmetic of NativeTrackFromUnit without its upper limit.
  for (int precision = 1; precision < 17; ++precision) {
    const std::string text = ShortestDouble(x, precision);
    const double back = std::strtod(text.c_str(), nullptr);
    if (static_cast<double>(minimum) +
            std::round(back * (static_cast<double>(maximum) - minimum)) ==
        value) {
      return text;
    }
  }
  // Seventeen significant digits give back any double exactly.
  return ShortestDouble(x, 17);
}

bool IsFrameTime(double time, double frameRateUnit) {
  if (!std::isfinite(time) || time < 0.0) return false;
  // The product is compared in double, before any cast. A rate of 0 accepts every finite time from
  // 0 on, as each then means frame 0.
  return time * (FrameRateScale * ClampUnit(frameRateUnit)) <=
         static_cast<double>(std::numeric_limits<int32_t>::max());
}

std::string UnitTextForTrack(int32_t value, int32_t minimum, int32_t maximum) {
  if (value <= minimum || maximum <= minimum) return "0";
  if (value >= maximum) return "1";
  const double x = UnitForTrack(value, minimum, maximum);
  // Tries one more digit each time until the text reads back as the same step. For 340 in 0 to
  // 1280, x is 0.265625: "0.3" gives 384, "0.27" gives 346 and "0.266" gives 340, so three digits
  // do.
  for (int precision = 1; precision < 17; ++precision) {
    const std::string text = ShortestDouble(x, precision);
    if (TrackFromUnit(std::strtod(text.c_str(), nullptr), minimum, maximum) == value) return text;
  }
  return ShortestDouble(x, 17);
}

int32_t FrameAtTime(double time, double frameRateUnit) {
  const double frame = std::round(time * (FrameRateScale * ClampUnit(frameRateUnit)));
  // Comes from a NaN time, or from an infinite one multiplied by a rate of 0.
  if (std::isnan(frame)) return 0;
  constexpr double lowest = std::numeric_limits<int32_t>::min();
  constexpr double highest = std::numeric_limits<int32_t>::max();
  // Clamped while still a double, because casting a value outside int32 is undefined.
  return static_cast<int32_t>(frame < lowest ? lowest : (frame > highest ? highest : frame));
}

std::string FfmpegFrei0rParams(const FilterTable& table, const Frei0rSettings& s) {
  return FfmpegFrei0rParams(table, s, 0, 0);
}

std::string FfmpegFrei0rParams(const FilterTable& table, const Frei0rSettings& s, int32_t width,
                               int32_t height) {
  std::string params;
  for (int i = 0; i < TrackCount; ++i) {
    const host::TrackRange range = host::NativeTrackRange(table, i, width, height);
    // Checked before the text is made, since UnitTextForTrack would quietly turn a value below the
    // minimum into "0".
    if (s.Track[i] < range.Minimum || s.Track[i] > range.Maximum) {
      throw std::invalid_argument(std::string(TrackOptions[i]) + " " + std::to_string(s.Track[i]) +
                                  " is outside " + std::to_string(range.Minimum) + " to " +
                                  std::to_string(range.Maximum));
    }
    // The values carry no names, so their order must stay that of Frei0rParam.
    params += NativeUnitTextForTrack(table, i, s.Track[i]) + "|";
  }
  params += s.RangeCheck ? "y|" : "n|";
  params += s.Spherical ? "y" : "n";
  // The parameters left out keep what SetDefaults gave them in the plug-in.
  if (s.Sequence.empty()) return params;
  // ffmpeg passes the time in milliseconds.
  const double unit = s.Fps / (1000.0 * FrameRateScale);
  // A unit above 1 would be clamped by the plug-in and give another frame rate. The negated test
  // refuses a NaN as well. At 25 fps the unit is 0.000025.
  if (!(s.Fps > 0.0) || unit > 1.0) {
    throw std::invalid_argument("the frame rate must lie above 0 and at most 1000000");
  }
  params.push_back('|');
  // The innermost call serves the split ffmpeg makes last, at '|', and the outermost the one it
  // makes first; another order would not unescape to the same path.
  params.append(EscapeFor(EscapeFor(EscapeFor(s.Sequence, "|"), ":"), "[],;"));
  params.push_back('|');
  // Written to read back exactly, as an error in the rate grows with the frame number. Its
  // characters need no escaping.
  params.append(ShortestDouble(unit));
  return params;
}

bool ParseFrameRate(const std::string& text, double& fps) {
  struct Named {
    const char* Text;
    double Numerator;
  };
  // Matched as exact text before the number is parsed; "23.9760" is read as a plain decimal
  // instead.
  static constexpr Named ntsc[] = {{"23.976", 24000.0}, {"29.97", 30000.0}, {"59.94", 60000.0}};
  for (const Named& n : ntsc) {
    if (text == n.Text) {
      fps = n.Numerator / 1001.0;
      return true;
    }
  }
  // One number, every character of it.
  auto number = [](const std::string& part, double& value) {
    // The character test keeps out signs, exponents, "inf" and "nan", some of which from_chars
    // would take; the end test below refuses "1.2.3".
    if (part.empty() || part.find_first_not_of("0123456789.") != std::string::npos) return false;
    const auto result = std::from_chars(part.data(), part.data() + part.size(), value);
    return result.ec == std::errc() && result.ptr == part.data() + part.size();
  };
  const size_t slash = text.find('/');
  double numerator = 0.0;
  double denominator = 1.0;
  // Without a slash, substr takes the whole text and the denominator stays 1.
  if (!number(text.substr(0, slash), numerator)) return false;
  if (slash != std::string::npos && !number(text.substr(slash + 1), denominator)) return false;
  if (!(denominator > 0.0)) return false;
  const double rate = numerator / denominator;
  // An overflowing quotient is refused here too, and fps is written only on success.
  if (!(rate > 0.0) || rate > 1e6) return false;
  fps = rate;
  return true;
}

std::string FfmpegFrei0rFilter(const FilterTable& table, const Frei0rSettings& settings,
                               int32_t width, int32_t height) {
  // ffmpeg 5.1 passes a frame time only for frames a multiple of 64 pixels wide; else a
  // time that is no time, so a sequence, which needs one, gets the frame padded to 64.
  const int32_t multiple = settings.Sequence.empty() ? 16 : 64;
  // Rounds up: a width of 1000 becomes 1008 for 16 and 1024 for 64.
  const int32_t padded = (width + multiple - 1) / multiple * multiple;
  // The plug-in sees the padded frame and takes its trackbar ranges from that width, so the values
  // are checked against it rather than the original width.
  const std::string plugin = "frei0r=filter_name=tolvane:filter_params=" +
                             FfmpegFrei0rParams(table, settings, padded, height);
  if (width % multiple == 0) return plugin;
  const std::string m = std::to_string(multiple);
  return "pad=ceil(iw/" + m + ")*" + m + ":ih," + plugin + ",crop=" + std::to_string(width) + ":" +
         std::to_string(height) + ":0:0";
}

}  // namespace frei0r_plugin
