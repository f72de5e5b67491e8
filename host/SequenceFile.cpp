// Reading the sequence file a host names; see SequenceFile.h.
#include "host/SequenceFile.h"

#include <cerrno>
#include <cstring>
#include <new>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>

#include <cstdio>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace host {

namespace {

const std::string TooBig = "it holds more than " + std::to_string(MaxSequenceBytes) +
                           " bytes, more than any sequence file";
const char* const NotRegular = "it is not a regular file";
const char* const Device = "it is a device, not a sequence file";
const char* const NoWriter = "it is a FIFO that no program writes to";
#if !defined(_WIN32)
constexpr int WriterGraceMs = 500;  // how long a FIFO's writer has to open it
#endif

#if defined(_WIN32)
std::string LastError() { return "Windows error " + std::to_string(GetLastError()); }

// Reads an open file whose size fstat-like checks allowed, up to one byte past the limit.
bool ReadOpen(HANDLE file, std::string& bytes, std::string& problem) {
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
      problem = LastError();
      return false;
    }
    if (got == 0) return true;
    if (bytes.size() + got > MaxSequenceBytes) {
      problem = TooBig;
      return false;
    }
    bytes.append(buffer, got);
  }
}

// Opens for reading without blocking anyone. Hosts on Windows (MLT, ffmpeg) hand over
// paths in UTF-8; a name that is no UTF-8 is taken in the system's code page.
HANDLE OpenForReading(const std::string& path) {
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  const int length = static_cast<int>(path.size());
  const int wide =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), length, nullptr, 0);
  if (wide <= 0) {
    return CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  std::wstring name(static_cast<size_t>(wide), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), length, name.data(), wide);
  return CreateFileW(name.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Asks an open handle what it is and reads it: a disk file of a sequence's size, or, when
// `pipes` allows it, a pipe to its end.
bool ReadHandle(HANDLE file, bool pipes, std::string& bytes, std::string& problem) {
  const DWORD type = GetFileType(file);
  if (type == FILE_TYPE_PIPE && pipes) return ReadOpen(file, bytes, problem);
  if (type == FILE_TYPE_CHAR && pipes) {
    problem = Device;
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  LARGE_INTEGER size{};
  if (type != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info)) {
    problem = NotRegular;
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    problem = "it is a folder";
  } else if (!GetFileSizeEx(file, &size)) {
    problem = LastError();
  } else if (static_cast<unsigned long long>(size.QuadPart) > MaxSequenceBytes) {
    problem = TooBig;
  } else {
    return ReadOpen(file, bytes, problem);
  }
  return false;
}

// Opens by name, then asks the open handle what it is: no gap between check and open.
bool ReadChecked(const std::string& path, bool pipes, std::string& bytes, std::string& problem) {
  if (pipes && path == "-") {
    const auto in = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdin)));
    if (in == INVALID_HANDLE_VALUE) {
      problem = "there is no standard input";
      return false;
    }
    return ReadHandle(in, pipes, bytes, problem);
  }
  HANDLE file = OpenForReading(path);
  if (file == INVALID_HANDLE_VALUE) {
    problem = GetLastError() == ERROR_ACCESS_DENIED ? "access denied or a folder" : LastError();
    return false;
  }
  const bool ok = ReadHandle(file, pipes, bytes, problem);
  CloseHandle(file);
  return ok;
}
#else
// Reads an open descriptor whose fstat allowed it, up to one byte past the limit, in
// case the file grows while it is read.
bool ReadOpen(int fd, std::string& bytes, std::string& problem) {
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      problem = std::strerror(errno);
      return false;
    }
    if (got == 0) return true;
    if (bytes.size() + static_cast<size_t>(got) > MaxSequenceBytes) {
      problem = TooBig;
      return false;
    }
    bytes.append(buffer, static_cast<size_t>(got));
  }
}

// A FIFO or pipe opened without blocking. A writer that was waiting for a reader to
// open it gets a moment to start; when none has the FIFO open for writing by then,
// nothing will come and it is refused. A writer that came and went without writing
// leaves an empty file. Otherwise it is read to its end, waiting for its writer.
bool ReadPipe(int fd, std::string& bytes, std::string& problem) {
  pollfd wait{fd, POLLIN, 0};
  int ready;
  do {
    ready = poll(&wait, 1, WriterGraceMs);
  } while (ready < 0 && errno == EINTR);
  char first[1];
  ssize_t got;
  do {
    got = read(fd, first, 1);
  } while (got < 0 && errno == EINTR);
  if (got == 0) {
    if (ready > 0 && (wait.revents & POLLHUP) != 0) return true;
    problem = NoWriter;
    return false;
  }
  if (got < 0 && errno != EAGAIN) {
    problem = std::strerror(errno);
    return false;
  }
  if (got == 1) bytes.push_back(first[0]);
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    problem = std::strerror(errno);
    return false;
  }
  return ReadOpen(fd, bytes, problem);
}

