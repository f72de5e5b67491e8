// A packed 4:2:2 frame and its conversion services; see Yuv422Frame.h.
#include "host/Yuv422Frame.h"

#include <algorithm>
#include <cstring>

#include "host/ColourConvert.h"

namespace host {

namespace {

// One row as the three planes of a 4:2:2 picture one row high.
struct RowPlanes {
  std::vector<uint8_t> Y, Cb, Cr;
  YccPlanes Of(int32_t width) {
    Y.resize(static_cast<size_t>(width));
    Cb.resize(static_cast<size_t>(width / 2));
    Cr.resize(static_cast<size_t>(width / 2));
    YccPlanes p;
    p.Width = width;
    p.Height = 1;
    p.ShiftX = 1;
    p.ShiftY = 0;
    p.Y = Y.data();
    p.Cb = Cb.data();
    p.Cr = Cr.data();
    return p;
  }
};

RowPlanes& Scratch() {
  thread_local RowPlanes planes;
  return planes;
}

}  // namespace

void Yuv422Frame::Start(uint8_t* data, int32_t width, int32_t height, YccRange range) {
  data_ = data;
  width_ = width;
  height_ = height;
  if (range != range_ || !tables_) {
    for (int v = 0; v < 256; ++v) {
      luma_[v] = LumaFromByte(static_cast<uint8_t>(v), range);
      chroma_[v] = ChromaFromByte(static_cast<uint8_t>(v), range);
    }
    tables_ = true;
  }
  range_ = range;
  all_ = false;
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (frame_.size() < pixels) frame_.resize(pixels);
  filled_.assign(static_cast<size_t>(height), 0);
  written_.assign(static_cast<size_t>(height), 0);
}

FrameProcInfo Yuv422Frame::Info() {
  FrameProcInfo info{};
  info.Image = frame_.data();
  info.Width = width_;
  info.Height = height_;
  info.Stride = width_;
  return info;
}

// Each chroma pair's sample goes to both its pixels, as PlanesToPixels spreads 4:2:2.
void Yuv422Frame::FillRow(int32_t y) {
  const uint8_t* in = data_ + static_cast<size_t>(y) * static_cast<size_t>(width_) * 2;
  PixelYC* out = &frame_[static_cast<size_t>(y) * static_cast<size_t>(width_)];
  for (int32_t x = 0; x < width_ / 2; ++x, in += 4, out += 2) {
    const int16_t cb = chroma_[in[1]];
    const int16_t cr = chroma_[in[3]];
    out[0] = PixelYC{luma_[in[0]], cb, cr};
    out[1] = PixelYC{luma_[in[2]], cb, cr};
  }
  filled_[static_cast<size_t>(y)] = 1;
}

void Yuv422Frame::ComposeRow(int32_t y) {
  RowPlanes& scratch = Scratch();
  YccPlanes p = scratch.Of(width_);
  PixelsToPlanes(&frame_[static_cast<size_t>(y) * static_cast<size_t>(width_)], width_, range_, p);
  uint8_t* out = data_ + static_cast<size_t>(y) * static_cast<size_t>(width_) * 2;
  for (int32_t x = 0; x < width_ / 2; ++x, out += 4) {
    out[0] = p.Y[2 * x];
    out[1] = p.Cb[x];
    out[2] = p.Y[2 * x + 1];
    out[3] = p.Cr[x];
  }
}

void Yuv422Frame::FillAll(WorkPool& pool) {
  if (all_) return;
  const size_t pixels = static_cast<size_t>(width_) * static_cast<size_t>(height_);
  if (before_.size() < pixels) before_.resize(pixels);
  ForRowChunks(pool, height_, 1, width_, [&](int32_t first, int32_t end) {
    for (int32_t y = first; y < end; ++y) {
      if (filled_[static_cast<size_t>(y)] == 0) FillRow(y);
      const size_t at = static_cast<size_t>(y) * static_cast<size_t>(width_);
      std::memcpy(&before_[at], &frame_[at], sizeof(PixelYC) * static_cast<size_t>(width_));
    }
  });
  all_ = true;
}

bool Yuv422Frame::Inside(const void* p, size_t bytes) const {
  const auto begin = reinterpret_cast<uintptr_t>(frame_.data());
  const uintptr_t end =
      begin + static_cast<size_t>(width_) * sizeof(PixelYC) * static_cast<size_t>(height_);
  const auto at = reinterpret_cast<uintptr_t>(p);
  return bytes > 0 && at >= begin && at + bytes <= end;
}

void Yuv422Frame::Use(const void* p, size_t bytes, bool write) {
  if (bytes == 0 || width_ <= 0 || height_ <= 0) return;
  const auto begin = reinterpret_cast<uintptr_t>(frame_.data());
  const size_t rowBytes = static_cast<size_t>(width_) * sizeof(PixelYC);
  const uintptr_t end = begin + rowBytes * static_cast<size_t>(height_);
  const auto at = reinterpret_cast<uintptr_t>(p);
  if (at >= end || at + bytes <= begin) return;
  const uintptr_t from = std::max(at, begin) - begin;
  const uintptr_t to = std::min(at + bytes, end) - begin;
  for (size_t y = from / rowBytes; y <= (to - 1) / rowBytes; ++y) {
    if (filled_[y] == 0) FillRow(static_cast<int32_t>(y));
    if (write) written_[y] = 1;
  }
}

int32_t Yuv422Frame::YcToRgb(PixelBGR* to, const PixelYC* from, int32_t count) {
  if (count <= 0) return 1;
  const size_t n = static_cast<size_t>(count);
  Use(from, n * sizeof(PixelYC), false);
  Use(to, n * sizeof(PixelBGR), true);
  YcToRgbPixels(to, from, count);
  return 1;
}

int32_t Yuv422Frame::RgbToYc(PixelYC* to, const PixelBGR* from, int32_t count) {
  if (count <= 0) return 1;
  const size_t n = static_cast<size_t>(count);
  Use(from, n * sizeof(PixelBGR), false);
  if (!Inside(to, n * sizeof(PixelYC))) {
    RgbToYcPixels(to, from, count);
    return 1;
  }
  Use(to, n * sizeof(PixelYC), true);
  // A pixel written back in the colour it reads as keeps its own value, so its bytes stay,
  // as the command line keeps them (host::FrameServices::KeepUnchanged).
  for (size_t i = 0; i < n; ++i) {
    const PixelBGR now = YcToRgbPixel(to[i]);
    if (now.B != from[i].B || now.G != from[i].G || now.R != from[i].R) {
      to[i] = RgbToYcPixel(from[i]);
    }
  }
  return 1;
}

void Yuv422Frame::Compose(WorkPool& pool) {
  ForRowChunks(pool, height_, 1, width_, [&](int32_t first, int32_t end) {
    for (int32_t y = first; y < end; ++y) {
      const size_t at = static_cast<size_t>(y) * static_cast<size_t>(width_);
      const bool changed = all_ ? std::memcmp(&before_[at], &frame_[at],
                                              sizeof(PixelYC) * static_cast<size_t>(width_)) != 0
                                : written_[static_cast<size_t>(y)] != 0;
      if (changed) ComposeRow(y);
    }
  });
}

int32_t Yuv422Frame::RowsFilled() const {
  return static_cast<int32_t>(std::count(filled_.begin(), filled_.end(), 1));
}

}  // namespace host
