// The filter window's controls: four buttons for the keyed-in sequence and the step
// count in the window title.
#pragma once

#include "plugin/host_abi/HostAbi.h"

inline constexpr uint32_t ButtonRecordId = 0xA06F;
inline constexpr uint32_t ButtonUndoId = 0xA070;
inline constexpr uint32_t ButtonLoadId = 0xA071;
inline constexpr uint32_t ButtonSaveId = 0xA072;
inline constexpr uint32_t CreateControlsMessage = 0x467;  // WM_USER + 103

void CreateControls(HWND window, EditHandle edit, FilterTable* table);
int32_t TV_CDECL FilterWndProc(HWND window, uint32_t message, uint32_t wparam, int32_t lparam,
                               EditHandle edit, FilterTable* table);
