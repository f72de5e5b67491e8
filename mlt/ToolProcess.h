// The `tolvane` command line run as a child of the editor's process, for work the filter
// leaves to it (Analyse's tracking): started with posix_spawn from an argument vector (no
// shell), its standard input fed by the filter, a second input on descriptor 3 handed over
// whole, and its standard output and error read back. Every pipe is read and written
// without blocking, so a child that writes while it is fed never stalls either side; a
// child that stops reading or dies ends the feeding (no SIGPIPE reaches the editor), and
// the child is always reaped.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tolvane_mlt {

// Where the tool is looked for: $TOLVANE_TOOL (taken as it is, never from a project),
// else beside the module as it is installed or as it is built, else the install's bin
// folder, else PATH. `Search` tells whether the name is to be looked up on PATH.
struct ToolLocation {
  std::string Program;
  bool Search = false;
  std::string Origin;  // for messages: "TOLVANE_TOOL", "beside the module", "PATH", ...
};
ToolLocation FindTool();

// What the child left behind.
struct ToolOutcome {
  bool Started = false;
  bool Exited = false;  // exited with Status; else killed by Signal, or not reaped
  int Status = 0;
  int Signal = 0;
  std::string Out;      // standard output, up to MaxOut bytes
  std::string Err;      // standard error, up to MaxErr bytes
  bool OutCut = false;  // more was written than kept
};

class ToolProcess {
 public:
  static constexpr size_t MaxOut = size_t{64} << 20;
  static constexpr size_t MaxErr = size_t{64} << 10;

  ToolProcess() = default;
  ~ToolProcess();
  ToolProcess(const ToolProcess&) = delete;
  ToolProcess& operator=(const ToolProcess&) = delete;

  // Starts `tool` with `arguments` (argv[1] on); `side` is what the child reads on
  // descriptor 3. False, with the reason in `problem`, when it cannot be started.
  bool Start(const ToolLocation& tool, const std::vector<std::string>& arguments, std::string side,
             std::string& problem);

  // Writes `size` bytes to the child's standard input, reading its output meanwhile.
  // False once the child no longer takes its input (it closed it, or died).
  bool Write(const uint8_t* data, size_t size);

  // Ends the input, reads the output to its end and reaps the child.
  ToolOutcome Finish();

 private:
  // One round of poll over the open pipes: `data` is written to standard input while
  // `size` is not zero. Returns the bytes of `data` written, or -1 once standard input is
  // gone.
  ptrdiff_t Pump(const uint8_t* data, size_t size);
  void Keep(int& fd, std::string& into, size_t limit, bool* cut);
  void CloseInput();

  pid_t pid_ = -1;
  int in_ = -1;    // the child's standard input
  int side_ = -1;  // its descriptor 3
  int out_ = -1;
  int err_ = -1;
  std::string sideBytes_;
  size_t sideDone_ = 0;
  ToolOutcome outcome_;
};

}  // namespace tolvane_mlt
