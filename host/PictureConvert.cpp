// RGB pictures to PixelYC and back; see PictureConvert.h.
#include "host/PictureConvert.h"

#include <algorithm>

namespace host {

// Both go through a short run of PixelBGR, as the services convert.
void RgbToYcRun(const uint8_t* rgb, int channels, PixelYC* to, int32_t count) {
  PixelBGR run[256];
  for (int32_t done = 0; done < count;) {
    const int32_t n = std::min<int32_t>(count - done, 256);
    for (int32_t i = 0; i < n; ++i, rgb += channels) run[i] = PixelBGR{rgb[2], rgb[1], rgb[0]};
    RgbToYcPixels(to + done, run, n);
    done += n;
  }
}

void YcToRgbRun(const PixelYC* from, uint8_t* rgb, int channels, int32_t count) {
  PixelBGR run[256];
  for (int32_t done = 0; done < count;) {
    const int32_t n = std::min<int32_t>(count - done, 256);
    YcToRgbPixels(run, from + done, n);
    for (int32_t i = 0; i < n; ++i, rgb += channels) {
      rgb[0] = run[i].R;
      rgb[1] = run[i].G;
      rgb[2] = run[i].B;
    }
    done += n;
  }
}

}  // namespace host
