// Where the plug-in's messages go. By default to standard error, as "tolvane (frei0r): …";
// a host that links the plug-in's code in (the MLT filter) names itself instead.
#pragma once

namespace frei0r_plugin {

// Receives one message, without a line end; called with the plug-in's lock held.
using Reporter = void (*)(const char* text);
// Null restores the default.
void SetReporter(Reporter reporter) noexcept;

}  // namespace frei0r_plugin
