// The controls' description; see Controls.h.
#include "host/Controls.h"

#include "host/Text.h"

namespace host {

std::string ControlLabel(const char* const* labels, int index) {
  return Cp932ToUtf8(labels != nullptr && labels[index] != nullptr ? labels[index] : "");
}

std::string ControlTitle(const char* const* labels, int index) {
  std::string text = ControlLabel(labels, index);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The trackbars go in first and in index order, because Trackbar() and Offer() use a trackbar's
// index directly as its position in all_. The checkboxes after them keep their own table indices,
// so they have to be searched for.
Controls::Controls(const FilterTable& t) {
  for (int i = 0; i < TrackCount; ++i) {
    Control c;
    c.Kind = ControlKind::Trackbar;
    c.Index = i;
    c.Option = TrackOptions[i];
    c.Unit = TrackUnits[i];
    c.Meaning = TrackMeanings[i];
    c.Label = ControlLabel(t.TrackLabels, i);
    c.Title = ControlTitle(t.TrackLabels, i);
    c.Module = c.Offered = {t.TrackMinima[i], t.TrackMaxima[i]};
    c.Default = t.TrackDefaults[i];
    all_.push_back(c);
  }
  const struct {
    int Index;
    const char* Option;
    const char* Meaning;
  } checks[] = {{CheckRangeCheck, RangeCheckOption, RangeCheckMeaning},
                {CheckSpherical, SphericalOption, SphericalMeaning},
                {CheckFollowSequence, SequenceOption, SequenceMeaning}};
  for (const auto& k : checks) {
    Control c;
    c.Kind = ControlKind::Checkbox;
    c.Index = k.Index;
    c.Option = k.Option;
    c.Meaning = k.Meaning;
    c.Label = ControlLabel(t.CheckLabels, k.Index);
    c.Title = ControlTitle(t.CheckLabels, k.Index);
    c.Module = c.Offered = {0, 1};
    // Any nonzero default, such as -1 or 2, becomes 1 and so stays within the range 0 to 1.
    c.Default = t.CheckDefaults[k.Index] != 0 ? 1 : 0;
    all_.push_back(c);
  }
}

const Control* Controls::Checkbox(int index) const {
  for (const Control& c : all_) {
    // Trackbars and checkboxes are numbered in separate tables, so without the kind test a
    // trackbar with the same index would be found first.
    if (!c.IsTrackbar() && c.Index == index) return &c;
  }
  return nullptr;
}

const Control* Controls::Find(const std::string& option) const {
  for (const Control& c : all_) {
    if (option == c.Option) return &c;
  }
  return nullptr;
}

void Controls::Offer(int trackbar, ControlRange range) {
  // The index is not checked and must be 0 to TrackCount - 1; Module and Default keep the module's
  // own numbers.
  all_[static_cast<size_t>(trackbar)].Offered = range;
}

}  // namespace host
