// The frei0r parameters and ffmpeg's filter text; see Params.h.
#include "frei0r/Params.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace frei0r_plugin {

using host::TrackOptions;

namespace {

// The shortest text that reads back as `value`, or the nearest with `precision` digits.
std::string ShortestDouble(double value) {
  char text[64];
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
  if (std::isnan(x)) return 0.0;
  return x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x);
}

int32_t TrackFromUnit(double x, int32_t minimum, int32_t maximum) {
  const double span = static_cast<double>(maximum) - static_cast<double>(minimum);
  return static_cast<int32_t>(static_cast<double>(minimum) + std::round(ClampUnit(x) * span));
}

bool SwitchFromUnit(double x) { return ClampUnit(x) >= 0.5; }

double UnitForTrack(int32_t value, int32_t minimum, int32_t maximum) {
  if (maximum <= minimum) return 0.0;
  return (static_cast<double>(value) - minimum) / (static_cast<double>(maximum) - minimum);
}

std::string UnitTextForTrack(int32_t value, int32_t minimum, int32_t maximum) {
  if (value <= minimum || maximum <= minimum) return "0";
  if (value >= maximum) return "1";
  const double x = UnitForTrack(value, minimum, maximum);
  for (int precision = 1; precision < 17; ++precision) {
    const std::string text = ShortestDouble(x, precision);
    if (TrackFromUnit(std::strtod(text.c_str(), nullptr), minimum, maximum) == value) return text;
  }
  return ShortestDouble(x, 17);
}

int32_t FrameAtTime(double time, double frameRateUnit) {
  const double frame = std::round(time * (FrameRateScale * ClampUnit(frameRateUnit)));
  if (std::isnan(frame)) return 0;
  constexpr double lowest = std::numeric_limits<int32_t>::min();
  constexpr double highest = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(frame < lowest ? lowest : (frame > highest ? highest : frame));
}

std::string FfmpegFrei0rParams(const FilterTable& table, const Frei0rSettings& s) {
  std::string params;
  for (int i = 0; i < TrackCount; ++i) {
    if (s.Track[i] < table.TrackMinima[i] || s.Track[i] > table.TrackMaxima[i]) {
      throw std::invalid_argument(std::string(TrackOptions[i]) + " " + std::to_string(s.Track[i]) +
                                  " is outside " + std::to_string(table.TrackMinima[i]) + " to " +
                                  std::to_string(table.TrackMaxima[i]));
    }
    params += UnitTextForTrack(s.Track[i], table.TrackMinima[i], table.TrackMaxima[i]) + "|";
  }
  params += s.RangeCheck ? "y|" : "n|";
  params += s.Spherical ? "y" : "n";
  if (s.Sequence.empty()) return params;
  // ffmpeg passes the time in milliseconds.
  const double unit = s.Fps / (1000.0 * FrameRateScale);
  if (!(s.Fps > 0.0) || unit > 1.0) {
    throw std::invalid_argument("the frame rate must lie above 0 and at most 1000000");
  }
  params.push_back('|');
  params.append(EscapeFor(EscapeFor(EscapeFor(s.Sequence, "|"), ":"), "[],;"));
  params.push_back('|');
  params.append(ShortestDouble(unit));
  return params;
}

bool ParseFrameRate(const std::string& text, double& fps) {
  struct Named {
    const char* Text;
    double Numerator;
  };
  static constexpr Named ntsc[] = {{"23.976", 24000.0}, {"29.97", 30000.0}, {"59.94", 60000.0}};
  for (const Named& n : ntsc) {
    if (text == n.Text) {
      fps = n.Numerator / 1001.0;
      return true;
    }
  }
  // One number, every character of it.
  auto number = [](const std::string& part, double& value) {
    if (part.empty() || part.find_first_not_of("0123456789.") != std::string::npos) return false;
    const auto result = std::from_chars(part.data(), part.data() + part.size(), value);
    return result.ec == std::errc() && result.ptr == part.data() + part.size();
  };
  const size_t slash = text.find('/');
  double numerator = 0.0;
  double denominator = 1.0;
  if (!number(text.substr(0, slash), numerator)) return false;
  if (slash != std::string::npos && !number(text.substr(slash + 1), denominator)) return false;
  if (!(denominator > 0.0)) return false;
  const double rate = numerator / denominator;
  if (!(rate > 0.0) || rate > 1e6) return false;
  fps = rate;
  return true;
}

std::string FfmpegFrei0rFilter(const FilterTable& table, const Frei0rSettings& settings,
                               int32_t width, int32_t height) {
  const std::string plugin =
      "frei0r=filter_name=tolvane:filter_params=" + FfmpegFrei0rParams(table, settings);
  if (width % 16 == 0) return plugin;
  return "pad=ceil(iw/16)*16:ih," + plugin + ",crop=" + std::to_string(width) + ":" +
         std::to_string(height) + ":0:0";
}

}  // namespace frei0r_plugin
