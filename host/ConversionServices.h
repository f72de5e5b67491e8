// The colour conversion services, RgbToYc and YcToRgb, as one interface: the host picks
// the implementation that suits its frames and the session hands the module's calls to
// it. FrameServices serves a frame of PixelYC (planes converted by the host), RgbaFrame
// a frame held as frei0r's RGBA.
//
// What the implementations rely on: in the warp view, while the frame callback runs,
// the module reads and writes the frame only through these services. (In the
// range-check view it shades the frame's PixelYC itself, so an implementation that
// holds the frame in another form converts it first.)
#pragma once

#include <cstdint>

#include "plugin/host_abi/HostAbi.h"

namespace host {

class ConversionServices {
 public:
  virtual ~ConversionServices() = default;
  // Each returns 1, as the services table's functions do.
  virtual int32_t YcToRgb(PixelBGR* to, const PixelYC* from, int32_t count) = 0;
  virtual int32_t RgbToYc(PixelYC* to, const PixelBGR* from, int32_t count) = 0;
};

}  // namespace host
