// Output files that appear whole or not at all.
#pragma once

#include <cstdio>
#include <string>

namespace tools {

// Writes into a temporary file beside `path` and moves it over `path` on Commit; when
// the object goes without a Commit (an error), the temporary file is removed and
// `path` stays as it was. The path "-" writes to standard output instead, and a path
// that names a device or a pipe is written directly. A symbolic link is kept: the file
// it names is written, through a temporary file beside that file.
class OutputFile {
 public:
  explicit OutputFile(const std::string& path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Throws std::runtime_error when the bytes cannot be written.
  void Write(const void* data, size_t size);
  void Write(const std::string& bytes) { Write(bytes.data(), bytes.size()); }
  // Flushes, closes and moves the file into place; throws on any failure.
  void Commit();

 private:
  std::string path_;
  std::string target_;  // path_ with its symbolic links followed
  std::string temp_;
  FILE* stream_ = nullptr;
  bool toStdout_ = false;
  bool direct_ = false;  // a device or a pipe, written without a temporary file
};

// On SIGINT and SIGTERM: ends the progress line, removes the temporary file being
// written, and ends the program as the signal would.
void CatchInterrupts();

// A temporary file written otherwise than through OutputFile (by a muxer, which seeks in
// it): removed on SIGINT and SIGTERM as OutputFile's is, until released.
void MarkPendingTemp(const std::string& temp);
void ReleasePendingTemp();

// Sets standard input and output to binary mode (Windows); nothing elsewhere.
void UseBinaryStdio();

}  // namespace tools
