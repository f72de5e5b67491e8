// The module's texts on a UTF-8 terminal: the host side's conversion.
#pragma once

#include <string>

#include "host/Controls.h"
#include "host/Text.h"

namespace tools {

using host::Cp932ToUtf8;

using host::ControlLabel;

}  // namespace tools
