// The module's texts on a UTF-8 terminal: the host side's conversion.
#pragma once

#include "host/Text.h"

namespace tools {

using host::Cp932ToUtf8;

}  // namespace tools
