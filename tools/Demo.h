// The demo: a synthetic test card through the module in its range-check and warp
// views, a short clip that follows the bundled sample sequence, and a contact sheet.
#pragma once

#include <string>

#include "tools/video/Picture.h"

namespace tools {

// A grid with circles and letters, so that a bulge is plain to see.
Picture MakeTestCard(int32_t width, int32_t height);

// Writes the demo's pictures into `folder` and lists them on standard output. Throws
// std::runtime_error with a one-line reason.
void RunDemo(const std::string& folder);

}  // namespace tools
