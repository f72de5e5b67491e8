// The commands' file checks; see Files.h.
#include "tools/Files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "tools/Messages.h"
#include "tools/Utf8.h"

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace tools {

namespace {

// A file's identity: the device (volume) and the file's number on it.
struct FileId {
  bool Valid = false;
  uint64_t Volume = 0;
  uint64_t Index = 0;
  // Both ids must be valid, so two files that could not be looked up, each left at 0 and 0, do not
  // pass for the same file.
  bool operator==(const FileId& o) const {
    return Valid && o.Valid && Volume == o.Volume && Index == o.Index;
  }
};

#if defined(_WIN32)
// The volume serial number and file index, which stat leaves empty on Windows.
FileId IdOfHandle(HANDLE handle) {
  FileId id;
  BY_HANDLE_FILE_INFORMATION info;
  if (handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, &info) != 0) {
    id.Valid = true;
    id.Volume = info.dwVolumeSerialNumber;
    // The shift binds before the |, so the high half fills bits 32 to 63: high 1 and low 5 give
    // 4294967301.
    id.Index = uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
  }
  return id;
}

FileId IdOfPath(const std::string& path) {
  // Access 0 is enough to ask for a file's facts without opening it for reading, and
  // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder too.
  const HANDLE handle =
      CreateFileW(Widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  const FileId id = IdOfHandle(handle);
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  return id;
}

FileId IdOfStdin() {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdin)));
  // A console or a pipe has no file on a disk to compare, so it gets an id that is not valid and
  // equals no other.
  if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK) return FileId{};
  return IdOfHandle(handle);
}
#else
FileId IdOfStat(int result, const struct stat& info) {
  FileId id;
  // The result is tested first because a failed stat leaves info unset. Folders, devices and pipes
  // stay not valid, so here SameFile is false for them even against themselves.
  if (result == 0 && S_ISREG(info.st_mode)) {
    id.Valid = true;
    id.Volume = static_cast<uint64_t>(info.st_dev);
    id.Index = static_cast<uint64_t>(info.st_ino);
  }
  return id;
}

FileId IdOfPath(const std::string& path) {
  struct stat info;
  const int result = StatFile(path, info);
  return IdOfStat(result, info);
}

FileId IdOfStdin() {
  struct stat info;
  const int result = fstat(STDIN_FILENO, &info);
  return IdOfStat(result, info);
}
#endif