// Asks an open descriptor what it is and reads it: a regular file of a sequence's size,
// or, when `pipes` allows it, a pipe or FIFO (`opened` says the descriptor was opened
// here, without blocking; standard input is read as it is).
bool ReadDescriptor(int fd, bool pipes, bool opened, std::string& bytes, std::string& problem) {
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    problem = std::strerror(errno);
  } else if (S_ISDIR(info.st_mode)) {
    problem = "it is a folder";
  } else if ((S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) && pipes) {
    problem = Device;
  } else if (S_ISFIFO(info.st_mode) && pipes) {
    return opened ? ReadPipe(fd, bytes, problem) : ReadOpen(fd, bytes, problem);
  } else if (!S_ISREG(info.st_mode)) {
    problem = NotRegular;
  } else if (static_cast<unsigned long long>(info.st_size) > MaxSequenceBytes) {
    problem = TooBig;
  } else {
    return ReadOpen(fd, bytes, problem);
  }
  return false;
}

// Opens without blocking (a FIFO without a writer would wait forever otherwise), then
// asks the open descriptor what it is: no gap between check and open.
bool ReadChecked(const std::string& path, bool pipes, std::string& bytes, std::string& problem) {
  if (pipes && path == "-") return ReadDescriptor(STDIN_FILENO, pipes, false, bytes, problem);
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    problem = std::strerror(errno);
    return false;
  }
  const bool ok = ReadDescriptor(fd, pipes, true, bytes, problem);
  close(fd);
  return ok;
}
#endif

// Either reading, with everything that can be thrown turned into a reason.
bool ReadGuarded(const std::string& path, bool pipes, std::string& bytes,
                 std::string& problem) noexcept {
  try {
    bytes.clear();
    if (ReadChecked(path, pipes, bytes, problem)) return true;
  } catch (const std::bad_alloc&) {
    problem = "no memory to read it";
  } catch (...) {
    problem = "it cannot be read";
  }
  std::string().swap(bytes);
  return false;
}

}  // namespace

bool ReadSequenceFile(const std::string& path, std::string& bytes, std::string& problem) noexcept {
  return ReadGuarded(path, false, bytes, problem);
}

bool ReadSequenceInput(const std::string& path, std::string& bytes, std::string& problem) noexcept {
  return ReadGuarded(path, true, bytes, problem);
}

SequenceCopy::SequenceCopy(std::string bytes, std::string path, int fd)
    : bytes_(std::move(bytes)), path_(std::move(path)), fd_(fd) {}

#if defined(_WIN32)
SequenceCopy::~SequenceCopy() { DeleteFileA(path_.c_str()); }

// A file of the user's temporary folder, written whole before the module opens it.
std::shared_ptr<const SequenceCopy> SequenceCopy::Make(std::string bytes,
                                                       std::string& problem) noexcept {
  try {
    char folder[MAX_PATH + 1] = {};
    char name[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathA(sizeof folder, folder);
    if (length == 0 || length > MAX_PATH || GetTempFileNameA(folder, "tvs", 0, name) == 0) {
      problem = "cannot make a temporary copy (" + LastError() + ")";
      return nullptr;
    }
    std::shared_ptr<const SequenceCopy> copy(new SequenceCopy(std::move(bytes), name, -1));
    HANDLE file = CreateFileA(name, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                              FILE_ATTRIBUTE_TEMPORARY, nullptr);
    bool written = file != INVALID_HANDLE_VALUE;
    for (size_t done = 0; written && done < copy->bytes_.size();) {
      DWORD n = 0;
      const size_t left = copy->bytes_.size() - done;
      const DWORD ask = left > 65536 ? 65536 : static_cast<DWORD>(left);
      written = WriteFile(file, copy->bytes_.data() + done, ask, &n, nullptr) && n > 0;
      done += n;
    }
    if (file != INVALID_HANDLE_VALUE && !CloseHandle(file)) written = false;
    if (!written) {
      problem = "cannot make a temporary copy (" + LastError() + ")";
      return nullptr;
    }
    return copy;
  } catch (...) {
    problem = "no memory to keep it";
    return nullptr;
  }
}
#else
SequenceCopy::~SequenceCopy() { close(fd_); }

// A memory file, named through /proc/self/fd.
std::shared_ptr<const SequenceCopy> SequenceCopy::Make(std::string bytes,
                                                       std::string& problem) noexcept {
  try {
    const int fd = memfd_create("tolvane-sequence", MFD_CLOEXEC);
    if (fd < 0) {
      problem = std::string("cannot keep it in memory: ") + std::strerror(errno);
      return nullptr;
    }
    std::shared_ptr<const SequenceCopy> copy;
    try {
      copy.reset(new SequenceCopy(std::move(bytes), "/proc/self/fd/" + std::to_string(fd), fd));
    } catch (...) {
      close(fd);
      throw;
    }
    for (size_t done = 0; done < copy->bytes_.size();) {
      const ssize_t n = write(fd, copy->bytes_.data() + done, copy->bytes_.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        problem = std::string("cannot keep it in memory: ") + std::strerror(errno);
        return nullptr;
      }
      done += static_cast<size_t>(n);
    }
    return copy;
  } catch (...) {
    problem = "no memory to keep it";
    return nullptr;
  }
}
#endif

}  // namespace host
