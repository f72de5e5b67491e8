// The checks every command makes on the files it is given, with one wording for each
// kind of fault: a missing input, an input that is a folder, an output that is a folder
// or has no folder to go into, and an output that is one of the inputs under any name.
#pragma once

#include <string>
#include <vector>

namespace tools {

// Throws std::runtime_error "cannot read PATH: REASON" when `path` does not exist or is
// a folder. "-" (standard input) passes.
void CheckInputPath(const std::string& path);

// Throws std::runtime_error with a one-line reason when `output` is a folder, has no
// folder to go into, or is the same file as one of `inputs` (by any name: hard or
// symbolic links, "-" for standard input when that is a file). "-", a device or a pipe
// as the output passes; empty inputs are skipped.
void CheckOutputPath(const std::vector<std::string>& inputs, const std::string& output);

// CheckOutputPath for a sequence file, which is written only to a name ending in .csv (in
// any case), to "-", a device or a pipe: never over a picture, a video or any other kind
// of file by mistake.
void CheckSequenceOutputPath(const std::vector<std::string>& inputs, const std::string& output);

// The extension of a path's last part, in lower case and without its dot; "" for none.
std::string Extension(const std::string& path);

// True for "-" (standard output) and for a device or a pipe: outputs whose name says
// nothing of their format.
bool WrittenDirectly(const std::string& output);

// True when both paths name one existing file (after following links).
bool SameFile(const std::string& a, const std::string& b);

// The file a path finally names when symbolic links are followed (a link to a file that
// does not exist yet gives that file's path); the path itself when it is no link, or
// where links are not followed (Windows).
std::string ResolveLinks(const std::string& path);

// This process's number, which keeps temporary file names apart between runs.
int ProcessId();

// The folder temporary files go to, ending in its separator: TMPDIR or /tmp, the user's
// temporary folder on Windows.
std::string TemporaryFolder();

// A new, empty scratch file in the temporary folder, "tolvane-KIND-PID-N.csv", created
// here so that no other file (another run's, another object's) is ever taken for it; the
// process id keeps runs apart and N the objects of one run. Removed when the object goes.
// Throws std::runtime_error when none can be created.
struct ScratchFile {
  explicit ScratchFile(const char* kind);
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  std::string Path;
};

}  // namespace tools
