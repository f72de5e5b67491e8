// The four buttons the filter window is expected to gain, top to bottom: control ids
// and captions as code page 932 bytes made by iconv.
#pragma once

#include <cstdint>
#include <string>

#include "Cp932Expected.h"

namespace support {

constexpr uint32_t RecordId = 0xA06F;
constexpr uint32_t UndoId = 0xA070;
constexpr uint32_t LoadId = 0xA071;
constexpr uint32_t SaveId = 0xA072;

struct ButtonExpected {
  unsigned Id;
  const std::string& Caption;
};
inline const ButtonExpected Buttons[4] = {{RecordId, cp932::ButtonRecord},
                                          {UndoId, cp932::ButtonUndo},
                                          {LoadId, cp932::ButtonLoad},
                                          {SaveId, cp932::ButtonSave}};

}  // namespace support
