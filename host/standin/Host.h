// The editor stand-in that tests, benchmarks and fuzz targets script: the editor of
// host/Editor.h with every service call recorded, the services' answers and the file
// dialogs scripted, and hooks that run inside the services. Nothing shipped links it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/ColourConvert.h"
#include "host/Editor.h"

namespace host {

struct ServiceCall {
  std::string Name;  // "IsEditing", "YcToRgb", ...
  std::vector<intptr_t> Args;
};

// One file dialog answer: a path (chosen) or nothing (cancelled).
using DialogAnswer = std::optional<std::string>;

class Host : public Editor {
 public:
  explicit Host(FilterTable* registration);

  // Scripted answers of the services (IsEditing, IsSaving, GetCurrentFrame and
  // GetFileInfo answer the editor's own fields).
  int32_t FilterActive = 1;                // IsFilterActive's answer
  std::optional<std::string> VersionText;  // GetHostInfo's text; nullopt gives a null pointer
  std::deque<DialogAnswer> LoadAnswers;    // empty: the dialog is cancelled
  std::deque<DialogAnswer> SaveAnswers;
  std::function<void()> DuringConversion;  // runs inside each conversion call
  std::function<void()> DuringDialog;      // runs inside each file dialog

  // What the dialogs were shown: the filter pair bytes and the default name.
  std::vector<std::string> DialogFilters;
  std::vector<std::string> DialogDefaults;

  std::vector<ServiceCall> Calls;
  bool RecordCalls = true;  // off, Calls stays empty: fuzzing, where recording costs the most
  // Names of the recorded calls, in order.
  std::vector<std::string> CallNames() const;
  int CountCalls(const std::string& name) const;

  // Offer (or withdraw) the extended service slot.
  void OfferExtendedService(bool offer);

  // The stand-in the services answer for, if the editor made last is one.
  static Host* Current();

 protected:
  void Called(const char* service, std::initializer_list<intptr_t> args) override;
  int32_t FilterActiveAnswer() override;
  const char* VersionTextAnswer() override;
  int32_t AnswerDialog(bool load, char* buffer, const char* filterPair,
                       const char* defaultName) override;
  void Converted() override;

 private:
  std::string versionStore_;
};

// True when every guard pixel and every stride padding pixel of `frame` still holds the
// canary.
bool GuardsIntact(const Frame& frame);

}  // namespace host
