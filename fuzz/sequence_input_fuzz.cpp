// Any bytes as a sequence the command line is given, through the one reader every host
// uses: as a file, through a pipe (process substitution) or through a FIFO whose writer
// opens it after the reader. The reader must give back exactly the bytes, or refuse
// them only for being past the size limit; the private copy the module opens must hold
// them; and what the command line says of them must agree with its check: every line
// the warnings count as read otherwise is a line the check lists, UTF-16 text is one
// finding, and a byte-order mark at the start reads as blanks would.
//
// Input: byte 0 picks the way in (its value modulo 3: file, pipe, FIFO); the rest is
// the sequence.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "host/SequenceFile.h"
#include "host/standin/Host.h"
#include "tools/sequence/SequenceInput.h"
#include "tools/sequence/SequenceTools.h"

namespace {

void Check(bool good) {
  if (!good) __builtin_trap();
}

std::string Scratch(const char* kind) {
  return "/tmp/sequence_input_fuzz." + std::to_string(getpid()) + "." + kind;
}

// Writes all of `bytes` to `fd`, then closes it; a reader that stopped early ends it.
void WriteAll(int fd, const std::string& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
}

bool ReadThroughFile(const std::string& bytes, std::string& got, std::string& problem) {
  const std::string path = Scratch("csv");
  FILE* file = std::fopen(path.c_str(), "wb");
  Check(file != nullptr);
  Check(std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size());
  Check(std::fclose(file) == 0);
  const bool read = host::ReadSequenceInput(path, got, problem);
  std::remove(path.c_str());
  return read;
}

bool ReadThroughPipe(const std::string& bytes, std::string& got, std::string& problem) {
  int ends[2];
  Check(pipe(ends) == 0);
  std::thread writer(WriteAll, ends[1], bytes);
  const bool read =
      host::ReadSequenceInput("/proc/self/fd/" + std::to_string(ends[0]), got, problem);
  close(ends[0]);
  writer.join();
  return read;
}

bool ReadThroughFifo(const std::string& bytes, std::string& got, std::string& problem) {
  const std::string path = Scratch("fifo");
  std::remove(path.c_str());
  Check(mkfifo(path.c_str(), 0600) == 0);
  std::thread writer([&] {
    const int fd = open(path.c_str(), O_WRONLY);  // waits for the reader, as `cat > fifo` does
    Check(fd >= 0);
    WriteAll(fd, bytes);
  });
  const bool read = host::ReadSequenceInput(path, got, problem);
  writer.join();
  std::remove(path.c_str());
  return read;
}

std::string FileBytes(const std::string& path) {
  std::string bytes;
  FILE* file = std::fopen(path.c_str(), "rb");
  Check(file != nullptr);
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
  std::fclose(file);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const FilterTable& table = *host::LoadModule();
  static const tools::ControlNames names = tools::NamesOf(table);
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string got;
  std::string problem;
  bool read = false;
  switch (data[0] % 3) {
    case 0:
      read = ReadThroughFile(bytes, got, problem);
      break;
    case 1:
      read = ReadThroughPipe(bytes, got, problem);
      break;
    default:
      read = ReadThroughFifo(bytes, got, problem);
      break;
  }
  if (bytes.size() > host::MaxSequenceBytes) {
    Check(!read && got.empty());
    return 0;
  }
  Check(read);
  Check(got == bytes);
  std::string why;
  const std::shared_ptr<const host::SequenceCopy> copy = host::SequenceCopy::Make(got, why);
  Check(copy != nullptr);
  Check(FileBytes(copy->Path()) == bytes);

  const tools::CheckResult check = tools::CheckSequence(bytes, tools::RangesOf(table), names);
  std::vector<int64_t> lines;
  for (const tools::CheckFinding& f : check.Findings) lines.push_back(f.Line);
  for (const int64_t line : tools::LinesReadOtherwise(bytes, names)) {
    Check(std::find(lines.begin(), lines.end(), line) != lines.end());
  }
  if (tools::LooksLikeUtf16(bytes)) {
    Check(!check.Findings.empty());
    Check(check.Findings[0].Text.find("is UTF-16 text") != std::string::npos);
  } else if (tools::StartsWithByteOrderMark(bytes)) {
    // The mark reads as blanks would: the same findings, in the same words.
    const tools::CheckResult blanks =
        tools::CheckSequence("   " + bytes.substr(3), tools::RangesOf(table), names);
    Check(blanks.Findings.size() == check.Findings.size());
    for (size_t i = 0; i < check.Findings.size(); ++i) {
      Check(blanks.Findings[i].Text == check.Findings[i].Text);
    }
  }
  return 0;
}
