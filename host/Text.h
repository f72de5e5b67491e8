// The module's code page 932 texts for UTF-8 terminals, help texts and frei0r hosts.
#pragma once

#include <string>

namespace host {

// The text converted from code page 932 to UTF-8; bytes that do not convert become "?".
std::string Cp932ToUtf8(const std::string& text);

}  // namespace host
