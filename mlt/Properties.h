// The MLT filter "tolvane" as the editors see it: its properties, and how a frame's
// values of them become the module's trackbars and checkboxes.
//
//   rect         animated rectangle "x y w h" in frame pixels (or with '%', fractions of
//                the profile's size): the first four trackbars
//   apex-x       animated, percent: the fifth trackbar
//   apex-y       animated, percent: the sixth trackbar
//   range-check  0 or 1
//   spherical    0 or 1
//   follow-sequence  0 or 1 (also yes/no, true/false, on/off): follow the sequence;
//                unset, a named file is followed
//   analyse      0 or 1: track rect instead of rendering (`tolvane sequence track` as a
//                child process), the keyframes found written into results when the clip's
//                last frame has passed (Kdenlive's Analyse button); track-every: frames
//                between them; track-report: what was tracked, or why nothing was
//   results      an animated rectangle, Analyse's: while it holds a rectangle (not empty,
//                nor Kdenlive's "0" before Analyse has run) it stands for rect
//   sequence     a sequence CSV file, absolute or relative to the project's root; frames
//                are looked up by the filter's own position
//
// An empty rectangle is the module's default. The rectangle is in the profile's pixels
// and scaled to the frame the filter is handed (a preview at a reduced size).
// The rectangle's values lose their fractions (as Kdenlive shows them between keyframes),
// the apex values are rounded to the nearest integer (halves away from zero); each is held within
// its trackbar's range, so a rectangle dragged off the picture still gives the module
// values it accepts.
#pragma once

#include <cstdint>
#include <string>

#include "plugin/host_abi/HostAbi.h"

namespace tolvane_mlt {

inline constexpr const char* ServiceName = "tolvane";
inline constexpr const char* RectProperty = "rect";
inline constexpr const char* FollowProperty = "follow-sequence";
inline constexpr const char* AnalyseProperty = "analyse";
inline constexpr const char* TrackEveryProperty = "track-every";
inline constexpr const char* TrackReportProperty = "track-report";
// The keyframes Analyse found (the user's with the tracked ones); while set, the filter
// takes its rectangle from them rather than from rect.
inline constexpr const char* ResultsProperty = "results";
// What the filter last said of its sequence; not saved with the project.
inline constexpr const char* ProblemProperty = "_tolvane.problem";
// On a frame an analysing filter will track: the other Tolvane filters pass it unchanged.
inline constexpr const char* AnalysedFrame = "_tolvane.analysed";

// The rectangle's text at the module's defaults, "0 0 200 120".
std::string DefaultRect(const FilterTable& table);

// A text of the metadata as MLT's YAML writer can show it (`melt -query`). The writer
// quotes a value only for some characters inside it, never for a first character that
// starts something else in YAML: "*" an alias, "%" a directive, "&" an anchor, "!" a
// tag, and the rest below. Such a character is left off the front: the checkboxes'
// labels "*有効範囲確認…" and "*打込み…" show without the editor's leading mark.
inline std::string MetadataText(std::string text) {
  while (!text.empty() && std::string("*&!%@`|>?{}[],#-").find(text.front()) != std::string::npos) {
    text.erase(0, 1);
  }
  return text;
}

// The unit of the apex trackbars: "%" alone cannot stand in MLT's YAML (see above).
inline constexpr const char* PercentUnit = "percent";

// The trackbar value of one interpolated property value.
int32_t TrackValue(double value, int32_t minimum, int32_t maximum);

// A boolean property as MLT's own take it: a number (0 off, any other on), or yes/no,
// true/false, on/off in any case; `absent` for no value or an empty one.
bool Switch(const char* text, bool absent);

// The `root` attribute of an MLT document's <mlt> element (entities decoded), or "".
std::string XmlRootOf(const std::string& document);
// `path` taken from `root` when it is relative and there is a root.
std::string ResolvedPath(const std::string& path, const std::string& root);

}  // namespace tolvane_mlt
