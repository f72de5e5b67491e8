// Code page 932 to UTF-8: iconv(3) natively, the system's code page tables on Windows.
#include "host/Text.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <iconv.h>
#endif

#include <vector>

namespace host {

#if defined(_WIN32)

std::string Cp932ToUtf8(const std::string& text) {
  // MultiByteToWideChar fails on a length of 0, which would otherwise look like a conversion
  // error.
  if (text.empty()) return text;
  const int size = static_cast<int>(text.size());
  // Each conversion runs twice, first without a buffer to learn the size. Passing the length
  // explicitly keeps a terminator out of the count.
  const int wide = MultiByteToWideChar(932, 0, text.data(), size, nullptr, 0);
  if (wide <= 0) return std::string(text.size(), '?');
  std::vector<wchar_t> buffer(static_cast<size_t>(wide));
  MultiByteToWideChar(932, 0, text.data(), size, buffer.data(), wide);
  const int bytes =
      WideCharToMultiByte(CP_UTF8, 0, buffer.data(), wide, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, buffer.data(), wide, out.data(), bytes, nullptr, nullptr);
  return out;
}

#else

std::string Cp932ToUtf8(const std::string& text) {
  iconv_t cd = iconv_open("UTF-8", "CP932");
  // Without a converter the text is returned unconverted.
  if (cd == reinterpret_cast<iconv_t>(-1)) return text;
  std::string out;
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  char buffer[256];
  while (inLeft > 0) {
    char* to = buffer;
    size_t toLeft = sizeof buffer;
    const size_t done = iconv(cd, &in, &inLeft, &to, &toLeft);
    out.append(buffer, static_cast<size_t>(to - buffer));
    // iconv also returns -1 when the buffer is full, but then it has produced output and the loop
    // just goes on. Good text before a bad byte is kept in one round, and the next round,
    // producing nothing, replaces the byte.
    if (done == static_cast<size_t>(-1) && toLeft == sizeof buffer) {
      // An invalid or cut-off sequence, with nothing converted: skip one byte.
      out.push_back('?');
      ++in;
      --inLeft;
    }
  }
  iconv_close(cd);
  return out;
}

#endif

}  // namespace host
