// The platform functions the module calls, for builds off Windows: a tiny window
// model that keeps texts, children and fonts, recorded message boxes, a page allocator
// over the heap, a code-page-932-aware PathRemoveExtensionA, and file streams that can
// be made to fail.
#include "platform/standin/Standin.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace Standin {
namespace {

// Keeps the effects of the window, font, message and memory calls in one module-wide Record, which
// tests read through Recorded. Handles are one-based positions in its vectors rather than
// pointers, so WindowOf and FontOf turn them back into entries. A test arms a failure through a
// Fail function, and the matching platform call checks that countdown or flag when it runs.
// Streams have their own list of open files, from which StreamGets learns whether to translate
// line ends.
Record State;
int AllocationToFail = 0;
int WriteToFail = 0;
int ReadToFail = 0;
bool CloseFails = false;
bool MoveFails = false;

HWND HandleOfWindow(size_t index) { return reinterpret_cast<HWND>(index + 1); }

// Counts down an injected failure; true when this call is the one to fail.
bool Due(int& countdown) {
  // Zero means nothing is armed. With 2 armed, the first call takes it to 1 and goes ahead, the
  // second takes it to 0 and fails, and later calls go ahead again.
  if (countdown <= 0) return false;
  return --countdown == 0;
}

}  // namespace

Record& Recorded() { return State; }

void Reset() {
  // Handles restart at 1 after this, so old handles and Window pointers must be dropped. Blocks
  // still held are not freed, only their count is cleared, so release them first.
  State = Record{};
  AllocationToFail = WriteToFail = ReadToFail = 0;
  CloseFails = false;
  MoveFails = false;
}

HWND MakeWindow(const std::string& title) {
  Window window;
  window.ClassName = "#32770";
  window.Text = title;
  State.Windows.push_back(window);
  return HandleOfWindow(State.Windows.size() - 1);
}

Window* WindowOf(HWND handle) {
  const uintptr_t index = reinterpret_cast<uintptr_t>(handle);
  if (index == 0 || index > State.Windows.size()) return nullptr;
  // Points into the vector, so it holds only until another window is created or Reset runs.
  return &State.Windows[index - 1];
}

Font* FontOf(HFONT handle) {
  const uintptr_t index = reinterpret_cast<uintptr_t>(handle);
  if (index == 0 || index > State.Fonts.size()) return nullptr;
  return &State.Fonts[index - 1];
}

std::vector<HWND> Children(HWND parent) {
  std::vector<HWND> children;
  for (size_t i = 0; i < State.Windows.size(); ++i) {
    if (State.Windows[i].Parent == parent) children.push_back(HandleOfWindow(i));
  }
  return children;
}

void FailAllocation(int n) { AllocationToFail = n; }
void FailWrite(int n) { WriteToFail = n; }
void FailRead(int n) { ReadToFail = n; }
void FailClose(bool fail) { CloseFails = fail; }
void FailMove(bool fail) { MoveFails = fail; }

}  // namespace Standin

using Standin::State;

LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD type, DWORD protect) {
  void* block = nullptr;
  // Due is tested first so that a call with bad arguments still counts towards the injected
  // failure.
  if (!Standin::Due(Standin::AllocationToFail) && address == nullptr && type == MEM_COMMIT &&
      protect == PAGE_READWRITE && size != 0) {
    // Zeroed, as freshly committed pages are; TakeBand relies on this when it starts a band with
    // an empty extent.
    block = std::calloc(1, size);
  }
  if (block != nullptr) ++State.LiveBlocks;
  State.Allocations.push_back({address, block, size, type, protect});
  return block;
}

BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD type) {
  State.Releases.push_back({address, size, type});
  // MEM_RELEASE has to come with size 0, as on Windows. A refused call stays in Releases but
  // leaves the block and LiveBlocks as they were.
  if (address == nullptr || size != 0 || type != MEM_RELEASE) return 0;
  std::free(address);
  --State.LiveBlocks;
  return 1;
}

BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD) {
  if (Standin::MoveFails) {
    // Cleared on use, so a second try reaches rename, which replaces an existing target file
    // whatever the flags say.
    Standin::MoveFails = false;
    return 0;
  }
  return std::rename(from, to) == 0 ? 1 : 0;
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR caption, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param) {
  // With this style bit set, the parent must be a window known here; otherwise creation fails and
  // no handle is used up.
  if ((style & 0x40000000u) != 0 && Standin::WindowOf(parent) == nullptr) return nullptr;
  Standin::Window window;
  window.ClassName = className != nullptr ? className : "";
  window.Text = caption != nullptr ? caption : "";
  window.ExStyle = exStyle;
  window.Style = style;
  window.X = x;
  window.Y = y;
  window.Width = width;
  window.Height = height;
  window.Parent = parent;
  window.Menu = reinterpret_cast<uintptr_t>(menu);
  window.Instance = instance;
  window.Param = param;
  State.Windows.push_back(window);
  return Standin::HandleOfWindow(State.Windows.size() - 1);
}

LRESULT SendMessageA(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
  State.Sent.push_back({handle, message, wparam, lparam});
  Standin::Window* window = Standin::WindowOf(handle);
  if (window != nullptr && message == WM_SETFONT) window->Font = reinterpret_cast<HFONT>(wparam);
  return 0;
}

BOOL SetWindowTextA(HWND handle, LPCSTR text) {
  State.TitlesSet.emplace_back(handle, text != nullptr ? text : "");
  Standin::Window* window = Standin::WindowOf(handle);
  if (window == nullptr) return 0;
  window->Text = text != nullptr ? text : "";
  return 1;
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  State.MessageBoxes.push_back(
      {owner, text != nullptr ? text : "", caption != nullptr ? caption : "", type});
  return 1;  // IDOK
}

// %s, %d and %%, as the module uses them; output is cut at 1024 bytes like the original.
int wsprintfA(LPSTR out, LPCSTR format, ...) {
  constexpr size_t Limit = 1024;
  va_list args;
  va_start(args, format);
  size_t n = 0;
  auto put = [&](char c) {
    // Stops at 1023 characters so that the terminator written to out[n] stays within 1024 bytes.
    // The caller's buffer needs that much room unless its output is known to be shorter.
    if (n < Limit - 1) out[n++] = c;
  };
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') {
      put(*p);
      continue;
    }
    ++p;
    if (*p == 's') {
      const char* s = va_arg(args, const char*);
      for (; s != nullptr && *s != '\0'; ++s) put(*s);
    } else if (*p == 'd') {
      char digits[16];
      std::snprintf(digits, sizeof digits, "%d", va_arg(args, int));
      for (const char* s = digits; *s != '\0'; ++s) put(*s);
    } else if (*p == '\0') {
      // A lone % at the end leaves the loop here, before ++p could step past the terminator.
      break;
    } else {
      put(*p);
    }
  }
  va_end(args);
  out[n] = '\0';
  return static_cast<int>(n);
}

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                  DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCSTR face) {
  State.Fonts.push_back({height, width, escapement, orientation, weight, italic, underline,
                         strikeOut, charSet, outPrecision, clipPrecision, quality, pitchAndFamily,
                         face != nullptr ? face : ""});
  return reinterpret_cast<HFONT>(State.Fonts.size());
}

namespace {

// A lead byte of a code page 932 double-byte character.
bool IsLeadByte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

}  // namespace

