// The module's texts on a UTF-8 terminal: the host side's conversion.
#pragma once

#include <string>

#include "host/Text.h"

namespace tools {

using host::Cp932ToUtf8;

// A control's label from one of the module's label tables, for the terminal; a missing
// label is empty.
inline std::string ControlLabel(const char* const* labels, int i) {
  return Cp932ToUtf8(labels[i] != nullptr ? labels[i] : "");
}

}  // namespace tools
