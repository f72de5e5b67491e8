// The module's registration; see Module.h.
#include "host/Module.h"

#if defined(TOLVANE_LINKED_MODULE)
#include "plugin/WorkingMemory.h"
#endif

namespace host {

// Gets the module's table by a direct call in linked builds, where the path is ignored, or by
// looking up GetFilterTable in a DLL loaded at run time.
FilterTable* LoadModule(const char* path) {
#if !defined(TOLVANE_LINKED_MODULE)
  HMODULE module = LoadLibraryA(path != nullptr ? path : "Tolvane.auf");
  // Nothing is looked up without a loaded DLL.
  if (module == nullptr) return nullptr;
  using GetTable = FilterTable*(__cdecl*)(void);
  auto get =
      reinterpret_cast<GetTable>(reinterpret_cast<void*>(GetProcAddress(module, "GetFilterTable")));
  return get != nullptr ? get() : nullptr;
#else
  (void)path;
  return GetFilterTable();
#endif
}

}  // namespace host
