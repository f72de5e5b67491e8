// The four buttons the filter window is expected to gain, top to bottom: control ids
// and captions as code page 932 bytes made by iconv.
#pragma once

#include <cstdint>
#include <string>

#include "Cp932Expected.h"
#include "host/Buttons.h"

namespace support {

constexpr uint32_t RecordId = host::RecordButton;
constexpr uint32_t UndoId = host::UndoButton;
constexpr uint32_t LoadId = host::LoadButton;
constexpr uint32_t SaveId = host::SaveButton;

struct ButtonExpected {
  unsigned Id;
  const std::string& Caption;
};
inline const ButtonExpected Buttons[4] = {{RecordId, cp932::ButtonRecord},
                                          {UndoId, cp932::ButtonUndo},
                                          {LoadId, cp932::ButtonLoad},
                                          {SaveId, cp932::ButtonSave}};

}  // namespace support
