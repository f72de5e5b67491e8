// Paths and arguments as UTF-8 on every build. On Windows the program takes its
// arguments from the wide command line and opens files through the wide-character
// calls, so any name works whatever the system's code page.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace tools {

#if defined(_WIN32)
std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& wide);
#endif

// The path as the module's file calls take it: on Windows in the system's code page, or
// the path's short form where its name has characters that code page lacks (empty when
// there is none); elsewhere the path itself.
std::string ModulePath(const std::string& utf8);

// The program's arguments in UTF-8 (on Windows from the wide command line).
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// fopen, open(O_WRONLY | O_CREAT | O_EXCL, 0666) in binary, stat and remove, taking
// UTF-8 paths.
FILE* OpenFile(const std::string& path, const char* mode);
int CreateNewFile(const std::string& path);
int StatFile(const std::string& path, struct stat& info);
int RemoveFile(const std::string& path);

// A UTF-8 path as std::filesystem takes it, and back.
std::filesystem::path FsPath(const std::string& utf8);
std::string Utf8Path(const std::filesystem::path& path);

}  // namespace tools
