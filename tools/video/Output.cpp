// Whole-or-nothing output files; see Output.h.
#include "tools/video/Output.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "tools/Files.h"
#include "tools/Messages.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#ifndef O_BINARY
// Zero adds nothing to the flags of open() on systems that have no text mode to switch off.
#define O_BINARY 0
#endif

namespace tools {

namespace {

// A failure with the system's reason for it.
[[noreturn]] void FailErrno(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// The temporary file being written, removed when the user interrupts the program.
char PendingTemp[4096];

extern "C" void RemovePendingTemp(int signal) {
  EndProgressLine();
  if (PendingTemp[0] != '\0') {
#if defined(_WIN32)
    _unlink(PendingTemp);
#else
    unlink(PendingTemp);
#endif
  }
#if defined(_WIN32)
  // _Exit runs no destructors or exit handlers; SIGINT, which is 2, gives exit code 130.
  std::_Exit(128 + signal);
#else
  // Ends as the signal would have ended the program, so a calling shell sees it.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
#endif
}

// A name is stored only if it fits with its closing zero, up to 4095 bytes, since a cut name could
// point at another file.
void SetPending(const std::string& temp) {
  PendingTemp[0] = '\0';
  if (temp.size() < sizeof PendingTemp) std::memcpy(PendingTemp, temp.c_str(), temp.size() + 1);
  CatchInterrupts();
}

bool MoveIntoPlace(const std::string& from, const std::string& to) {
#if defined(_WIN32)
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0) return true;
  // MoveFileExA does not report through errno, which FailErrno reads, so a general reason is set
  // here.
  errno = EACCES;
  return false;
#else
  return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

}  // namespace

void CatchInterrupts() {
  static bool installed = false;
  if (!installed) {
    std::signal(SIGINT, RemovePendingTemp);
    std::signal(SIGTERM, RemovePendingTemp);
    installed = true;
  }
}

// Picks one of three ways to write: standard output, a device or pipe directly, or a temporary
// file that only Commit() moves over the target.
OutputFile::OutputFile(const std::string& path) : path_(path) {
  if (path == "-") {
    toStdout_ = true;
    stream_ = stdout;
    return;
  }
  struct stat info;
  const bool exists = stat(path.c_str(), &info) == 0;
  if (exists && S_ISDIR(info.st_mode)) {
    throw std::runtime_error("cannot write " + path + ": it is a folder");
  }
  if (exists && !S_ISREG(info.st_mode)) {
    // A device or a pipe is written as it is: a file moved over it would replace it.
    direct_ = true;
    stream_ = std::fopen(path.c_str(), "wb");
    if (stream_ == nullptr) FailErrno("cannot write " + path);
    return;
  }
  // A symbolic link stays: the file it names is the one replaced, from beside it.
  target_ = ResolveLinks(path);
  for (int attempt = 0; attempt < 100 && stream_ == nullptr; ++attempt) {
    temp_ = target_ + ".tmp-" + std::to_string(ProcessId()) + "-" + std::to_string(attempt);
    // O_EXCL refuses a name already taken, and the loop tries the next: out.y4m.tmp-42-0, then
    // out.y4m.tmp-42-1, up to 99.
    const int fd = open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_BINARY, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      temp_.clear();
      FailErrno("cannot create " + path);
    }
    // Recorded only once open() has created the file, so an interrupt cannot delete one that
    // belongs to someone else.
    SetPending(temp_);
    stream_ = fdopen(fd, "wb");
    if (stream_ == nullptr) {
      close(fd);
      std::remove(temp_.c_str());
      temp_.clear();
      FailErrno("cannot create " + path);
    }
  }
  if (stream_ == nullptr) FailErrno("cannot create a temporary file beside " + path);
}

// A stream still open here means Commit() was not reached, so the temporary file is dropped and
// the target keeps its old content.
OutputFile::~OutputFile() {
  if (toStdout_ || stream_ == nullptr) return;
  std::fclose(stream_);
  if (direct_) return;
  std::remove(temp_.c_str());
  PendingTemp[0] = '\0';
}

void OutputFile::Write(const void* data, size_t size) {
  if (size == 0) return;
  if (std::fwrite(data, 1, size, stream_) != size) {
    FailErrno(toStdout_ ? std::string("cannot write standard output") : "cannot write " + path_);
  }
}

void OutputFile::Commit() {
  if (toStdout_) {
    if (std::fflush(stdout) != 0) FailErrno("cannot write standard output");
    return;
  }
  FILE* stream = stream_;
  // Cleared before anything can throw, so the destructor does not close the stream a second time.
  stream_ = nullptr;
  const bool flushed = std::fflush(stream) == 0;
  // fclose may overwrite errno, and the flush error is the one to report.
  const int flushError = errno;
  const bool closed = std::fclose(stream) == 0;
  if (!flushed || !closed) {
    if (!flushed) errno = flushError;
    const int error = errno;
    if (!direct_) std::remove(temp_.c_str());
    PendingTemp[0] = '\0';
    errno = error;
    FailErrno("cannot write " + path_);
  }
  if (direct_) return;
  if (!MoveIntoPlace(temp_, target_)) {
    // Kept across the cleanup, as std::remove may change errno.
    const int error = errno;
    std::remove(temp_.c_str());
    PendingTemp[0] = '\0';
    errno = error;
    FailErrno("cannot replace " + path_);
  }
  PendingTemp[0] = '\0';
}

void UseBinaryStdio() {
#if defined(_WIN32)
  // In text mode Windows would turn each 0x0A byte written into 0x0D 0x0A and corrupt the pixels.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
}

}  // namespace tools
