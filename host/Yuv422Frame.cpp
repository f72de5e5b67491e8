// A packed 4:2:2 frame and its conversion services; see Yuv422Frame.h.
#include "host/Yuv422Frame.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>

#include "host/ColourConvert.h"

namespace host {

namespace {

static_assert(std::endian::native == std::endian::little, "pixel words are stored low first");
static_assert(sizeof(PixelYC) == 6 && sizeof(PixelBGR) == 3, "pixels are packed");

constexpr uint64_t PixelBits = (uint64_t{1} << 48) - 1;

// One run of pixel pairs as the three planes of a 4:2:2 picture one row high.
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

// chunk(first, end) over rows 0 .. count - 1 of rowPixels each: over the pool from
// `least` pixels on, else on the caller alone.
void Chunks(WorkPool& pool, int64_t least, int32_t count, int32_t rowPixels,
            const std::function<void(int32_t, int32_t)>& chunk) {
  if (count <= 0) return;
  if (int64_t{count} * rowPixels < least) {
    chunk(0, count);
  } else {
    ForRowChunks(pool, count, 1, rowPixels, chunk);
  }
}

bool SameColour(const PixelBGR& a, const PixelBGR& b) {
  return a.B == b.B && a.G == b.G && a.R == b.R;
}

}  // namespace

void Yuv422Frame::Start(uint8_t* data, int32_t width, int32_t height, YccRange range) {
  data_ = data;
  width_ = width;
  height_ = height;
  if (range != range_ || !tables_) {
    for (int v = 0; v < 256; ++v) {
      const auto luma = static_cast<uint16_t>(LumaFromByte(static_cast<uint8_t>(v), range));
      const auto chroma = static_cast<uint16_t>(ChromaFromByte(static_cast<uint8_t>(v), range));
      luma_[v] = luma;
      cb_[v] = uint64_t{chroma} << 16;
      cr_[v] = uint64_t{chroma} << 32;
    }
    tables_ = true;
  }
  range_ = range;
  direct_ = false;
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (frame_.size() < pixels + 1) frame_.resize(pixels + 1);
  const auto rows = static_cast<size_t>(height);
  fillFirst_.assign(rows, 0);
  fillEnd_.assign(rows, 0);
  read_.assign(rows, 0);
  slot_.assign(rows, -1);
  changedFirst_.assign(rows, width);
  changedEnd_.assign(rows, 0);
  slots_ = 0;
  ahead_ = 0;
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
// Columns first .. end - 1 (even): each pixel is stored as eight bytes, whose last two the
// next pixel overwrites; the last as six, so that no pixel outside them is touched.
void Yuv422Frame::FillPairs(int32_t y, int32_t first, int32_t end) {
  if (first >= end) return;
  const size_t row = static_cast<size_t>(y) * static_cast<size_t>(width_);
  const uint8_t* in = data_ + (row + static_cast<size_t>(first)) * 2;
  auto* out = reinterpret_cast<unsigned char*>(&frame_[row + static_cast<size_t>(first)]);
  const int32_t pairs = (end - first) / 2;
  for (int32_t x = 0; x < pairs - 1; ++x, in += 4, out += 12) {
    const uint64_t chroma = cb_[in[1]] | cr_[in[3]];
    const uint64_t a = luma_[in[0]] | chroma;
    const uint64_t b = luma_[in[2]] | chroma;
    std::memcpy(out, &a, 8);
    std::memcpy(out + 6, &b, 8);
  }
  const uint64_t chroma = cb_[in[1]] | cr_[in[3]];
  const uint64_t a = luma_[in[0]] | chroma;
  const uint64_t b = luma_[in[2]] | chroma;
  std::memcpy(out, &a, 8);
  std::memcpy(out + 6, &b, 6);
}

// The whole row, around what is filled already.
void Yuv422Frame::FillRow(int32_t y) {
  int32_t& first = fillFirst_[static_cast<size_t>(y)];
  int32_t& end = fillEnd_[static_cast<size_t>(y)];
  if (first == 0 && end == width_) return;
  if (first >= end) {
    FillPairs(y, 0, width_);
  } else {
    FillPairs(y, 0, first);
    FillPairs(y, end, width_);
  }
  first = 0;
  end = width_;
}

void Yuv422Frame::ConvertRow(int32_t y, PixelBGR* to) {
  YcToRgbPixels(to, &frame_[static_cast<size_t>(y) * static_cast<size_t>(width_)], width_);
}

PixelBGR* Yuv422Frame::ColoursOf(int32_t y) {
  int32_t& slot = slot_[static_cast<size_t>(y)];
  const auto width = static_cast<size_t>(width_);
  if (slot >= 0) return &colours_[static_cast<size_t>(slot) * width];
  slot = slots_++;
  if (colours_.size() < static_cast<size_t>(slots_) * width) {
    colours_.resize(static_cast<size_t>(slots_) * width);
  }
  PixelBGR* row = &colours_[static_cast<size_t>(slot) * width];
  ConvertRow(y, row);
  return row;
}

void Yuv422Frame::FillRows(WorkPool& pool, int32_t first, int32_t end, int32_t columnFirst,
                           int32_t columnEnd) {
  direct_ = true;
  first = std::clamp(first, 0, height_);
  end = std::clamp(end, first, height_);
  columnFirst = std::clamp(columnFirst, 0, width_) / 2 * 2;
  columnEnd = std::clamp(columnEnd, columnFirst, width_);
  columnEnd += columnEnd % 2;  // within the width, which is even
  if (columnFirst >= columnEnd) return;
  Chunks(pool, leastPooled_, end - first, columnEnd - columnFirst, [&](int32_t from, int32_t to) {
    for (int32_t y = first + from; y < first + to; ++y) {
      const auto at = static_cast<size_t>(y);
      if (fillFirst_[at] >= fillEnd_[at]) {
        FillPairs(y, columnFirst, columnEnd);
        fillFirst_[at] = columnFirst;
        fillEnd_[at] = columnEnd;
      } else {
        FillRow(y);
      }
      Changed(y, columnFirst, columnEnd);
    }
  });
}

void Yuv422Frame::ConvertAhead(WorkPool& pool) {
  if (direct_ || lastWidth_ != width_ || lastHeight_ != height_ || lastRead_.empty()) return;
  rows_.clear();
  for (const int32_t y : lastRead_) {
    if (slot_[static_cast<size_t>(y)] < 0) {
      slot_[static_cast<size_t>(y)] = slots_++;
      rows_.push_back(y);
    }
  }
  const auto width = static_cast<size_t>(width_);
  if (colours_.size() < static_cast<size_t>(slots_) * width) {
    colours_.resize(static_cast<size_t>(slots_) * width);
  }
  Chunks(pool, leastPooled_, static_cast<int32_t>(rows_.size()), width_,
         [&](int32_t from, int32_t to) {
           for (int32_t i = from; i < to; ++i) {
             const int32_t y = rows_[static_cast<size_t>(i)];
             FillRow(y);
             ConvertRow(y, &colours_[static_cast<size_t>(slot_[static_cast<size_t>(y)]) * width]);
           }
         });
  ahead_ = static_cast<int32_t>(rows_.size());
}

bool Yuv422Frame::Inside(const void* p, size_t bytes) const {
  const auto begin = reinterpret_cast<uintptr_t>(frame_.data());
  const uintptr_t end =
      begin + static_cast<size_t>(width_) * sizeof(PixelYC) * static_cast<size_t>(height_);
  const auto at = reinterpret_cast<uintptr_t>(p);
  return bytes > 0 && at >= begin && at + bytes <= end;
}

bool Yuv422Frame::Touches(const void* p, size_t bytes) const {
  const auto begin = reinterpret_cast<uintptr_t>(frame_.data());
  const uintptr_t end =
      begin + static_cast<size_t>(width_) * sizeof(PixelYC) * static_cast<size_t>(height_);
  const auto at = reinterpret_cast<uintptr_t>(p);
  return bytes > 0 && at < end && at + bytes > begin;
}

bool Yuv422Frame::Locate(const void* p, int32_t count, int32_t& row, int32_t& column) const {
  if (count <= 0 || width_ <= 0 || !Inside(p, static_cast<size_t>(count) * sizeof(PixelYC))) {
    return false;
  }
  const uintptr_t offset =
      reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(frame_.data());
  if (offset % sizeof(PixelYC) != 0) return false;
  const uintptr_t pixel = offset / sizeof(PixelYC);
  row = static_cast<int32_t>(pixel / static_cast<uintptr_t>(width_));
  column = static_cast<int32_t>(pixel % static_cast<uintptr_t>(width_));
  return count <= width_ - column;
}

void Yuv422Frame::Changed(int32_t y, int32_t first, int32_t end) {
  int32_t& from = changedFirst_[static_cast<size_t>(y)];
  int32_t& to = changedEnd_[static_cast<size_t>(y)];
  from = std::min(from, first);
  to = std::max(to, end);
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
    FillRow(static_cast<int32_t>(y));
    if (write) {
      Changed(static_cast<int32_t>(y), 0, width_);
      slot_[y] = -1;
    }
  }
}

int32_t Yuv422Frame::YcToRgb(PixelBGR* to, const PixelYC* from, int32_t count) {
  if (count <= 0) return 1;
  const size_t n = static_cast<size_t>(count);
  int32_t y = 0;
  int32_t x = 0;
  // A run of one row into a buffer of the module's: a copy of the row's colours.
  if (!direct_ && !Touches(to, n * sizeof(PixelBGR)) && Locate(from, count, y, x)) {
    FillRow(y);
    std::memcpy(to, ColoursOf(y) + x, n * sizeof(PixelBGR));
    read_[static_cast<size_t>(y)] = 1;
    return 1;
  }
  Use(from, n * sizeof(PixelYC), false);
  Use(to, n * sizeof(PixelBGR), true);
  YcToRgbPixels(to, from, count);
  return 1;
}

// Where the colour written is the one kept for the pixel, the pixel keeps its PixelYC;
// elsewhere it takes the colour's, and the colour is kept: YcToRgb gives every colour
// back through RgbToYc, so what is kept stays what the row's PixelYC convert to.
void Yuv422Frame::WriteChanged(int32_t y, int32_t column, const PixelBGR* from, int32_t count) {
  PixelBGR* kept = ColoursOf(y) + column;
  PixelYC* to =
      &frame_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(column)];
  constexpr int32_t Block = 16;
  int32_t i = 0;
  while (i < count) {
    while (i + Block <= count && std::memcmp(kept + i, from + i, Block * sizeof(PixelBGR)) == 0) {
      i += Block;
    }
    while (i < count && SameColour(kept[i], from[i])) ++i;
    if (i == count) break;
    int32_t j = i + 1;
    while (j < count && !SameColour(kept[j], from[j])) ++j;
    RgbToYcPixels(to + i, from + i, j - i);
    std::memcpy(kept + i, from + i, static_cast<size_t>(j - i) * sizeof(PixelBGR));
    Changed(y, column + i, column + j);
    i = j;
  }
}

