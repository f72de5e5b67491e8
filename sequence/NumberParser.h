// The sequence file's number parser, shared by the module's loader and by the tools
// that must read a file exactly as the loader does. Every byte that is not a digit ends
// a number; a minus sign stays pending until the next number ends; numbers wrap in
// unsigned 32-bit arithmetic.
#pragma once

#include <cstdint>

inline constexpr int SequenceFields = 8;

// Reads up to eight numbers from one NUL-terminated line; returns how many it found.
inline int ParseSequenceLine(const char* line, int32_t numbers[SequenceFields]) {
  int found = 0;
  uint32_t value = 0;
  bool inNumber = false;
  uint32_t sign = 1;
  for (const char* p = line;; ++p) {
    const unsigned char byte = static_cast<unsigned char>(*p);
    if (byte == '-') sign = 0xFFFFFFFFu;
    if (byte >= '0' && byte <= '9') {
      inNumber = true;
      value = value * 10u + (byte - '0');
    } else if (inNumber) {
      numbers[found++] = static_cast<int32_t>(value * sign);
      value = 0;
      inNumber = false;
      sign = 1;
      if (found == SequenceFields) break;
    }
    if (byte == '\0') break;
  }
  return found;
}
