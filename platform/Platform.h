// The whole platform surface the module uses.
//
// On Windows these are the system's own functions from USER32, GDI32, KERNEL32 and
// SHLWAPI, declared by the system headers. Elsewhere platform/standin implements the
// same functions, with the same names and arguments, over a tiny window model that
// tests can inspect. Besides them the module uses only the C library's file streams,
// reached through the Stream* functions at the end of this header so the stand-in can
// make a write, a read or a close fail on purpose.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// after windows.h, which it needs
#include <shlwapi.h>

#define TV_CDECL __cdecl

#else  // the stand-in

#define TV_CDECL
#define WINAPI
#define CALLBACK

using BOOL = int;
using UINT = unsigned int;
using DWORD = uint32_t;
using SIZE_T = size_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using LPVOID = void*;
using LPSTR = char*;
using LPCSTR = const char*;
struct HWND__;
struct HFONT__;
struct HMENU__;
struct HINSTANCE__;
struct HGDIOBJ__;
using HWND = HWND__*;
using HFONT = HFONT__*;
using HMENU = HMENU__*;
using HINSTANCE = HINSTANCE__*;

inline constexpr DWORD MEM_COMMIT = 0x1000;
inline constexpr DWORD MEM_RELEASE = 0x8000;
inline constexpr DWORD PAGE_READWRITE = 4;
inline constexpr UINT WM_SETFONT = 0x30;
inline constexpr UINT WM_COMMAND = 0x111;
inline constexpr UINT WM_USER = 0x400;
inline constexpr DWORD MOVEFILE_REPLACE_EXISTING = 1;

LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD type, DWORD protect);
BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD type);
BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags);
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR caption, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param);
LRESULT SendMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
BOOL SetWindowTextA(HWND window, LPCSTR text);
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
int wsprintfA(LPSTR out, LPCSTR format, ...);
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                  DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCSTR face);
void PathRemoveExtensionA(LPSTR path);

#endif

// File streams. On Windows these are the C library's calls, unchanged; the stand-in
// adds failure injection (platform/standin/Standin.h).
//   StreamOpen   fopen
//   StreamGets   fgets; returns 1 for a line, 0 at the end of the file, -1 on a read error
//   StreamWrite  fwrite of the whole run; returns 1 when every byte was taken
//   StreamClose  fclose, after a flush; returns 1 when both succeeded
//   StreamRemove remove
FILE* StreamOpen(const char* path, const char* mode);
int StreamGets(char* buffer, int size, FILE* file);
int StreamWrite(FILE* file, const char* data, size_t size);
int StreamClose(FILE* file);
void StreamRemove(const char* path);