int32_t Yuv422Frame::RgbToYc(PixelYC* to, const PixelBGR* from, int32_t count) {
  if (count <= 0) return 1;
  const size_t n = static_cast<size_t>(count);
  Use(from, n * sizeof(PixelBGR), false);
  if (!Inside(to, n * sizeof(PixelYC))) {
    RgbToYcPixels(to, from, count);
    return 1;
  }
  const uintptr_t offset =
      reinterpret_cast<uintptr_t>(to) - reinterpret_cast<uintptr_t>(frame_.data());
  if (direct_ || Touches(from, n * sizeof(PixelBGR)) || offset % sizeof(PixelYC) != 0) {
    // Pixel by pixel, reading each as it stands: a pixel written back in the colour it
    // reads as keeps its own value, as the command line keeps it.
    Use(to, n * sizeof(PixelYC), true);
    for (size_t i = 0; i < n; ++i) {
      const PixelBGR now = YcToRgbPixel(to[i]);
      if (!SameColour(now, from[i])) to[i] = RgbToYcPixel(from[i]);
    }
    return 1;
  }
  // Whole pixels from (row, column) on, row by row.
  const auto width = static_cast<uintptr_t>(width_);
  uintptr_t pixel = offset / sizeof(PixelYC);
  for (int32_t done = 0; done < count;) {
    const auto y = static_cast<int32_t>(pixel / width);
    const auto x = static_cast<int32_t>(pixel % width);
    const int32_t run = std::min(count - done, width_ - x);
    FillRow(y);
    WriteChanged(y, x, from + done, run);
    done += run;
    pixel += static_cast<uintptr_t>(run);
  }
  return 1;
}

