// What a host that links the plug-in's code in (the MLT filter) has beside frei0r's
// entry points. Where the plug-in's messages go: By default to standard error, as "tolvane
// (frei0r): …"; a host that links the plug-in's code in (the MLT filter) names itself instead.
#pragma once

#include <cstdint>

extern "C" {
#include <frei0r.h>
}

namespace frei0r_plugin {

// Receives one message, without a line end; called with the plug-in's lock held.
using Reporter = void (*)(const char* text);
// Null restores the default.
void SetReporter(Reporter reporter) noexcept;

// f0r_update for a host that has its frames as packed 4:2:2 (Y0 Cb Y1 Cr, an even width,
// studio or full range), changed in place: only the rows the module asks for are
// converted (host/Yuv422Frame.h). False when the frame was left as it was (an odd width,
// no memory).
bool UpdateYuv422(f0r_instance_t instance, double time, uint8_t* data, bool fullRange) noexcept;

}  // namespace frei0r_plugin
