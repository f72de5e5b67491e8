// What the tool says on standard error, in its own voice: "tolvane: error: …" and
// "tolvane: warning: …", each on a line of its own. The progress line, which is
// rewritten in place without a line end, is ended before any other message.
#pragma once

#include <stdexcept>
#include <string>

namespace tools {

// A failure of the work asked for (exit status 1): throws std::runtime_error with a
// one-line reason.
[[noreturn]] void Fail(const std::string& why);

// A bad option value or a bad combination of options found after the options were read:
// exit status 2, as for every other bad option.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
[[noreturn]] void FailUsage(const std::string& why);

// The text printf would write for `format`.
std::string Printed(const char* format, ...) __attribute__((format(printf, 1, 2)));

void PrintError(const std::string& text);
void PrintWarning(const std::string& text);
// "tolvane: …": what the tool reports that is neither an error nor a warning.
void PrintNote(const std::string& text);

// Writes `line` over the progress line (from its start, no line end) and flushes.
void ShowProgressLine(const std::string& line);
// Ends the progress line with a line end when one is showing; safe in a signal handler.
void EndProgressLine();

}  // namespace tools
