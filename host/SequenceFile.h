// Reading a sequence file without trusting its name, the one way for every host: only a
// file of a sequence's size is read, opened so that nothing can block, and the bytes are
// kept in a private copy the module's load path opens by name.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace host {

// The most bytes a sequence file can need. The module keeps at most 10000 steps and reads
// a file a line at a time into a 512-byte buffer, so a line gives it at most 511 bytes;
// with the CR of a CR LF line end that is 512 bytes on disk. 10000 steps, each on such a
// line, the longest the module reads whole, fill 10000 x 512 bytes (a file the module
// writes takes at most 104 bytes a step). A bigger file is no sequence: /dev/zero, a
// video chosen by mistake.
inline constexpr size_t MaxSequenceBytes = 10000 * 512;

// The whole file at `path`, or false with the reason: it cannot be opened, it is not a
// regular file (a folder, a device, a FIFO or socket, which are never waited on), or it
// holds more than MaxSequenceBytes. What a plug-in reads when its host names a file.
// Never throws.
bool ReadSequenceFile(const std::string& path, std::string& bytes, std::string& problem) noexcept;

// The same for a command line, which also takes a stream: "-" is standard input, and a
// pipe (process substitution, a FIFO a program writes to) is read once to its end, with
// the same limit. A FIFO that no program has open for writing and a device (a terminal,
// /dev/zero) are refused at once, never waited on. Never throws.
bool ReadSequenceInput(const std::string& path, std::string& bytes, std::string& problem) noexcept;

// A private copy of a sequence file's bytes under a name the module can open: a memory
// file natively, a temporary file on Windows, gone with the object. The copy keeps an
// instance's steps as they were when it was set, whatever becomes of the original.
class SequenceCopy {
 public:
  // Null with the reason when no copy can be made. Never throws.
  static std::shared_ptr<const SequenceCopy> Make(std::string bytes, std::string& problem) noexcept;
  ~SequenceCopy();
  SequenceCopy(const SequenceCopy&) = delete;
  SequenceCopy& operator=(const SequenceCopy&) = delete;

  const std::string& Path() const { return path_; }
  const std::string& Bytes() const { return bytes_; }

 private:
  SequenceCopy(std::string bytes, std::string path, int fd);
  std::string bytes_;
  std::string path_;
  int fd_;  // natively the memory file; -1 on Windows
};

}  // namespace host
