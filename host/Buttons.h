// The settings window's messages and the ids of the module's four key-in buttons, as
// the editor sends them: a WM_COMMAND whose wparam is the button's id. The one place the
// host side and its tests take them from (the module defines its own in ui/).
#pragma once

#include <cstdint>

namespace host {

inline constexpr uint32_t CommandMessage = 0x111;  // WM_COMMAND
inline constexpr uint32_t RecordButton = 0xA06F;   // keys the live values in as a step
inline constexpr uint32_t UndoButton = 0xA070;     // takes the last step back
inline constexpr uint32_t LoadButton = 0xA071;     // loads a sequence file
inline constexpr uint32_t SaveButton = 0xA072;     // saves the steps to a file

}  // namespace host
