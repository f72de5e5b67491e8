// The one description of the filter's controls that every host's parameters are made
// from: the options of every command, the frei0r parameters, the MLT metadata, `info`
// and the checks of the editors' descriptions. Labels, ranges and defaults come from
// the module's own table (GetFilterTable); what the module does not hold is said here
// once: each control's option name (also the frei0r and MLT parameter name), its unit
// and what it does.
//
// Each control carries the module's own range and the range a host offers. They are the
// same unless a host widens or narrows its own (for instance to the frame at hand).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plugin/host_abi/HostAbi.h"

namespace host {

inline constexpr const char* TrackOptions[TrackCount] = {"start-x", "start-y", "width",
                                                         "height",  "apex-x",  "apex-y"};
inline constexpr const char* TrackUnits[TrackCount] = {"px", "px", "px", "px", "%", "%"};
inline constexpr const char* TrackMeanings[TrackCount] = {
    "left edge of the effect rectangle, pixels",
    "top edge of the effect rectangle, rows",
    "rectangle width, pixels",
    "rectangle height, rows",
    "sideways shift of the lobe centres, percent",
    "vertical shift of the lobe centres, percent"};

inline constexpr const char* RangeCheckOption = "range-check";
inline constexpr const char* RangeCheckMeaning =
    "shade the rectangle and the lobes instead of warping";
inline constexpr const char* SphericalOption = "spherical";
inline constexpr const char* SphericalMeaning = "bulge the lobes";
inline constexpr const char* SequenceOption = "sequence";
inline constexpr const char* SequenceMeaning =
    "sequence CSV file; each frame takes the last step at or before its number";

// A control's label from one of the module's label tables, in UTF-8; a missing label is
// empty.
std::string ControlLabel(const char* const* labels, int index);
// The same without the blanks that pad it in the settings window, as
// an editor's panel shows it.
std::string ControlTitle(const char* const* labels, int index);

struct ControlRange {
  int32_t Minimum = 0;
  int32_t Maximum = 0;
  bool Holds(int64_t value) const { return value >= Minimum && value <= Maximum; }
};

enum class ControlKind { Trackbar, Checkbox };

struct Control {
  ControlKind Kind = ControlKind::Trackbar;
  int Index = 0;             // in the module's trackbar or checkbox table
  const char* Option = "";   // "start-x": the option (without "--") and parameter name
  const char* Unit = "";     // "px", "%", or empty for a checkbox
  const char* Meaning = "";  // what it does, for help texts and descriptions
  std::string Label;         // the module's label, UTF-8
  std::string Title;         // the label without its padding blanks
  ControlRange Module;       // the module's own range (0 to 1 for a checkbox)
  ControlRange Offered;      // the range this host offers; the module's unless changed
  int32_t Default = 0;       // the module's default (0 or 1 for a checkbox)
  bool IsTrackbar() const { return Kind == ControlKind::Trackbar; }
};

class Controls {
 public:
  // The six trackbars, then the checkboxes "range-check", "spherical" and "sequence"
  // (the module's "follow the sequence" box, ticked by giving a file), from `table`.
  explicit Controls(const FilterTable& table);

  const std::vector<Control>& All() const { return all_; }
  const Control& Trackbar(int index) const { return all_[static_cast<size_t>(index)]; }
  // Null for the checkbox no host shows on its own.
  const Control* Checkbox(int index) const;
  // The control with option name `option`, or null.
  const Control* Find(const std::string& option) const;
  // A host's own range for a trackbar.
  void Offer(int trackbar, ControlRange range);

 private:
  std::vector<Control> all_;
};

// "on" or "off" for a checkbox's value.
inline const char* OnOff(int32_t value) { return value != 0 ? "on" : "off"; }

}  // namespace host
