// The tool's messages; see Messages.h.
#include "tools/Messages.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#define write _write
#else
#include <unistd.h>
#endif

namespace tools {

namespace {

// Set while a progress line shows without its line end; read by signal handlers.
std::atomic<bool> ProgressOpen{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void Print(const std::string& line) {
  EndProgressLine();
  std::fprintf(stderr, "tolvane: %s\n", line.c_str());
  std::fflush(stderr);
}

}  // namespace

void Fail(const std::string& why) { throw std::runtime_error(why); }
void FailUsage(const std::string& why) { throw UsageError(why); }

std::string Printed(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::vector<char> text(static_cast<size_t>(length > 0 ? length : 0) + 1);
  std::vsnprintf(text.data(), text.size(), format, again);
  va_end(again);
  return std::string(text.data(), text.size() - 1);
}

void PrintError(const std::string& text) { Print("error: " + text); }
void PrintWarning(const std::string& text) { Print("warning: " + text); }
void PrintNote(const std::string& text) { Print(text); }

void ShowProgressLine(const std::string& line) {
  std::fputs(("\r" + line).c_str(), stderr);
  std::fflush(stderr);
  ProgressOpen = true;
}

void EndProgressLine() {
  if (!ProgressOpen.exchange(false)) return;
  // write, not stdio: this runs in signal handlers too.
  if (write(2, "\n", 1) < 0) return;
}

}  // namespace tools
