// The tool as a child process; see ToolProcess.h.
#include "mlt/ToolProcess.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

// Runs the command line tool as a child and talks to it over four pipes. FindTool picks the
// program and Start spawns it; Write then feeds standard input, and Finish closes that input,
// drains the rest and reaps the child. Both move bytes through Pump, which polls the open pipes
// together, so reading goes on while writing waits. A descriptor of -1 means that pipe is done,
// and the loops end on that state; outcome_ gathers the result as it arrives.
extern char** environ;

namespace tolvane_mlt {

namespace fs = std::filesystem;

namespace {

// The folder this module was loaded from, its links resolved.
std::string ModuleFolder() {
  // dladdr on the address of a function in this module names the shared object that holds it,
  // wherever the host loaded it from. An empty result makes FindTool skip the places beside the
  // module.
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&FindTool), &info) == 0 || info.dli_fname == nullptr)
    return "";
  char* real = realpath(info.dli_fname, nullptr);
  if (real == nullptr) return "";
  std::string path = real;
  std::free(real);
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

bool Runnable(const std::string& path) { return !path.empty() && access(path.c_str(), X_OK) == 0; }

// While a write may meet a pipe whose reader is gone: SIGPIPE held back on this thread and
// taken off again if the write raised it, so the editor's own handling is never disturbed.
class QuietPipe {
 public:
  QuietPipe() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    // A SIGPIPE already pending belongs to someone else, so the destructor must leave it pending.
    pendingBefore_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~QuietPipe() {
    if (!pendingBefore_) {
      sigset_t pending;
      sigemptyset(&pending);
      sigpending(&pending);
      if (sigismember(&pending, SIGPIPE) == 1) {
        // The zero timeout makes sigtimedwait take the signal without waiting. This has to come
        // before the old mask is restored, since unblocking a pending SIGPIPE would deliver it.
        const timespec none{};
        while (sigtimedwait(&pipe_, nullptr, &none) < 0 && errno == EINTR) {
        }
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  QuietPipe(const QuietPipe&) = delete;
  QuietPipe& operator=(const QuietPipe&) = delete;

 private:
  sigset_t pipe_;
  sigset_t old_;
  bool pendingBefore_ = false;
};

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// A pipe whose child end is above the standard descriptors and 3, so that moving it into
// place never meets itself; both ends close on exec.
bool MakePipe(int (&ends)[2], bool childReads) {
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  int& childEnd = ends[childReads ? 0 : 1];
  // Takes the lowest free descriptor from 10 up. If the host had closed its standard output, a
  // pipe end could be 1, and Start's dup2 onto 1 would overwrite it before it was moved to 3.
  const int moved = fcntl(childEnd, F_DUPFD_CLOEXEC, 10);
  if (moved < 0) {
    close(ends[0]);
    close(ends[1]);
    return false;
  }
  close(childEnd);
  childEnd = moved;
  const int parentEnd = ends[childReads ? 1 : 0];
  // Only the parent's end becomes non-blocking; the child gets ordinary blocking descriptors.
  fcntl(parentEnd, F_SETFL, fcntl(parentEnd, F_GETFL) | O_NONBLOCK);
  return true;
}

}  // namespace

ToolLocation FindTool() {
  const char* given = std::getenv("TOLVANE_TOOL");
  // The variable's value is not tested with Runnable, so a wrong path shows up as Start's failure
  // and not as a silent fall to another copy.
  if (given != nullptr && given[0] != '\0') return {given, false, "TOLVANE_TOOL"};
  const std::string folder = ModuleFolder();
  if (!folder.empty()) {
    for (const char* relative :
         {TOLVANE_TOOL_BESIDE_INSTALLED_MODULE, TOLVANE_TOOL_BESIDE_BUILT_MODULE}) {
      const std::string path = (fs::path(folder) / relative).lexically_normal().string();
      if (Runnable(path)) return {path, false, "beside the module"};
    }
  }
  if (Runnable(TOLVANE_TOOL_INSTALLED)) return {TOLVANE_TOOL_INSTALLED, false, "installed"};
  return {"tolvane", true, "PATH"};
}

ToolProcess::~ToolProcess() {
  if (pid_ > 0) {
    // A pid still set means Finish has not run. It waits for the child to end, so the child is
    // killed first.
    kill(pid_, SIGKILL);
    Finish();
  }
  CloseFd(in_);
  CloseFd(side_);
  CloseFd(out_);
  CloseFd(err_);
}

bool ToolProcess::Start(const ToolLocation& tool, const std::vector<std::string>& arguments,
                        std::string side, std::string& problem) {
  int in[2], sidePipe[2], out[2], err[2];
  if (!MakePipe(in, true)) {
    problem = std::strerror(errno);
    return false;
  }
  if (!MakePipe(sidePipe, true)) {
    problem = std::strerror(errno);
    close(in[0]);
    close(in[1]);
    return false;
  }
  if (!MakePipe(out, false)) {
    problem = std::strerror(errno);
    for (int fd : {in[0], in[1], sidePipe[0], sidePipe[1]}) close(fd);
    return false;
  }
  if (!MakePipe(err, false)) {
    problem = std::strerror(errno);
    for (int fd : {in[0], in[1], sidePipe[0], sidePipe[1], out[0], out[1]}) close(fd);
    return false;
  }
  std::vector<std::string> words = {tool.Program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers refer into the strings of words, which must therefore be complete before this
  // loop and stay unchanged until the spawn.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 leaves close-on-exec off on the copy, so of these pipes the child keeps just descriptors
  // 0 to 3.
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_adddup2(&actions, sidePipe[0], 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, brokenPipe;
  sigemptyset(&none);
  sigemptyset(&brokenPipe);
  sigaddset(&brokenPipe, SIGPIPE);
  // A child inherits the signal mask and ignored signals. The tool starts with nothing blocked and
  // SIGPIPE at its default, whatever the editor has set.
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &brokenPipe);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int failed =
      tool.Search
          ? posix_spawnp(&pid, tool.Program.c_str(), &actions, &attributes, argv.data(), environ)
          : posix_spawn(&pid, tool.Program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop the child's ends: while it held a write end of the output pipes, reading
  // them would never reach the end.
  for (int fd : {in[0], sidePipe[0], out[1], err[1]}) close(fd);
  in_ = in[1];
  side_ = sidePipe[1];
  out_ = out[0];
  err_ = err[0];
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (failed != 0) {
    problem = std::strerror(failed);
    CloseFd(in_);
    CloseFd(side_);
    CloseFd(out_);
    CloseFd(err_);
    return false;
  }
  pid_ = pid;
  outcome_.Started = true;
  sideBytes_ = std::move(side);
  sideDone_ = 0;
  // With nothing to send, closing at once lets the child read an immediate end on descriptor 3.
  if (sideBytes_.empty()) CloseFd(side_);
  return true;
}

void ToolProcess::Keep(int& fd, std::string& into, size_t limit, bool* cut) {
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
      // Bytes beyond the limit are still read and dropped, or the child would block on a full
      // pipe. With 65000 bytes held of a 65536 limit, a read of 1000 keeps 536 and drops 464.
      const size_t room = into.size() < limit ? limit - into.size() : 0;
      const size_t kept = static_cast<size_t>(got) < room ? static_cast<size_t>(got) : room;
      into.append(buffer, kept);
      if (kept < static_cast<size_t>(got) && cut != nullptr) *cut = true;
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    CloseFd(fd);  // the end, or an error that ends it
    return;
  }
}

void ToolProcess::CloseInput() { CloseFd(in_); }

ptrdiff_t ToolProcess::Pump(const uint8_t* data, size_t size) {
  pollfd fds[4];
  int n = 0;
  // Standard input is polled only when there is data for it, because an idle pipe with room would
  // make poll return at once.
  const int inAt = size > 0 && in_ >= 0 ? n : -1;
  if (inAt >= 0) fds[n++] = {in_, POLLOUT, 0};
  const int sideAt = side_ >= 0 ? n : -1;
  if (sideAt >= 0) fds[n++] = {side_, POLLOUT, 0};
  const int outAt = out_ >= 0 ? n : -1;
  if (outAt >= 0) fds[n++] = {out_, POLLIN, 0};
  const int errAt = err_ >= 0 ? n : -1;
  if (errAt >= 0) fds[n++] = {err_, POLLIN, 0};
  if (n == 0) return in_ >= 0 ? 0 : -1;
  if (poll(fds, static_cast<nfds_t>(n), -1) < 0) {
    if (errno == EINTR) return 0;
    CloseFd(in_);  // nothing more can be said to the child nor heard from it
    CloseFd(side_);
    CloseFd(out_);
    CloseFd(err_);
    return -1;
  }
  ptrdiff_t written = 0;
  // Made after poll, so SIGPIPE is held back for the writes and not during the wait.
  const QuietPipe quiet;
  // Any event counts, not just POLLOUT: when the reader is gone, the write fails and that closes
  // the pipe.
  if (sideAt >= 0 && fds[sideAt].revents != 0) {
    const ssize_t put = write(side_, sideBytes_.data() + sideDone_, sideBytes_.size() - sideDone_);
    if (put > 0) sideDone_ += static_cast<size_t>(put);
    if ((put < 0 && errno != EAGAIN && errno != EINTR) || sideDone_ == sideBytes_.size()) {
      CloseFd(side_);
    }
  }
  if (inAt >= 0 && fds[inAt].revents != 0) {
    const ssize_t put = write(in_, data, size);
    if (put > 0) written = put;
    if (put < 0 && errno != EAGAIN && errno != EINTR) {
      CloseFd(in_);
      written = -1;
    }
  }
  if (outAt >= 0 && fds[outAt].revents != 0) Keep(out_, outcome_.Out, MaxOut, &outcome_.OutCut);
  if (errAt >= 0 && fds[errAt].revents != 0) Keep(err_, outcome_.Err, MaxErr, nullptr);
  return written;
}

bool ToolProcess::Write(const uint8_t* data, size_t size) {
  while (size > 0) {
    if (in_ < 0) return false;
    const ptrdiff_t put = Pump(data, size);
    if (put < 0) return false;
    // Pump may return 0 when only another pipe was ready; the loop then offers the same bytes
    // again.
    data += put;
    size -= static_cast<size_t>(put);
  }
  return in_ >= 0;
}

ToolOutcome ToolProcess::Finish() {
  CloseInput();
  // Both outputs are read to their end before waitpid, since a child blocked on a full pipe would
  // never exit.
  while (out_ >= 0 || err_ >= 0 || side_ >= 0) {
    if (out_ < 0 && err_ < 0) CloseFd(side_);  // nobody left to read it
    Pump(nullptr, 0);
  }
  if (pid_ > 0) {
    int status = 0;
    pid_t reaped;
    do {
      reaped = waitpid(pid_, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    if (reaped == pid_) {
      // An exit with code 3 gives Exited true and Status 3; a death by SIGKILL leaves Exited false
      // and sets Signal to 9.
      if (WIFEXITED(status)) {
        outcome_.Exited = true;
        outcome_.Status = WEXITSTATUS(status);
      } else if (WIFSIGNALED(status)) {
        outcome_.Signal = WTERMSIG(status);
      }
    }
    // Once reaped, the pid may be given to another process, so the destructor must not kill it. A
    // further Finish returns the same outcome.
    pid_ = -1;
  }
  return outcome_;
}

}  // namespace tolvane_mlt
