// An RGBA frame and its conversion services; see RgbaFrame.h.
#include "host/RgbaFrame.h"

#include <algorithm>
#include <cstring>

#include "host/ColourConvert.h"
#include "host/PictureConvert.h"

namespace host {

namespace {

// Splits a run of `count` frame pixels from `pixel` on into its parts on each row, in
// order: fn(row, column, pixels).
template <typename Fn>
void EachRowRun(size_t pixel, size_t count, int32_t width, Fn fn) {
  // A run may cross rows: with width 10, pixel 7 and count 15 it gives (0, 7, 3), (1, 0, 10) and
  // (2, 0, 2). The width must be positive, which holds for the callers because they come here only
  // after Touches has found an overlap.
  const auto w = static_cast<size_t>(width);
  for (size_t left = count; left > 0;) {
    const size_t x = pixel % w;
    const size_t run = std::min(left, w - x);
    fn(static_cast<int32_t>(pixel / w), static_cast<int32_t>(x), static_cast<int32_t>(run));
    pixel += run;
    left -= run;
  }
}

}  // namespace

// The wait comes first because the background copy reads in_ and height_ through this object;
// changing them under it would copy the wrong bytes.
void RgbaFrame::Start(const uint8_t* in, int32_t width, int32_t height) {
  copy_.Wait();
  copied_ = nullptr;
  in_ = in;
  width_ = width;
  height_ = height;
  converted_ = false;
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  // The buffers only grow, so a smaller frame reuses them with old contents still inside. What
  // they hold counts only after ConvertAll, or in written_ within a row's span. Growth can move
  // frame_, so pointers from Image() or Info() must be taken after Start.
  if (frame_.size() < pixels) {
    frame_.resize(pixels);
    before_.resize(pixels);
    written_.resize(pixels);
  }
  // An empty span in each row: nothing written yet.
  low_.assign(static_cast<size_t>(height), 0);
  high_.assign(static_cast<size_t>(height), 0);
}

FrameProcInfo RgbaFrame::Info() {
  FrameProcInfo info{};
  info.Image = frame_.data();
  info.Width = width_;
  info.Height = height_;
  // The stride counts pixels, not bytes, and equals the width because rows are packed.
  info.Stride = width_;
  return info;
}

// Columns [from, end) of the input with red and blue swapped into BGR order; an empty range writes
// nothing.
void RgbaFrame::InputBgr(int32_t y, int32_t from, int32_t end, PixelBGR* to) const {
  const uint8_t* rgba = in_ + (static_cast<size_t>(y) * width_ + from) * 4;
  for (int32_t x = from; x < end; ++x, rgba += 4) *to++ = PixelBGR{rgba[2], rgba[1], rgba[0]};
}

// Runs at most once per Start. before_ keeps the input as PixelYC, while frame_ gets the same plus
// what was written so far, so that ComposeChanged can find the changes by comparing the two.
void RgbaFrame::ConvertAll(WorkPool* pool) {
  if (converted_) return;
  WorkPool one(1);
  ForRowChunks(pool != nullptr ? *pool : one, height_, 1, width_, [&](int32_t first, int32_t end) {
    for (int32_t y = first; y < end; ++y) {
      const size_t at = static_cast<size_t>(y) * static_cast<size_t>(width_);
      RgbToYcRun(in_ + at * 4, 4, &before_[at], width_);
      std::memcpy(&frame_[at], &before_[at], sizeof(PixelYC) * static_cast<size_t>(width_));
      const int32_t low = low_[static_cast<size_t>(y)];
      const int32_t high = high_[static_cast<size_t>(y)];
      // Earlier RgbToYc calls left their pixels only in written_. They go over frame_ but not
      // before_, or they would look unchanged and be lost from the output.
      if (high > low) RgbToYcPixels(&frame_[at + low], &written_[at + low], high - low);
    }
  });
  converted_ = true;
}

// Tests two half-open byte ranges for overlap, so a run that starts exactly at the frame's end
// does not touch it. The frame's size comes from width_ and height_, since the buffer may be
// larger.
bool RgbaFrame::Touches(const void* p, size_t bytes) const {
  if (bytes == 0 || width_ <= 0 || height_ <= 0) return false;
  const auto begin = reinterpret_cast<uintptr_t>(frame_.data());
  const uintptr_t end = begin + static_cast<size_t>(width_) * height_ * sizeof(PixelYC);
  const auto at = reinterpret_cast<uintptr_t>(p);
  return at < end && at + bytes > begin;
}

// Returns true when the run can be served without the frame's bytes: either wholly outside (inside
// false) or on whole frame pixels (inside true, pixel set). With 6-byte pixels, a run 12 bytes in
// starts at pixel 2, while one 13 bytes in returns false.
bool RgbaFrame::Place(const void* p, size_t bytes, bool& inside, size_t& pixel) {
  inside = Touches(p, bytes);
  if (!inside) return true;
  const auto begin = reinterpret_cast<uintptr_t>(frame_.data());
  const auto at = reinterpret_cast<uintptr_t>(p);
  const size_t pixels = static_cast<size_t>(width_) * static_cast<size_t>(height_);
  // The test against begin must stay first, as the unsigned differences after it would wrap.
  if (at < begin || (at - begin) % sizeof(PixelYC) != 0 ||
      (at - begin) + bytes > pixels * sizeof(PixelYC)) {
    return false;
  }
  pixel = (at - begin) / sizeof(PixelYC);
  return true;
}

// Joins up to three parts: input, written, input. With x = 2, n = 6 and a span of [4, 6), columns
// 2-3 and 6-7 come from the input and 4-5 from written_. An empty span leaves a == b, so all of it
// is input.
void RgbaFrame::ReadRow(int32_t y, int32_t x, int32_t n, PixelBGR* to) const {
  const int32_t low = low_[static_cast<size_t>(y)];
  const int32_t high = high_[static_cast<size_t>(y)];
  const int32_t end = x + n;
  const int32_t a = std::clamp(low, x, end);  // [x, a) and [b, end) are the input's
  const int32_t b = std::clamp(high, a, end);
  InputBgr(y, x, a, to);
  const size_t row = static_cast<size_t>(y) * static_cast<size_t>(width_);
  std::memcpy(to + (a - x), &written_[row + a], sizeof(PixelBGR) * static_cast<size_t>(b - a));
  InputBgr(y, b, end, to + (b - x));
}

// A row has a single span, so a gap between old and new writes must be filled. With a span of [2,
// 4) and a write of two pixels at 7, columns 4-6 are taken from the input and the span becomes [2,
// 9).
void RgbaFrame::WriteRow(int32_t y, int32_t x, int32_t n, const PixelBGR* from) {
  int32_t& low = low_[static_cast<size_t>(y)];
  int32_t& high = high_[static_cast<size_t>(y)];
  const size_t row = static_cast<size_t>(y) * static_cast<size_t>(width_);
  // The first write starts the span at x; otherwise it would stretch from column 0.
  if (low == high) {
    low = x;
    high = x;
  }
  // The span grows to hold the write; pixels it takes in between keep the input's RGB.
  if (x + n < low) InputBgr(y, x + n, low, &written_[row + x + n]);
  // Both fills use the old bounds, so they must run before low and high are updated.
  if (x > high) InputBgr(y, high, x, &written_[row + high]);
  low = std::min(low, x);
  high = std::max(high, x + n);
  std::memcpy(&written_[row + x], from, sizeof(PixelBGR) * static_cast<size_t>(n));
}

int32_t RgbaFrame::YcToRgb(PixelBGR* to, const PixelYC* from, int32_t count) {
  const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
  bool inside = false;
  size_t pixel = 0;
  // Place must run before inside is read below. A destination that overlaps the frame also forces
  // conversion, because the result then lands in the frame's own bytes.
  if (!converted_ &&
      (!Place(from, n * sizeof(PixelYC), inside, pixel) || Touches(to, n * sizeof(PixelBGR)))) {
    ConvertAll(nullptr);
  }
  if (converted_ || !inside) {
    YcToRgbPixels(to, from, count);
    return 1;
  }
  // Only `to` advances; the source is found by row and column, since frame_ holds no converted
  // pixels yet.
  EachRowRun(pixel, n, width_, [&](int32_t y, int32_t x, int32_t run) {
    ReadRow(y, x, run, to);
    to += run;
  });
  return 1;
}

// The mirror of YcToRgb: writes into an unconverted frame are kept as BGR in written_, and frame_
// itself stays untouched until ConvertAll.
int32_t RgbaFrame::RgbToYc(PixelYC* to, const PixelBGR* from, int32_t count) {
  const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
  bool inside = false;
  size_t pixel = 0;
  if (!converted_ &&
      (!Place(to, n * sizeof(PixelYC), inside, pixel) || Touches(from, n * sizeof(PixelBGR)))) {
    ConvertAll(nullptr);
  }
  if (converted_ || !inside) {
    RgbToYcPixels(to, from, count);
    return 1;
  }
  EachRowRun(pixel, n, width_, [&](int32_t y, int32_t x, int32_t run) {
    WriteRow(y, x, run, from);
    from += run;
  });
  return 1;
}

// `out` must already hold the input's row, as only the span's three colour bytes are set and alpha
// is left alone.
void RgbaFrame::ComposeWritten(int32_t y, uint8_t* out) const {
  const int32_t low = low_[static_cast<size_t>(y)];
  const int32_t high = high_[static_cast<size_t>(y)];
  const size_t row = static_cast<size_t>(y) * static_cast<size_t>(width_);
  uint8_t* rgba = out + (row + low) * 4;
  for (int32_t x = low; x < high; ++x, rgba += 4) {
    const PixelBGR& p = written_[row + x];
    rgba[0] = p.R;
    rgba[1] = p.G;
    rgba[2] = p.B;
  }
}

// Four pixels compared as three 64-bit words.
static bool SameBlock(const PixelYC* a, const PixelYC* b) {
  uint64_t x[3];
  uint64_t z[3];
  std::memcpy(x, a, sizeof x);
  std::memcpy(z, b, sizeof z);
  return ((x[0] ^ z[0]) | (x[1] ^ z[1]) | (x[2] ^ z[2])) == 0;
}

static bool Same(const PixelYC& a, const PixelYC& b) {
  return a.Y == b.Y && a.Cb == b.Cb && a.Cr == b.Cr;
}

// The run from the first to the last changed pixel is converted in one call, and of it
// only the changed pixels are taken.
void RgbaFrame::ComposeChanged(int32_t y, uint8_t* out, std::vector<uint8_t>& converted) const {
  // Example: in a row of 10 where pixels 5 and 7 changed, begin stops at 5 and end at 8. Pixels
  // 5-7 are converted together, and pixel 6 is then skipped as unchanged.
  constexpr int32_t Block = 4;
  const size_t first = static_cast<size_t>(y) * static_cast<size_t>(width_);
  const PixelYC* now = &frame_[first];
  const PixelYC* was = &before_[first];
  uint8_t* to = out + first * 4;
  int32_t begin = 0;
  int32_t end = width_;
  while (begin + Block <= end && SameBlock(now + begin, was + begin)) begin += Block;
  while (begin < end && Same(now[begin], was[begin])) ++begin;
  while (end - Block >= begin && SameBlock(now + end - Block, was + end - Block)) end -= Block;
  while (end > begin && Same(now[end - 1], was[end - 1])) --end;
  if (begin == end) return;
  if (converted.size() < static_cast<size_t>(width_) * 4)
    converted.resize(static_cast<size_t>(width_) * 4);
  YcToRgbRun(now + begin, converted.data(), 4, end - begin);
  for (int32_t x = begin; x < end; ++x) {
    if (x + Block <= end && SameBlock(now + x, was + x)) {
      // The loop's own ++x adds the fourth step.
      x += Block - 1;
      continue;
    }
    if (Same(now[x], was[x])) continue;
    // Three bytes, so the alpha already in `out` stays; converted starts at column begin, not 0.
    std::memcpy(to + static_cast<size_t>(x) * 4, &converted[static_cast<size_t>(x - begin) * 4], 3);
  }
}

void RgbaFrame::StartCopy(WorkPool& pool, uint8_t* out) {
  if (out == in_ || height_ <= 0) return;
  const size_t rowBytes = static_cast<size_t>(width_) * 4;
  // Large chunks: a copy is bound by the memory, not by the threads.
  const int32_t rows =
      static_cast<int32_t>(std::clamp<int64_t>(4 * LeastChunkPixels / width_, 1, height_));
  // Rounded up: 10 rows in chunks of 4 make 3 chunks, the last with 2 rows.
  const int32_t chunks = (height_ + rows - 1) / rows;
  copy_.Start(pool, chunks, [this, out, rows, rowBytes](int chunk) {
    const int32_t first = chunk * rows;
    const int32_t end = std::min(first + rows, height_);
    const size_t at = static_cast<size_t>(first) * rowBytes;
    std::memcpy(out + at, in_ + at, static_cast<size_t>(end - first) * rowBytes);
  });
  copied_ = out;
}

void RgbaFrame::Compose(WorkPool& pool, uint8_t* out) {
  const size_t rowBytes = static_cast<size_t>(width_) * 4;
  // A copy still running could overwrite the pixels composed below.
  copy_.Wait();
  const bool copied = copied_ == out;
  copied_ = nullptr;
  // The copy counts only if it went to this same `out`; otherwise the general path below copies
  // each row itself.
  if (copied && !converted_) {  // only the rows written are left
    std::vector<int32_t> rows;
    for (int32_t y = 0; y < height_; ++y) {
      if (high_[static_cast<size_t>(y)] > low_[static_cast<size_t>(y)]) rows.push_back(y);
    }
    ForRowChunks(pool, static_cast<int32_t>(rows.size()), 1, width_,
                 [&](int32_t first, int32_t end) {
                   for (int32_t i = first; i < end; ++i)
                     ComposeWritten(rows[static_cast<size_t>(i)], out);
                 });
    return;
  }
  ForRowChunks(pool, height_, 1, width_, [&](int32_t first, int32_t end) {
    // One scratch buffer per chunk, so threads do not share it and rows of a chunk reuse it.
    std::vector<uint8_t> converted;
    for (int32_t y = first; y < end; ++y) {
      const size_t at = static_cast<size_t>(y) * rowBytes;
      if (out != in_ && !copied) std::memcpy(out + at, in_ + at, rowBytes);
      if (converted_) {
        ComposeChanged(y, out, converted);
      } else {
        ComposeWritten(y, out);
      }
    }
  });
}

}  // namespace host
