// Messages a host says once per process however many instances run into the same
// condition: MLT renders on several threads, each with an instance of its own.
#pragma once

#include <string>

namespace host {

// True the first time it is asked about `what` in this process, false afterwards.
bool FirstTime(const std::string& what);

}  // namespace host
