// The module's registration, the one way into it: GetFilterTable.
#pragma once

#include "plugin/host_abi/HostAbi.h"

namespace host {

// The module's registration: the linked-in table (natively, and in the 64-bit frei0r
// plug-in for Windows); in the 32-bit Windows build the table of the DLL at `path`. Null
// when it cannot be loaded.
FilterTable* LoadModule(const char* path = nullptr);

}  // namespace host
