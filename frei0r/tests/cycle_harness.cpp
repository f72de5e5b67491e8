// Opens the frei0r plug-in, renders a frame through one instance, destroys it and closes
// the library, as MLT's frei0r module does for each filter added and removed (it never
// calls f0r_deinit); a number of times. Prints, after each cycle, the bytes the process
// has taken from the heap, so a test can see whether cycles leave anything behind.
//   cycle_harness PLUGIN WIDTH HEIGHT CYCLES
#include <dlfcn.h>
#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" {
#include <frei0r.h>
}

template <typename T>
T Symbol(void* library, const char* name) {
  return reinterpret_cast<T>(dlsym(library, name));
}

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  const unsigned width = static_cast<unsigned>(std::atoi(argv[2]));
  const unsigned height = static_cast<unsigned>(std::atoi(argv[3]));
  const int cycles = std::atoi(argv[4]);
  std::vector<uint32_t> in(static_cast<size_t>(width) * height, 0x80604020u);
  std::vector<uint32_t> out(in.size());
  for (int c = 0; c < cycles; ++c) {
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return 3;
    auto init = Symbol<int (*)()>(library, "f0r_init");
    auto construct = Symbol<f0r_instance_t (*)(unsigned, unsigned)>(library, "f0r_construct");
    auto destruct = Symbol<void (*)(f0r_instance_t)>(library, "f0r_destruct");
    auto update =
        Symbol<void (*)(f0r_instance_t, double, const uint32_t*, uint32_t*)>(library, "f0r_update");
    if (init == nullptr || construct == nullptr || destruct == nullptr || update == nullptr ||
        init() != 1) {
      return 4;
    }
    f0r_instance_t instance = construct(width, height);
    if (instance == nullptr) return 5;
    update(instance, 0.0, in.data(), out.data());
    destruct(instance);
    dlclose(library);
    const struct mallinfo2 heap = mallinfo2();
    std::printf("%zu\n", heap.uordblks + heap.hblkhd);
  }
  return 0;
}
