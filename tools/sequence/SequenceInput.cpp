// Reading a sequence file for a command; see SequenceInput.h.
#include "tools/sequence/SequenceInput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "tools/Files.h"
#include "tools/Messages.h"
#include "tools/Text.h"
#include "tools/video/Output.h"

namespace tools {

namespace {

// Standard input to its end, into a new file at `path`.
void SpoolStandardInput(const std::string& path) {
  OutputFile out(path);
  char buffer[65536];
  // Writes exactly the bytes each read returned, so a short read or embedded zero bytes pass
  // through unchanged.
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) out.Write(buffer, n);
  // fread returns 0 both at the end of input and on an error; only ferror tells them apart. It is
  // tested before Commit so that input cut off by an error is not committed as if whole.
  if (std::ferror(stdin) != 0)
    Fail(std::string("cannot read standard input: ") + std::strerror(errno));
  out.Commit();
}

}  // namespace

SequenceInput::SequenceInput(const std::string& path) : path_(path), name_(path) {
  // Any other name is used as it stands, and spool_ stays null.
  if (path != "-") return;
  // Held as a member so that the scratch file's owner lives as long as this object, since path_ is
  // read again after construction.
  spool_ = std::make_unique<ScratchFile>("input");
  path_ = spool_->Path;
  name_ = "standard input";
  SpoolStandardInput(path_);
}

ControlNames NamesOf(const FilterTable& table) {
  ControlNames names;
  // Labels and Options are filled in pairs, so one index serves both: the trackbars from 0, then
  // spherical at TrackCount.
  for (int i = 0; i < TrackCount; ++i) {
    names.Labels.push_back(ControlLabel(table.TrackLabels, i));
    names.Options.push_back(TrackOptions[i]);
  }
  names.Labels.push_back(ControlLabel(table.CheckLabels, CheckSpherical));
  names.Options.push_back(host::SphericalOption);
  return names;
}

FileReading ReadAndWarn(const FilterTable& table, const std::string& path,
                        const std::string& name) {
  FileReading reading = ReadAsModule(ReadFileBytes(path));
  for (const std::string& warning : UnreadWarnings(reading, RangesOf(table), NamesOf(table))) {
    PrintWarning(name + ": " + warning);
  }
  return reading;
}

int32_t LoadSequenceWithWarnings(Session& session, const SequenceInput& input,
                                 const std::string& videoPath) {
  const int32_t steps = session.LoadSequence(input.Path(), videoPath);
  // Opens the file a second time, only for the warnings; the returned count comes from the
  // module's own load.
  ReadAndWarn(session.Editor().Live, input.Path(), input.Name());
  return steps;
}

std::vector<SequenceRecord> ReadSequenceWithWarnings(Session& session, const SequenceInput& input) {
  std::vector<SequenceRecord> steps = ReadSequenceThroughModule(session, input.Path());
  ReadAndWarn(session.Editor().Live, input.Path(), input.Name());
  return steps;
}

void WarnAboutSequenceFile(const FilterTable& table, const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  // With an error_code, is_directory returns false instead of throwing, so a missing path goes on
  // to the read in ReadAndWarn.
  if (fs::is_directory(path, error)) Fail("cannot read " + path + ": it is a folder");
  ReadAndWarn(table, path, path);
}

}  // namespace tools
