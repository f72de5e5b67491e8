// The tool's messages; see Messages.h.
#include "tools/Messages.h"

#include <atomic>
#include <cstdio>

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

void Print(const char* kind, const std::string& text) {
  EndProgressLine();
  std::fprintf(stderr, "tolvane: %s: %s\n", kind, text.c_str());
  std::fflush(stderr);
}

}  // namespace

void PrintError(const std::string& text) { Print("error", text); }
void PrintWarning(const std::string& text) { Print("warning", text); }
void PrintNote(const std::string& text) { Print("note", text); }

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