// Cuts the last dot of the last path component and what follows; a backslash or a
// blank after that dot means there is no extension.
void PathRemoveExtensionA(LPSTR path) {
  if (path == nullptr) return;
  char* dot = nullptr;
  char* p = path;
  while (*p != '\0') {
    const unsigned char byte = static_cast<unsigned char>(*p);
    if (byte == '\\' || byte == ' ') {
      // An earlier dot belongs to a folder name or has a blank after it, so it is forgotten:
      // "a.b\c" stays whole, while "a.b.c" becomes "a.b".
      dot = nullptr;
    } else if (byte == '.') {
      dot = p;
    }
    // Steps over both bytes of a double-byte character, because the second can be 0x5C, the code
    // of a backslash, as in 0x83 0x5C. The test of p[1] keeps a lead byte at the very end from
    // skipping the terminator.
    p += (IsLeadByte(byte) && p[1] != '\0') ? 2 : 1;
  }
  if (dot != nullptr) *dot = '\0';
}

// Streams. Reading in text mode ("r") behaves as on Windows: CR LF arrives as LF and a
// Ctrl-Z ends the file.
namespace {

struct TextMode {
  FILE* File;
  bool Text;
};
std::vector<TextMode> OpenStreams;

bool IsText(FILE* file) {
  for (const TextMode& mode : OpenStreams) {
    if (mode.File == file) return mode.Text;
  }
  return false;
}

}  // namespace

FILE* StreamOpen(const char* path, const char* mode) {
  const bool text = std::strchr(mode, 'b') == nullptr && std::strchr(mode, 'r') != nullptr;
  char binaryMode[8];
  // A text read is opened in binary, "r" as "rb", and StreamGets does the translation itself.
  std::snprintf(binaryMode, sizeof binaryMode, "%s%s", mode, text ? "b" : "");
  FILE* file = std::fopen(path, binaryMode);
  if (file == nullptr) return nullptr;
  // As on Windows, a folder is not a file to open: glibc would open it for reading
  // and fail only at the first read.
  struct stat info;
  if (fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
    std::fclose(file);
    errno = EACCES;
    return nullptr;
  }
  OpenStreams.push_back({file, text});
  return file;
}

int StreamGets(char* buffer, int size, FILE* file) {
  if (Standin::Due(Standin::ReadToFail)) return -1;
  if (!IsText(file)) {
    if (std::fgets(buffer, size, file) != nullptr) return 1;
    return std::ferror(file) ? -1 : 0;
  }
  int n = 0;
  while (n < size - 1) {
    int c = std::fgetc(file);
    if (c == EOF) break;
    if (c == 0x1A) {
      // Moving to the end makes the following calls return 0 as well. Text before the Ctrl-Z is
      // still delivered: "ab", Ctrl-Z, "cd" gives "ab" and then the end.
      std::fseek(file, 0, SEEK_END);
      std::fgetc(file);  // sets the end-of-file state
      break;
    }
    if (c == '\r') {
      const int next = std::fgetc(file);
      if (next == '\n') {
        c = '\n';
      } else if (next != EOF) {
        // A lone CR is kept as it is, and the byte read ahead goes back for the next turn.
        std::ungetc(next, file);
      }
    }
    buffer[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  // An error drops the part of the line already read, and the buffer is left without a terminator.
  if (std::ferror(file)) return -1;
  if (n == 0) return 0;
  buffer[n] = '\0';
  return 1;
}

int StreamWrite(FILE* file, const char* data, size_t size) {
  if (Standin::Due(Standin::WriteToFail)) return 0;
  return std::fwrite(data, 1, size, file) == size ? 1 : 0;
}

int StreamClose(FILE* file) {
  for (size_t i = 0; i < OpenStreams.size(); ++i) {
    if (OpenStreams[i].File == file) {
      // The entry has to go, since a later fopen may return the same FILE pointer and IsText would
      // then find the old mode.
      OpenStreams.erase(OpenStreams.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  const bool flushed = std::fflush(file) == 0;
  const bool closed = std::fclose(file) == 0;
  // An injected failure changes only the result and lasts until it is switched off. The file is
  // already closed here, so the caller must not close it again.
  return flushed && closed && !Standin::CloseFails ? 1 : 0;
}

void StreamRemove(const char* path) { std::remove(path); }
