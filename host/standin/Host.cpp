// The editor stand-in that tests script; see Host.h.
#include "host/standin/Host.h"

#include <algorithm>

namespace host {

namespace {

int32_t TV_CDECL Extended() { return 0; }

}  // namespace

Host::Host(FilterTable* registration) : Editor(registration) {}

Host* Host::Current() { return dynamic_cast<Host*>(Editor::Current()); }

void Host::Called(const char* service, std::initializer_list<intptr_t> args) {
  if (RecordCalls) Calls.push_back({service, std::vector<intptr_t>(args)});
}

int32_t Host::FilterActiveAnswer() { return FilterActive; }

const char* Host::VersionTextAnswer() {
  if (!VersionText) return nullptr;
  versionStore_ = *VersionText;
  return versionStore_.c_str();
}

int32_t Host::AnswerDialog(bool load, char* buffer, const char* filter, const char* defaultName) {
  std::string pair;
  for (const char* p = filter; !(p[0] == '\0' && (p == filter || p[-1] == '\0')); ++p) {
    pair.push_back(*p);
  }
  DialogFilters.push_back(pair);
  DialogDefaults.push_back(defaultName != nullptr ? defaultName : "");
  if (DuringDialog) DuringDialog();
  std::deque<DialogAnswer>& answers = load ? LoadAnswers : SaveAnswers;
  if (answers.empty()) return 0;
  const DialogAnswer answer = answers.front();
  answers.pop_front();
  if (!answer) return 0;
  CopyDialogPath(*answer, buffer);
  return 1;
}

void Host::Converted() {
  if (DuringConversion) DuringConversion();
}

void Host::OfferExtendedService(bool offer) {
  Services.ExtendedService = offer ? reinterpret_cast<AnyServiceFn>(&Extended) : nullptr;
}

std::vector<std::string> Host::CallNames() const {
  std::vector<std::string> names;
  for (const ServiceCall& call : Calls) names.push_back(call.Name);
  return names;
}

int Host::CountCalls(const std::string& name) const {
  return static_cast<int>(std::count_if(Calls.begin(), Calls.end(),
                                        [&](const ServiceCall& c) { return c.Name == name; }));
}

bool GuardsIntact(const Frame& frame) {
  auto canary = [](const PixelYC& p) {
    return p.Y == Frame::Canary && p.Cb == Frame::Canary && p.Cr == Frame::Canary;
  };
  const std::vector<PixelYC>& pixels = frame.Storage();
  for (size_t i = 0; i < static_cast<size_t>(Frame::GuardPixels); ++i) {
    if (!canary(pixels[i]) || !canary(pixels[pixels.size() - 1 - i])) return false;
  }
  for (int32_t y = 0; y < frame.Height(); ++y) {
    for (int32_t x = frame.Width(); x < frame.Stride(); ++x) {
      if (!canary(frame.At(x, y))) return false;
    }
  }
  return true;
}

}  // namespace host
