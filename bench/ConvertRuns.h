// The host side's colour conversions over one whole frame, each as the fast form and as
// the double-precision formulas it replaces: what convert_bench (Google Benchmark,
// native) and convert_timing (a plain loop, every build) time.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "host/ColourConvert.h"
#include "host/VideoConvert.h"
#include "tests/support/ReferenceConvert.h"

namespace convertbench {

struct FrameSize {
  const char* Name;
  int32_t Width;
  int32_t Height;
};

inline constexpr FrameSize Frames[] = {{"1280x720", 1280, 720}, {"1920x1080", 1920, 1080}};

// One frame's worth of every kind of data, made from random 8-bit planes.
struct Data {
  explicit Data(const FrameSize& f) : Width(f.Width), Height(f.Height) {
    planes.Width = f.Width;
    planes.Height = f.Height;
    planes.ShiftX = planes.ShiftY = 1;
    const size_t luma = static_cast<size_t>(f.Width) * f.Height;
    const size_t chroma = static_cast<size_t>(planes.ChromaWidth()) * planes.ChromaHeight();
    samples.resize(luma + 2 * chroma);
    std::mt19937 random(1);
    for (uint8_t& s : samples) s = static_cast<uint8_t>(16 + random() % 225);
    planes.Y = samples.data();
    planes.Cb = samples.data() + luma;
    planes.Cr = samples.data() + luma + chroma;
    image.resize(luma);
    host::PlanesToPixels(planes, host::YccRange::Studio, image.data(), f.Width);
    bgr.resize(luma);
    for (PixelBGR& p : bgr) {
      p = PixelBGR{static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
                   static_cast<uint8_t>(random())};
    }
  }
  int32_t Width, Height;
  host::YccPlanes planes;
  std::vector<uint8_t> samples;
  std::vector<PixelYC> image;
  std::vector<PixelBGR> bgr;
};

inline host::YccPlanes PlanesInto(const host::YccPlanes& layout, std::vector<uint8_t>& bytes,
                                  size_t size) {
  bytes.assign(size, 0);
  host::YccPlanes p = layout;
  p.Y = bytes.data();
  p.Cb = bytes.data() + (layout.Cb - layout.Y);
  p.Cr = bytes.data() + (layout.Cr - layout.Y);
  return p;
}

inline bool SameBytes(const void* a, const void* b, size_t size) {
  return std::memcmp(a, b, size) == 0;
}

// Each conversion as the fast and the reference form, over one whole frame.
struct Conversion {
  const char* Name;
  // Runs one form on the frame, writing into `out` (resized as needed).
  void (*Run)(Data& d, bool fast, std::vector<uint8_t>& out);
  bool Vectors;  // has an AVX2 and an SSE2 form
};

inline void RunPlanesToPixels(Data& d, bool fast, std::vector<uint8_t>& out) {
  out.resize(d.image.size() * sizeof(PixelYC));
  auto* image = reinterpret_cast<PixelYC*>(out.data());
  if (fast) {
    host::PlanesToPixels(d.planes, host::YccRange::Studio, image, d.Width);
  } else {
    reference::PlanesToPixels(d.planes, host::YccRange::Studio, image, d.Width);
  }
}

inline void RunPixelsToPlanes(Data& d, bool fast, std::vector<uint8_t>& out) {
  host::YccPlanes p = PlanesInto(d.planes, out, d.samples.size());
  if (fast) {
    host::PixelsToPlanes(d.image.data(), d.Width, host::YccRange::Studio, p);
  } else {
    reference::PixelsToPlanes(d.image.data(), d.Width, host::YccRange::Studio, p);
  }
}

inline void RunRgbToYc(Data& d, bool fast, std::vector<uint8_t>& out) {
  out.resize(d.bgr.size() * sizeof(PixelYC));
  auto* to = reinterpret_cast<PixelYC*>(out.data());
  // Row by row, as the module calls the service.
  for (int32_t y = 0; y < d.Height; ++y) {
    const size_t at = static_cast<size_t>(y) * d.Width;
    if (fast) {
      host::RgbToYcPixels(to + at, d.bgr.data() + at, d.Width);
    } else {
      for (int32_t x = 0; x < d.Width; ++x) to[at + x] = reference::RgbToYcPixel(d.bgr[at + x]);
    }
  }
}

inline void RunYcToRgb(Data& d, bool fast, std::vector<uint8_t>& out) {
  out.resize(d.image.size() * sizeof(PixelBGR));
  auto* to = reinterpret_cast<PixelBGR*>(out.data());
  for (int32_t y = 0; y < d.Height; ++y) {
    const size_t at = static_cast<size_t>(y) * d.Width;
    if (fast) {
      host::YcToRgbPixels(to + at, d.image.data() + at, d.Width);
    } else {
      for (int32_t x = 0; x < d.Width; ++x) to[at + x] = reference::YcToRgbPixel(d.image[at + x]);
    }
  }
}

inline const Conversion Conversions[] = {{"PlanesToPixels", RunPlanesToPixels, false},
                                         {"PixelsToPlanes", RunPixelsToPlanes, false},
                                         {"RgbToYc", RunRgbToYc, true},
                                         {"YcToRgb", RunYcToRgb, true}};

}  // namespace convertbench