bool IsFolder(const std::string& path) {
  struct stat info;
  return StatFile(path, info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

void CheckInputPath(const std::string& path) {
  if (path == "-") return;
  struct stat info;
  if (StatFile(path, info) != 0) Fail("cannot read " + path + ": " + std::strerror(errno));
  if (S_ISDIR(info.st_mode)) Fail("cannot read " + path + ": it is a folder");
}

bool SameFile(const std::string& a, const std::string& b) {
  // Standard input is looked up through its open descriptor, which finds the file behind a
  // redirection such as `< clip.y4m`.
  return (a == "-" ? IdOfStdin() : IdOfPath(a)) == (b == "-" ? IdOfStdin() : IdOfPath(b));
}

void CheckOutputPath(const std::vector<std::string>& inputs, const std::string& output) {
  if (WrittenDirectly(output)) return;
  // The folder to check is the one the link leads to: with out.csv a link to /data/x.csv, /data
  // must exist, not just the folder that holds the link.
  const std::string target = ResolveLinks(output);
  if (IsFolder(target)) Fail("cannot write " + output + ": it is a folder");
  const std::filesystem::path parent = FsPath(target).parent_path();
  // A bare name such as out.csv has an empty parent, which means the current folder.
  const std::string folder = parent.empty() ? std::string(".") : Utf8Path(parent);
  if (!IsFolder(folder)) Fail("cannot write " + output + ": there is no folder " + folder);
  for (const std::string& input : inputs) {
    if (input.empty()) continue;
    // Equal text is caught even when neither name can be looked up; SameFile catches the same file
    // under two different names.
    if (input == output || SameFile(input, output)) {
      Fail("the output " + output + " is the input file " + input + "; name another output");
    }
  }
}

void CheckSequenceOutputPath(const std::vector<std::string>& inputs, const std::string& output) {
  CheckOutputPath(inputs, output);
  // CheckOutputPath lets these through without a reason to stop, so they are passed again here,
  // before a missing extension such as that of "-" could count against them.
  if (WrittenDirectly(output)) return;
  const std::string extension = Extension(output);
  if (extension == "csv") return;
  Fail("cannot write " + output + ": a sequence is written as .csv" +
       (extension.empty() ? "; the name has no extension" : ", not ." + extension));
}

std::string Extension(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.rfind('.');
  // A dot before the last separator belongs to a folder: "v1.2/clip" yields "", while
  // "v1.2/clip.tar.GZ" yields "gz". A backslash counts as a separator on every system.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string extension = path.substr(dot + 1);
  // tolower is undefined for negative values other than EOF, hence the cast for bytes above 127.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

bool WrittenDirectly(const std::string& output) {
  if (output == "-") return true;
  struct stat info;
  // A name that does not exist yet gives false, so it goes through the checks for ordinary files.
  return StatFile(output, info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

#if defined(_WIN32)
std::string ResolveLinks(const std::string& path) { return path; }
#else
std::string ResolveLinks(const std::string& path) {
  std::string at = path;
  for (int hop = 0; hop < 40; ++hop) {  // as many as the system follows
    struct stat info;
    if (lstat(at.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return at;
    // Some links report a size of 0, so 256 spare bytes are added. A result that fills the whole
    // buffer may be cut short, and the path reached so far is returned instead.
    std::string target(static_cast<size_t>(info.st_size) + 256, '\0');
    const ssize_t length = readlink(at.c_str(), target.data(), target.size());
    if (length < 0 || static_cast<size_t>(length) >= target.size()) return at;
    target.resize(static_cast<size_t>(length));
    const size_t slash = at.rfind('/');
    // A relative target counts from the link's own folder: /a/b pointing to c/d becomes /a/c/d. An
    // absolute target replaces the whole path.
    at = target[0] == '/' || slash == std::string::npos ? target : at.substr(0, slash + 1) + target;
  }
  return at;
}
#endif

std::string TemporaryFolder() {
#if defined(_WIN32)
  wchar_t folder[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  // GetTempPathW returns 0 on failure and the length it needs when the buffer is too small; both
  // cases fall back to the current folder.
  return length > 0 && length <= MAX_PATH ? Narrow(std::wstring(folder, length))
                                          : std::string(".\\");
#else
  const char* folder = std::getenv("TMPDIR");
  return std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/";
#endif
}

int ProcessId() {
#if defined(_WIN32)
  return _getpid();
#else
  return static_cast<int>(getpid());
#endif
}

ScratchFile::ScratchFile(const char* kind) {
  // Shared by all ScratchFile objects in the process and atomic, so two threads draw different
  // numbers.
  static std::atomic<unsigned> next{0};
  const std::string stem =
      TemporaryFolder() + "tolvane-" + kind + "-" + std::to_string(ProcessId());
  for (int attempt = 0; attempt < 1000; ++attempt) {
    Path = stem + "-" + std::to_string(next++) + ".csv";
    // O_EXCL makes open fail on a name already taken, and the loop then tries the next number.
    // Mode 0600 keeps the file to its owner.
    const int fd = open(Path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
      close(fd);
      return;
    }
    // Another number helps only against a taken name; a missing folder or a full disk would fail
    // the same way each time.
    if (errno != EEXIST) break;
  }
  const std::string reason = std::strerror(errno);
  Path.clear();
  Fail("cannot create a scratch file " + stem + "-N.csv: " + reason);
}

ScratchFile::~ScratchFile() {
  // An empty Path means there is nothing to remove.
  if (!Path.empty()) RemoveFile(Path);
}

}  // namespace tools
