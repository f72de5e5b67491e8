// Reading a sequence file for a command: standard input spooled to a file that the
// module's load button can open (the module loads by name), and one warning line for
// each kind of thing the module will not read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plugin/WorkingMemory.h"
#include "tools/Files.h"
#include "tools/Session.h"
#include "tools/sequence/SequenceTools.h"

namespace tools {

// A sequence file named on the command line; "-" is standard input, read to its end
// into a temporary file that goes with this object.
class SequenceInput {
 public:
  explicit SequenceInput(const std::string& path);
  SequenceInput(const SequenceInput&) = delete;
  SequenceInput& operator=(const SequenceInput&) = delete;

  const std::string& Path() const { return path_; }  // the file the module opens
  const std::string& Name() const { return name_; }  // for messages

 private:
  std::string path_;
  std::string name_;
  std::unique_ptr<ScratchFile> spool_;  // standard input's copy
};

// The labels and option names of the six trackbars and the "spherical" checkbox.
ControlNames NamesOf(const FilterTable& table);

// Reads the file's bytes as the module does and prints on standard error, as
// "tolvane: warning: NAME: …", what it will not read (UnreadWarnings).
FileReading ReadAndWarn(const FilterTable& table, const std::string& path, const std::string& name);

// The module's load of the file into the session (Session::LoadSequence), with the
// warnings; returns the number of steps loaded.
int32_t LoadSequenceWithWarnings(Session& session, const SequenceInput& input,
                                 const std::string& videoPath);

// The steps as the module reads them (ReadSequenceThroughModule), with the warnings.
std::vector<SequenceRecord> ReadSequenceWithWarnings(Session& session, const SequenceInput& input);

// For a file that another program loads later by its name: refuses a file that cannot
// be read (missing, a folder) with a one-line error, and prints the warnings.
void WarnAboutSequenceFile(const FilterTable& table, const std::string& path);

}  // namespace tools
