// See Once.h.
#include "host/Once.h"

#include <mutex>
#include <set>

namespace host {

// Inserts the text into a process-wide set under a lock; only a new entry gives true.
bool FirstTime(const std::string& what) {
  static std::mutex lock;
  static std::set<std::string> seen;
  std::lock_guard<std::mutex> hold(lock);
  return seen.insert(what).second;
}

}  // namespace host
