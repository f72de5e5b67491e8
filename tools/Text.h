// Display of the module's code page 932 texts on a UTF-8 terminal.
#pragma once

#include <string>

namespace tools {

// The text converted from code page 932 to UTF-8; bytes that do not convert become "?".
std::string Cp932ToUtf8(const std::string& text);

}  // namespace tools
