// UTF-8 paths and arguments; see Utf8.h.
#include "tools/Utf8.h"

#include <fcntl.h>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
// After windows.h.
#include <shellapi.h>
#else
#include <unistd.h>
#endif

namespace tools {

#if defined(_WIN32)
// Carries UTF-8 paths and arguments to the system's calls and back: through UTF-16 and the wide
// calls on Windows, nearly unchanged elsewhere. Widen and Narrow do the Windows conversions, each
// asking for the length first and giving an empty string when the conversion fails. ModulePath
// goes a step further for the module, which takes narrow paths: it tries the code page, then the
// short path name. Both halves define the same path and argument functions, so callers need no
// platform checks.
std::wstring Widen(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) {
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  }
  return wide;
}

// The length is passed explicitly, so no NUL is counted or stored. Empty text returns early
// because the call treats a length of 0 as an error.
std::string Narrow(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) {
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n,
                        nullptr, nullptr);
  }
  return utf8;
}

namespace {

// The wide path in the system's code page, when every character has its exact form there.
bool InCodePage(const std::wstring& wide, std::string& out) {
  BOOL lossy = FALSE;
  // The flag stops Windows from swapping in a lookalike character, which would quietly name a
  // different file; such a character now sets `lossy`.
  const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), -1, nullptr, 0,
                                    nullptr, &lossy);
  if (n <= 0 || lossy) return false;
  std::string text(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), -1, text.data(), n, nullptr,
                      &lossy);
  if (lossy) return false;
  // A length of -1 made the call count the NUL too: "a.txt" gives n = 6 and is cut back to 5.
  text.resize(static_cast<size_t>(n - 1));
  out = text;
  return true;
}

}  // namespace

std::string ModulePath(const std::string& utf8) {
  const std::wstring wide = Widen(utf8);
  std::string out;
  if (InCodePage(wide, out)) return out;
  // The short form of the folder (and of the file, when it exists already).
  std::wstring folder = wide;
  std::wstring name;
  const size_t slash = wide.find_last_of(L"\\/");
  // A file that does not exist yet has no short name, so only its folder is shortened and the name
  // is put back as it is; that name must then fit the code page by itself.
  if (GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES && slash != std::wstring::npos) {
    folder = wide.substr(0, slash + 1);
    name = wide.substr(slash + 1);
  }
  const DWORD n = GetShortPathNameW(folder.c_str(), nullptr, 0);
  if (n == 0) return std::string();
  std::wstring shortened(n, L'\0');
  const DWORD m = GetShortPathNameW(folder.c_str(), shortened.data(), n);
  // The first call counts the NUL and the second does not, so success means m < n. A larger m
  // means the path grew between the calls.
  if (m == 0 || m >= n) return std::string();
  shortened.resize(m);
  // Checked again, because the short form may still hold characters the code page lacks, and so
  // may the name.
  return InCodePage(shortened + name, out) ? out : std::string();
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  if (wide == nullptr || count != argc) {
    // Not started from a command line we can read: the code page's arguments as they are.
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
  } else {
    for (int i = 0; i < count; ++i) args.push_back(Narrow(wide[i]));
  }
  // The argument array is one block from the system, released once with LocalFree after its
  // strings have been copied.
  if (wide != nullptr) LocalFree(wide);
  return args;
}

FILE* OpenFile(const std::string& path, const char* mode) {
  return _wfopen(Widen(path).c_str(), Widen(mode).c_str());
}

int CreateNewFile(const std::string& path) {
  // _O_EXCL makes the call fail when the name exists, so no existing file is overwritten.
  // _O_BINARY keeps "\n" from becoming "\r\n".
  return _wopen(Widen(path).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                _S_IREAD | _S_IWRITE);
}

int StatFile(const std::string& path, struct stat& info) {
  struct _stat64 wide;
  const int result = _wstat64(Widen(path).c_str(), &wide);
  if (result == 0) {
    // Only the mode and the size are filled in; the other fields, times included, read as zero on
    // Windows. On failure `info` is left as it was.
    info = {};
    info.st_mode = wide.st_mode;
    info.st_size = static_cast<decltype(info.st_size)>(wide.st_size);
  }
  return result;
}

int RemoveFile(const std::string& path) { return _wremove(Widen(path).c_str()); }

std::filesystem::path FsPath(const std::string& utf8) { return std::filesystem::path(Widen(utf8)); }

std::string Utf8Path(const std::filesystem::path& path) { return Narrow(path.wstring()); }
#else
std::string ModulePath(const std::string& utf8) { return utf8; }

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

FILE* OpenFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

int CreateNewFile(const std::string& path) {
  // Fails when the name already exists; the process's umask narrows the 0666.
  return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
}

int StatFile(const std::string& path, struct stat& info) { return stat(path.c_str(), &info); }

int RemoveFile(const std::string& path) { return std::remove(path.c_str()); }

std::filesystem::path FsPath(const std::string& utf8) { return std::filesystem::path(utf8); }

std::string Utf8Path(const std::filesystem::path& path) { return path.string(); }
#endif

}  // namespace tools