// Pairs whose PixelYC are those their bytes fill them with are passed over; each run of
// the others goes through PixelsToPlanes, as the whole row would.
void Yuv422Frame::ComposeRow(int32_t y, int32_t first, int32_t end) {
  uint8_t* bytes = data_ + static_cast<size_t>(y) * static_cast<size_t>(width_) * 2;
  const PixelYC* row = &frame_[static_cast<size_t>(y) * static_cast<size_t>(width_)];
  const auto* pixels = reinterpret_cast<const unsigned char*>(row);
  // Eight bytes from each pixel: the frame holds a spare pixel after its last.
  auto same = [&](int32_t x) {
    const uint8_t* in = bytes + 2 * static_cast<size_t>(x);
    const uint64_t chroma = cb_[in[1]] | cr_[in[3]];
    uint64_t a = 0;
    uint64_t b = 0;
    std::memcpy(&a, pixels + 6 * static_cast<size_t>(x), 8);
    std::memcpy(&b, pixels + 6 * static_cast<size_t>(x) + 6, 8);
    return ((a ^ (luma_[in[0]] | chroma)) & PixelBits) == 0 &&
           ((b ^ (luma_[in[2]] | chroma)) & PixelBits) == 0;
  };
  for (int32_t x = first; x < end;) {
    while (x < end && same(x)) x += 2;
    if (x >= end) break;
    const int32_t start = x;
    while (x < end && !same(x)) x += 2;
    const int32_t run = x - start;
    RowPlanes& scratch = Scratch();
    YccPlanes p = scratch.Of(run);
    PixelsToPlanes(row + start, run, range_, p);
    uint8_t* out = bytes + 2 * static_cast<size_t>(start);
    for (int32_t k = 0; k < run / 2; ++k, out += 4) {
      out[0] = p.Y[2 * k];
      out[1] = p.Cb[k];
      out[2] = p.Y[2 * k + 1];
      out[3] = p.Cr[k];
    }
  }
}

