// frei0r-loader PLUGIN OUT SEQUENCE: loads a frei0r plug-in as a host does (dlopen, or
// LoadLibrary on Windows), describes it and renders a set of cases, writing the
// description to OUT.txt and every output frame to OUT. Built natively and for 64-bit
// Windows, so the two plug-ins can be compared byte for byte. SEQUENCE is a file the
// loader writes and the cases follow; a second one, with a Japanese name, is handed over
// in UTF-8, as hosts pass paths.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif

extern "C" {
#include <frei0r.h>
}

namespace {

struct Plugin {
  int (*Init)();
  void (*Deinit)();
  void (*GetPluginInfo)(f0r_plugin_info_t*);
  void (*GetParamInfo)(f0r_param_info_t*, int);
  f0r_instance_t (*Construct)(unsigned, unsigned);
  void (*Destruct)(f0r_instance_t);
  void (*SetParam)(f0r_instance_t, f0r_param_t, int);
  void (*Update)(f0r_instance_t, double, const uint32_t*, uint32_t*);
};

// The entry point `name` of the library, or null.
void* Symbol(void* library, const char* name) {
#if defined(_WIN32)
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
#else
  return dlsym(library, name);
#endif
}

template <typename F>
bool Take(void* library, const char* name, F& to) {
  void* symbol = Symbol(library, name);
  if (symbol == nullptr) std::fprintf(stderr, "frei0r-loader: no %s\n", name);
  to = reinterpret_cast<F>(symbol);
  return symbol != nullptr;
}

// Opens a file named in UTF-8 for writing.
FILE* Create(const std::string& name) {
#if defined(_WIN32)
  wchar_t wide[260] = {};
  if (MultiByteToWideChar(CP_UTF8, 0, name.c_str(), -1, wide, 260) == 0) return nullptr;
  return _wfopen(wide, L"wb");
#else
  return std::fopen(name.c_str(), "wb");
#endif
}

bool Load(const char* path, Plugin& p) {
#if defined(_WIN32)
  void* library = LoadLibraryA(path);
#else
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
#endif
  if (library == nullptr) {
    std::fprintf(stderr, "frei0r-loader: cannot load %s\n", path);
    return false;
  }
  return Take(library, "f0r_init", p.Init) && Take(library, "f0r_deinit", p.Deinit) &&
         Take(library, "f0r_get_plugin_info", p.GetPluginInfo) &&
         Take(library, "f0r_get_param_info", p.GetParamInfo) &&
         Take(library, "f0r_construct", p.Construct) && Take(library, "f0r_destruct", p.Destruct) &&
         Take(library, "f0r_set_param_value", p.SetParam) && Take(library, "f0r_update", p.Update);
}

// A smooth colour pattern with an alpha that varies per pixel.
std::vector<uint32_t> Picture(unsigned width, unsigned height, unsigned seed) {
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
  for (unsigned y = 0; y < height; ++y) {
    for (unsigned x = 0; x < width; ++x) {
      const uint32_t r = (x * 3 + seed * 17) & 0xFF;
      const uint32_t g = (y * 5 + x / 7 + seed * 31) & 0xFF;
      const uint32_t b = ((x ^ y) + seed * 7) & 0xFF;
      const uint32_t a = (x + 2 * y + seed) & 0xFF;
      pixels[static_cast<size_t>(y) * width + x] = r | g << 8 | b << 16 | a << 24;
    }
  }
  return pixels;
}

// One case: a frame size, the ten parameters in the plug-in's order (the sequence as a
// flag: follow the file or not) and the frames rendered, at 25 fps.
struct Case {
  unsigned Width, Height;
  double Values[8];  // start-x .. apex-y, range-check, spherical, as frei0r values
  int Follow;        // 0: no sequence; 1: SEQUENCE; 2: the one with the Japanese name
  int Frames;
};

const char* const JapaneseName = "\xe6\x89\x93\xe8\xbe\xbc\xe3\x81\xbf.csv";  // 打込み.csv

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: frei0r-loader PLUGIN OUT SEQUENCE\n");
    return 2;
  }
  Plugin p{};
  if (!Load(argv[1], p) || p.Init() != 1) return 1;
  const std::string out = argv[2];
  FILE* text = std::fopen((out + ".txt").c_str(), "wb");
  FILE* frames = std::fopen(out.c_str(), "wb");
  FILE* sequence = std::fopen(argv[3], "wb");
  FILE* japanese = Create(JapaneseName);
  if (text == nullptr || frames == nullptr || sequence == nullptr || japanese == nullptr) return 1;
  std::fputs("0, 20, 10, 120, 80, 0, 0, 1\r\n3, 100, 60, 160, 100, 40, -30, 1\r\n", sequence);
  std::fputs("5, 0, 0, 200, 120, 0, 0, 0\r\n", sequence);
  std::fclose(sequence);
  std::fputs("1, 200, 100, 300, 200, -60, 60, 1\r\n", japanese);
  std::fclose(japanese);

  f0r_plugin_info_t info{};
  p.GetPluginInfo(&info);
  std::fprintf(text, "%s by %s, type %d, colour model %d, frei0r %d, %d.%d, %d parameters\n%s\n",
               info.name, info.author, info.plugin_type, info.color_model, info.frei0r_version,
               info.major_version, info.minor_version, info.num_params, info.explanation);
  for (int i = 0; i < info.num_params; ++i) {
    f0r_param_info_t param{};
    p.GetParamInfo(&param, i);
    std::fprintf(text, "%d %s (%d): %s\n", i, param.name, param.type, param.explanation);
  }
  if (info.num_params != 10) return 1;

  // In units of the trackbars' spans: start-x 0-1279, start-y 0-719, width 40-600,
  // height 30-250, apex-x and apex-y -90-90.
  const Case cases[] = {
      {320, 240, {0, 0, 160.0 / 560, 90.0 / 220, 0.5, 0.5, 1, 1}, 0, 1},
      {320,
       240,
       {40.0 / 1279, 30.0 / 719, 0.285714, 0.409091, 120.0 / 180, 70.0 / 180, 0, 1},
       0,
       1},
      {320, 240, {0.2, 0.3, 1, 1, 0, 1, 0, 1}, 0, 1},
      {17, 300, {3.0 / 1279, 250.0 / 719, 0, 0, 0.5, 0.5, 0, 1}, 0, 1},
      {3000, 40, {1200.0 / 1279, 5.0 / 719, 1, 0, 130.0 / 180, 0.5, 0, 1}, 0, 1},
      {641, 361, {0.39, 0.25, 0.5, 0.5, 0.3, 0.7, 0, 1}, 0, 1},
      {320, 240, {60.0 / 1279, 60.0 / 719, 0.3, 0.4, 60.0 / 180, 120.0 / 180, 0, 1}, 1, 7},
      {640, 360, {0, 0, 0.5, 0.5, 0.5, 0.5, 0, 1}, 2, 3},
  };
  char* sequences[] = {const_cast<char*>(""), argv[3], const_cast<char*>(JapaneseName)};
  double frameRate = 0.025;
  for (const Case& c : cases) {
    f0r_instance_t self = p.Construct(c.Width, c.Height);
    if (self == nullptr) return 1;
    for (int i = 0; i < 8; ++i) {
      double value = c.Values[i];
      p.SetParam(self, &value, i);
    }
    p.SetParam(self, &sequences[c.Follow], 8);
    p.SetParam(self, &frameRate, 9);
    std::vector<uint32_t> result(static_cast<size_t>(c.Width) * c.Height);
    for (int n = 0; n < c.Frames; ++n) {
      const std::vector<uint32_t> in = Picture(c.Width, c.Height, static_cast<unsigned>(n));
      p.Update(self, n / 25.0, in.data(), result.data());
      std::fwrite(result.data(), sizeof(uint32_t), result.size(), frames);
    }
    p.Destruct(self);
  }
  p.Deinit();
  const bool written = std::fclose(frames) == 0 && std::fclose(text) == 0;
  return written ? 0 : 1;
}
