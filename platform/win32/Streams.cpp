// The file streams on Windows: the C library's own calls (text mode where asked).
#include "platform/Platform.h"

FILE* StreamOpen(const char* path, const char* mode) { return std::fopen(path, mode); }

int StreamGets(char* buffer, int size, FILE* file) {
  if (std::fgets(buffer, size, file) != nullptr) return 1;
  return std::ferror(file) ? -1 : 0;
}

int StreamWrite(FILE* file, const char* data, size_t size) {
  return std::fwrite(data, 1, size, file) == size ? 1 : 0;
}

int StreamClose(FILE* file) {
  const bool flushed = std::fflush(file) == 0;
  const bool closed = std::fclose(file) == 0;
  return flushed && closed ? 1 : 0;
}

void StreamRemove(const char* path) { std::remove(path); }
