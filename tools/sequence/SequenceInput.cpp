// Reading a sequence file for a command; see SequenceInput.h.
#include "tools/sequence/SequenceInput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "tools/Files.h"
#include "tools/Messages.h"
#include "tools/Text.h"
#include "tools/Utf8.h"
#include "tools/video/Output.h"

namespace tools {

SequenceInput::SequenceInput(const std::string& path)
    : name_(path == "-" ? std::string("standard input") : path) {
  std::string bytes;
  std::string problem;
  if (!host::ReadSequenceInput(path, bytes, problem)) Fail("cannot read " + name_ + ": " + problem);
  copy_ = host::SequenceCopy::Make(std::move(bytes), problem);
  if (copy_ == nullptr) Fail("cannot read " + name_ + ": " + problem);
}

ControlNames NamesOf(const FilterTable& table) {
  ControlNames names;
  for (int i = 0; i < TrackCount; ++i) {
    names.Labels.push_back(ControlLabel(table.TrackLabels, i));
    names.Options.push_back(TrackOptions[i]);
  }
  names.Labels.push_back(ControlLabel(table.CheckLabels, CheckSpherical));
  names.Options.push_back(host::SphericalOption);
  return names;
}

std::string CheckHint(const std::string& name) {
  return "tolvane sequence check " + std::string(name == "standard input" ? "-" : name);
}

FileReading ReadAndWarn(const FilterTable& table, const std::string& bytes,
                        const std::string& name) {
  const auto warn = [&](const std::string& text) { PrintWarning(name + ": " + text); };
  FileReading reading = ReadAsModule(bytes);
  if (LooksLikeUtf16(bytes)) {
    PrintWarning(Utf16Advice(name));
    return reading;
  }
  const std::vector<int64_t> otherwise = LinesReadOtherwise(bytes, NamesOf(table));
  if (!otherwise.empty()) {
    const size_t n = otherwise.size();
    warn(std::to_string(n) +
         (n == 1 ? " line is read otherwise than it reads"
                 : " lines are read otherwise than they read") +
         ", the first on line " + std::to_string(otherwise[0]) + "; " + CheckHint(name) +
         " says what the module reads");
  }
  for (const std::string& warning : UnreadWarnings(reading, RangesOf(table), NamesOf(table))) {
    PrintWarning(name + ": " + warning);
  }
  return reading;
}

int32_t LoadSequenceWithWarnings(Session& session, const SequenceInput& input,
                                 const std::string& videoPath) {
  const int32_t steps = session.LoadSequence(input.Path(), videoPath);
  ReadAndWarn(session.Editor().Live, input.Bytes(), input.Name());
  return steps;
}

std::vector<SequenceRecord> ReadSequenceWithWarnings(Session& session, const SequenceInput& input) {
  std::vector<SequenceRecord> steps = ReadSequenceThroughModule(session, input.Path());
  ReadAndWarn(session.Editor().Live, input.Bytes(), input.Name());
  return steps;
}

void WarnAboutSequenceFile(const FilterTable& table, const std::string& path) {
  std::string bytes;
  std::string problem;
  if (!host::ReadSequenceFile(path, bytes, problem)) Fail("cannot read " + path + ": " + problem);
  ReadAndWarn(table, bytes, path);
}

}  // namespace tools
