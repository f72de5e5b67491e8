// The records and services shared with the host editor.
//
// Every record is a layout of 32-bit fields at fixed byte offsets; on the 32-bit
// Windows build the offsets are checked below. On a 64-bit native build the same
// structs simply hold wider pointers, and only the module and our host side use them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Platform.h"

struct FilterTable;

// Opaque name of the video being edited; only handed back to the services.
using EditHandle = void*;

struct PixelYC {
  int16_t Y;
  int16_t Cb;
  int16_t Cr;
};

struct PixelBGR {
  uint8_t B;
  uint8_t G;
  uint8_t R;
};

// The host's description of one frame to process. Only the fields named here are read.
struct FrameProcInfo {
  int32_t Flags;           // 0x00
  PixelYC* Image;          // 0x04
  PixelYC* Scratch;        // 0x08
  int32_t Width;           // 0x0C
  int32_t Height;          // 0x10
  int32_t Stride;          // 0x14, in pixels
  int32_t HostFields[9];   // 0x18 .. 0x3B
  EditHandle Edit;         // 0x3C
  int32_t MoreFields[16];  // 0x40 ..
};

// Records the module hands to GetFileInfo and GetHostInfo. The module zeroes them
// first and reads only the text pointer at 0x04.
struct SourceFileInfo {
  int32_t Flags;      // 0x00
  const char* Path;   // 0x04: the edited video's path, or null
  uint8_t Rest[248];  // to 256 bytes
};

struct HostInfo {
  int32_t Flags;        // 0x00
  const char* Version;  // 0x04: the host's version text, or null
  uint8_t Rest[248];    // to 256 bytes
};

using IsEditingFn = int32_t(TV_CDECL*)(EditHandle);
using GetCurrentFrameFn = int32_t(TV_CDECL*)(EditHandle);
using GetFileInfoFn = int32_t(TV_CDECL*)(EditHandle, SourceFileInfo*);
using IsFilterActiveFn = int32_t(TV_CDECL*)(FilterTable*);
using RgbToYcFn = int32_t(TV_CDECL*)(PixelYC*, const PixelBGR*, int32_t);
using YcToRgbFn = int32_t(TV_CDECL*)(PixelBGR*, const PixelYC*, int32_t);
using AskFileNameFn = int32_t(TV_CDECL*)(char*, const char*, const char*);
using GetHostInfoFn = int32_t(TV_CDECL*)(EditHandle, HostInfo*);
using AnyServiceFn = void*;

// The host's service table. Each slot is one pointer; the slot at byte offset N
// (32-bit layout) is entry N / 4. Slots the module never uses stay untyped.
struct HostServices {
  AnyServiceFn Unused00[4];           // 0x00 .. 0x0C
  IsEditingFn IsEditing;              // 0x10
  IsEditingFn IsSaving;               // 0x14
  GetCurrentFrameFn GetCurrentFrame;  // 0x18
  AnyServiceFn Unused1C[16];          // 0x1C .. 0x58
  GetFileInfoFn GetFileInfo;          // 0x5C
  AnyServiceFn Unused60;              // 0x60
  IsFilterActiveFn IsFilterActive;    // 0x64
  AnyServiceFn Unused68[4];           // 0x68 .. 0x74
  RgbToYcFn RgbToYc;                  // 0x78
  YcToRgbFn YcToRgb;                  // 0x7C
  AskFileNameFn AskLoadFileName;      // 0x80
  AskFileNameFn AskSaveFileName;      // 0x84
  AnyServiceFn Unused88[6];           // 0x88 .. 0x9C
  GetHostInfoFn GetHostInfo;          // 0xA0
  AnyServiceFn UnusedA4[10];          // 0xA4 .. 0xC8
  AnyServiceFn ExtendedService;       // 0xCC, never called
};

using FilterProcFn = int32_t(TV_CDECL*)(FilterTable*, FrameProcInfo*);
using FilterInitFn = int32_t(TV_CDECL*)(FilterTable*);
using FilterExitFn = int32_t(TV_CDECL*)(FilterTable*);
using FilterWndProcFn = int32_t(TV_CDECL*)(HWND, uint32_t, uint32_t, int32_t, EditHandle,
                                           FilterTable*);

