// What the tool says on standard error, in its own voice: "tolvane: error: …",
// "tolvane: warning: …" and "tolvane: note: …", each on a line of its own. The progress
// line, which is rewritten in place without a line end, is ended before any other message.
#pragma once

#include <string>

namespace tools {

void PrintError(const std::string& text);
void PrintWarning(const std::string& text);
void PrintNote(const std::string& text);

// Writes `line` over the progress line (from its start, no line end) and flushes.
void ShowProgressLine(const std::string& line);
// Ends the progress line with a line end when one is showing; safe in a signal handler.
void EndProgressLine();

}  // namespace tools
