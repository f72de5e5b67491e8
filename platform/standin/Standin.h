// What the stand-in platform records, and the failures it can inject. Native tests
// read this to see every platform call the module made.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace Standin {

struct Window {
  std::string ClassName;
  std::string Text;
  DWORD ExStyle = 0;
  DWORD Style = 0;
  int X = 0, Y = 0, Width = 0, Height = 0;
  HWND Parent = nullptr;
  uintptr_t Menu = 0;
  HINSTANCE Instance = nullptr;
  LPVOID Param = nullptr;
  HFONT Font = nullptr;
};

struct Font {
  int Height, Width, Escapement, Orientation, Weight;
  DWORD Italic, Underline, StrikeOut, CharSet, OutPrecision, ClipPrecision, Quality, PitchAndFamily;
  std::string Face;
};

struct Message {
  HWND Window;
  UINT Number;
  WPARAM WParam;
  LPARAM LParam;
};

struct MessageBoxShown {
  HWND Owner;
  std::string Text;
  std::string Caption;
  UINT Type;
};

struct Allocation {
  LPVOID Requested;  // the address asked for
  LPVOID Address;    // the block given, or null
  SIZE_T Size;
  DWORD Type;
  DWORD Protect;
};

struct Release {
  LPVOID Address;
  SIZE_T Size;
  DWORD Type;
};

struct Record {
  std::vector<Window> Windows;  // handle N is entry N - 1
  std::vector<Font> Fonts;      // handle N is entry N - 1
  std::vector<Message> Sent;
  std::vector<std::pair<HWND, std::string>> TitlesSet;
  std::vector<MessageBoxShown> MessageBoxes;
  std::vector<Allocation> Allocations;
  std::vector<Release> Releases;
  int LiveBlocks = 0;
};

// Everything recorded since the last Reset.
Record& Recorded();
// Forgets every window, font and call, and clears all injected failures.
void Reset();

// A top-level window for the module to use as its settings window.
HWND MakeWindow(const std::string& title);
Window* WindowOf(HWND window);
Font* FontOf(HFONT font);
// The child windows of a window, in creation order.
std::vector<HWND> Children(HWND parent);

// The next VirtualAlloc calls: the one numbered `n` (1 for the next) returns null.
void FailAllocation(int n);
// Stream failures, counted from now: the n-th write, the n-th line read, every close.
void FailWrite(int n);
void FailRead(int n);
void FailClose(bool fail);
// The next MoveFileExA fails without moving anything, as a replace refused by the
// system would (the target in use, a folder in the way).
void FailMove(bool fail);

}  // namespace Standin