// The registration record. The module's own copy is static; the host passes its live
// copy, with the host-owned fields filled, to every callback.
struct FilterTable {
  uint32_t Flags;                    // 0x00
  int32_t Reserved04;                // 0x04
  int32_t Reserved08;                // 0x08
  const char* Name;                  // 0x0C
  int32_t TrackCount;                // 0x10
  const char* const* TrackLabels;    // 0x14
  const int32_t* TrackDefaults;      // 0x18
  const int32_t* TrackMinima;        // 0x1C
  const int32_t* TrackMaxima;        // 0x20
  int32_t CheckCount;                // 0x24
  const char* const* CheckLabels;    // 0x28
  const int32_t* CheckDefaults;      // 0x2C
  FilterProcFn Proc;                 // 0x30
  FilterInitFn Init;                 // 0x34
  FilterExitFn Exit;                 // 0x38
  void* Reserved3C;                  // 0x3C
  FilterWndProcFn WndProc;           // 0x40
  int32_t* TrackValues;              // 0x44, host
  int32_t* CheckValues;              // 0x48, host
  int32_t Reserved4C;                // 0x4C
  int32_t Reserved50;                // 0x50
  int32_t Reserved54;                // 0x54
  void* Reserved58;                  // 0x58
  void* Reserved5C;                  // 0x5C
  HostServices* Services;            // 0x60, host
  HWND Window;                       // 0x64, host
  HINSTANCE Instance;                // 0x68, host
  uint8_t Reserved6C[0x100 - 0x6C];  // 0x6C .. 0xFF, all zero
};

enum TrackIndex : int { TrackStartX, TrackStartY, TrackWidth, TrackHeight, TrackApexX, TrackApexY };
enum CheckIndex : int { CheckRangeCheck, CheckSpherical, CheckAutoMotion, CheckFollowSequence };
inline constexpr int TrackCount = 6;
inline constexpr int CheckCount = 4;

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(PixelYC) == 6 && sizeof(PixelBGR) == 3);
static_assert(offsetof(FrameProcInfo, Image) == 0x04);
static_assert(offsetof(FrameProcInfo, Width) == 0x0C);
static_assert(offsetof(FrameProcInfo, Height) == 0x10);
static_assert(offsetof(FrameProcInfo, Stride) == 0x14);
static_assert(offsetof(FrameProcInfo, Edit) == 0x3C);
static_assert(offsetof(SourceFileInfo, Path) == 0x04 && sizeof(SourceFileInfo) == 256);
static_assert(offsetof(HostInfo, Version) == 0x04 && sizeof(HostInfo) == 256);
static_assert(offsetof(HostServices, IsEditing) == 0x10);
static_assert(offsetof(HostServices, IsSaving) == 0x14);
static_assert(offsetof(HostServices, GetCurrentFrame) == 0x18);
static_assert(offsetof(HostServices, GetFileInfo) == 0x5C);
static_assert(offsetof(HostServices, IsFilterActive) == 0x64);
static_assert(offsetof(HostServices, RgbToYc) == 0x78);
static_assert(offsetof(HostServices, YcToRgb) == 0x7C);
static_assert(offsetof(HostServices, AskLoadFileName) == 0x80);
static_assert(offsetof(HostServices, AskSaveFileName) == 0x84);
static_assert(offsetof(HostServices, GetHostInfo) == 0xA0);
static_assert(offsetof(HostServices, ExtendedService) == 0xCC);
static_assert(sizeof(HostServices) == 0xD0);
static_assert(offsetof(FilterTable, Name) == 0x0C);
static_assert(offsetof(FilterTable, TrackCount) == 0x10);
static_assert(offsetof(FilterTable, TrackMaxima) == 0x20);
static_assert(offsetof(FilterTable, CheckCount) == 0x24);
static_assert(offsetof(FilterTable, CheckDefaults) == 0x2C);
static_assert(offsetof(FilterTable, Proc) == 0x30);
static_assert(offsetof(FilterTable, Init) == 0x34);
static_assert(offsetof(FilterTable, Exit) == 0x38);
static_assert(offsetof(FilterTable, WndProc) == 0x40);
static_assert(offsetof(FilterTable, TrackValues) == 0x44);
static_assert(offsetof(FilterTable, CheckValues) == 0x48);
static_assert(offsetof(FilterTable, Reserved54) == 0x54);
static_assert(offsetof(FilterTable, Services) == 0x60);
static_assert(offsetof(FilterTable, Window) == 0x64);
static_assert(offsetof(FilterTable, Instance) == 0x68);
static_assert(offsetof(FilterTable, Reserved6C) == 0x6C);
static_assert(sizeof(FilterTable) == 0x100);
#endif
