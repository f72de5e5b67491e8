// What the sequence tools' parts share about a sequence file's text.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tools::sequence_text {

inline constexpr size_t PieceBytes = 511;  // the module's line buffer, less its NUL
inline constexpr char CtrlZ = 0x1A;

inline std::string Num(int64_t value) { return std::to_string(value); }

inline bool IsBlank(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
  });
}

}  // namespace tools::sequence_text