void Yuv422Frame::Compose(WorkPool& pool) {
  rows_.clear();
  int64_t pixels = 0;
  for (int32_t y = 0; y < height_; ++y) {
    const auto at = static_cast<size_t>(y);
    if (changedFirst_[at] >= changedEnd_[at]) continue;
    rows_.push_back(y);
    pixels += changedEnd_[at] - changedFirst_[at];
  }
  const auto count = static_cast<int32_t>(rows_.size());
  const auto span = static_cast<int32_t>(count > 0 ? pixels / count : 0);
  Chunks(pool, leastPooled_, count, span, [&](int32_t from, int32_t to) {
    for (int32_t i = from; i < to; ++i) {
      const int32_t y = rows_[static_cast<size_t>(i)];
      const int32_t first = changedFirst_[static_cast<size_t>(y)] / 2 * 2;
      const int32_t end = std::min(width_, (changedEnd_[static_cast<size_t>(y)] + 1) / 2 * 2);
      ComposeRow(y, first, end);
    }
  });
  if (direct_) return;  // what the warp view reads is what the next warped frame reads
  lastRead_.clear();
  for (int32_t y = 0; y < height_; ++y) {
    if (read_[static_cast<size_t>(y)] != 0) lastRead_.push_back(y);
  }
  lastWidth_ = width_;
  lastHeight_ = height_;
}

int32_t Yuv422Frame::RowsFilled() const {
  int32_t rows = 0;
  for (int32_t y = 0; y < height_; ++y) {
    rows += fillFirst_[static_cast<size_t>(y)] < fillEnd_[static_cast<size_t>(y)] ? 1 : 0;
  }
  return rows;
}

}  // namespace host
