// Reading a sequence file for a command: the file, standard input or a pipe read once, as
// every host reads it (host/SequenceFile.h), into a private copy the module's load
// button opens by name; and one warning line for each kind of thing the module will not
// read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/SequenceFile.h"
#include "plugin/WorkingMemory.h"
#include "tools/Files.h"
#include "tools/Session.h"
#include "tools/sequence/SequenceTools.h"

namespace tools {

// A sequence file named on the command line; "-" is standard input. Read once to its end
// into a copy that goes with this object; throws std::runtime_error "cannot read NAME:
// REASON" for what no host reads (see ReadSequenceInput), before anything is written.
class SequenceInput {
 public:
  explicit SequenceInput(const std::string& path);
  SequenceInput(const SequenceInput&) = delete;
  SequenceInput& operator=(const SequenceInput&) = delete;

  const std::string& Path() const { return copy_->Path(); }    // the copy the module opens
  const std::string& Bytes() const { return copy_->Bytes(); }  // what was read
  const std::string& Name() const { return name_; }            // for messages

 private:
  std::string name_;
  std::shared_ptr<const host::SequenceCopy> copy_;
};

// The labels and option names of the six trackbars and the "spherical" checkbox.
ControlNames NamesOf(const FilterTable& table);

// The command that explains a file line by line: "tolvane sequence check NAME".
std::string CheckHint(const std::string& name);

// Reads the bytes as the module does and prints on standard error, as
// "tolvane: warning: NAME: …", how many lines it reads otherwise than they read (pointing
// at the check), and what it will not read (UnreadWarnings); UTF-16 text is said instead.
FileReading ReadAndWarn(const FilterTable& table, const std::string& bytes,
                        const std::string& name);

// The module's load of the file into the session (Session::LoadSequence), with the
// warnings; returns the number of steps loaded.
int32_t LoadSequenceWithWarnings(Session& session, const SequenceInput& input,
                                 const std::string& videoPath);

// The steps as the module reads them (ReadSequenceThroughModule), with the warnings.
std::vector<SequenceRecord> ReadSequenceWithWarnings(Session& session, const SequenceInput& input);

// For a file that another program loads later by its name: refuses, with a one-line
// error, what a plug-in would not read (ReadSequenceFile: missing, a folder, no regular
// file, too big), and prints the warnings.
void WarnAboutSequenceFile(const FilterTable& table, const std::string& path);

}  // namespace tools
