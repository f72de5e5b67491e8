// A packed 4:2:2 frame and its conversion services; see Yuv422Frame.h.
#include "host/Yuv422Frame.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <thread>

#include "host/ColourConvert.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace host {

namespace {

static_assert(std::endian::native == std::endian::little, "pixel words are stored low first");
static_assert(sizeof(PixelYC) == 6 && sizeof(PixelBGR) == 3, "pixels are packed");

// The helpers a job of `pixels` wakes: one for every 8K pixels, up to all the pool has.
int HelpersFor(const WorkPool& pool, int64_t pixels) {
  return static_cast<int>(
      std::min<int64_t>(pool.Threads() - 1, std::max<int64_t>(1, pixels / 8192)));
}

bool SameColour(const PixelBGR& a, const PixelBGR& b) {
  return a.B == b.B && a.G == b.G && a.R == b.R;
}

}  // namespace

Yuv422Frame::~Yuv422Frame() { Settle(); }

void Yuv422Frame::Start(uint8_t* data, int32_t width, int32_t height, YccRange range) {
  Settle();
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
  readFirst_.assign(rows, width);
  readEnd_.assign(rows, 0);
  slot_.assign(rows, -1);
  colourFirst_.assign(rows, 0);
  colourEnd_.assign(rows, 0);
  changedFirst_.assign(rows, width);
  changedEnd_.assign(rows, 0);
  if (states_ < rows) {
    state_ = std::make_unique<std::atomic<uint8_t>[]>(rows);
    states_ = rows;
  }
  for (size_t y = 0; y < rows; ++y) state_[y].store(NotQueued, std::memory_order_relaxed);
  queued_.resize(rows);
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

// Columns first .. end - 1 (widened to whole pairs) and the ones between them and what is
// filled already, so that a row's filled columns stay one run.
void Yuv422Frame::Fill(int32_t y, int32_t first, int32_t end) {
  first = std::max(first, 0) / 2 * 2;
  end = std::min(end + end % 2, width_);
  if (first >= end) return;
  int32_t& from = fillFirst_[static_cast<size_t>(y)];
  int32_t& to = fillEnd_[static_cast<size_t>(y)];
  if (from >= to) {
    FillPairs(y, first, end);
    from = first;
    to = end;
    return;
  }
  if (first < from) {
    FillPairs(y, first, from);
    from = first;
  }
  if (end > to) {
    FillPairs(y, to, end);
    to = end;
  }
}

void Yuv422Frame::FillRow(int32_t y) { Fill(y, 0, width_); }

void Yuv422Frame::ConvertColumns(int32_t y, int32_t first, int32_t end, PixelBGR* row) {
  if (first >= end) return;
  Fill(y, first, end);
  YcToRgbPixels(
      row + first,
      &frame_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(first)],
      end - first);
}

PixelBGR* Yuv422Frame::SlotOf(int32_t y) {
  int32_t& slot = slot_[static_cast<size_t>(y)];
  const auto width = static_cast<size_t>(width_);
  if (slot < 0) {
    slot = slots_++;
    if (colours_.size() < static_cast<size_t>(slots_) * width) {
      colours_.resize(static_cast<size_t>(slots_) * width);
    }
    colourFirst_[static_cast<size_t>(y)] = 0;
    colourEnd_[static_cast<size_t>(y)] = 0;
  }
  return &colours_[static_cast<size_t>(slot) * width];
}

PixelBGR* Yuv422Frame::ColoursOf(int32_t y, int32_t first, int32_t end) {
  PixelBGR* row = SlotOf(y);
  if (first >= end) return row;
  int32_t& from = colourFirst_[static_cast<size_t>(y)];
  int32_t& to = colourEnd_[static_cast<size_t>(y)];
  if (from >= to) {
    ConvertColumns(y, first, end, row);
    from = first;
    to = end;
    return row;
  }
  if (first < from) {
    ConvertColumns(y, first, from, row);
    from = first;
  }
  if (end > to) {
    ConvertColumns(y, to, end, row);
    to = end;
  }
  return row;
}

// The module reads a band row after row: the next row's colours on their way to this core
// from the helper's cache that converted them while it copies the one at hand.
void Yuv422Frame::Prefetch(int32_t y, int32_t x, int32_t count) const {
  if (y >= height_ || slot_[static_cast<size_t>(y)] < 0) return;
  const auto width = static_cast<size_t>(width_);
  const auto* colours = reinterpret_cast<const char*>(
      &colours_[static_cast<size_t>(slot_[static_cast<size_t>(y)]) * width +
                static_cast<size_t>(x)]);
  const size_t bytes = static_cast<size_t>(count) * sizeof(PixelBGR);
  for (size_t b = 0; b < bytes; b += 64) __builtin_prefetch(colours + b);
}

void Yuv422Frame::FillRows(WorkPool& pool, int32_t first, int32_t end, int32_t columnFirst,
                           int32_t columnEnd) {
  Settle();
  direct_ = true;
  first = std::clamp(first, 0, height_);
  end = std::clamp(end, first, height_);
  columnFirst = std::clamp(columnFirst, 0, width_) / 2 * 2;
  columnEnd = std::clamp(columnEnd, columnFirst, width_);
  columnEnd += columnEnd % 2;  // within the width, which is even
  if (columnFirst >= columnEnd) return;
  const int64_t pixels = int64_t{end - first} * (columnEnd - columnFirst);
  Share(pool, end - first, pixels, leastPooled_, [&](int32_t i) {
    const int32_t y = first + i;
    const auto at = static_cast<size_t>(y);
    if (fillFirst_[at] >= fillEnd_[at]) {
      FillPairs(y, columnFirst, columnEnd);
      fillFirst_[at] = columnFirst;
      fillEnd_[at] = columnEnd;
    } else {
      FillRow(y);
    }
    Changed(y, columnFirst, columnEnd);
  });
}

void Yuv422Frame::Share(WorkPool& pool, int32_t count, int64_t pixels, int64_t least,
                        const std::function<void(int32_t)>& work) {
  if (count <= 0) return;
  if (pixels < least || pool.Threads() == 1 || count == 1) {
    for (int32_t i = 0; i < count; ++i) work(i);
    return;
  }
  const auto items = static_cast<size_t>(count);
  if (takes_ < items) {
    take_ = std::make_unique<std::atomic<uint8_t>[]>(items);
    takes_ = items;
  }
  for (size_t i = 0; i < items; ++i) take_[i].store(0, std::memory_order_relaxed);
  shareBack_.store(count - 1, std::memory_order_relaxed);
  shared_ = &work;
  // Where one side finds an item the other has taken, the other has taken all the rest.
  auto take = [this](int32_t i) {
    uint8_t free = 0;
    return take_[static_cast<size_t>(i)].compare_exchange_strong(free, 1,
                                                                 std::memory_order_acquire);
  };
  background_.Start(pool, HelpersFor(pool, pixels), [this, take](int) {
    for (int32_t i = shareBack_.fetch_sub(1, std::memory_order_relaxed); i >= 0 && take(i);
         i = shareBack_.fetch_sub(1, std::memory_order_relaxed)) {
      (*shared_)(i);
    }
  });
  for (int32_t i = 0; i < count && take(i); ++i) work(i);
  background_.Wait();
}

void Yuv422Frame::ConvertAhead(WorkPool& pool) {
  Settle();
  if (direct_ || lastWidth_ != width_ || lastHeight_ != height_ || lastRead_.empty()) return;
  queue_.clear();
  int64_t pixels = 0;
  for (const ReadRun& run : lastRead_) {
    const auto at = static_cast<size_t>(run.Row);
    if (slot_[at] >= 0) continue;
    SlotOf(run.Row);  // every slot before any helper starts: colours_ stays where it is
    queued_[at] = static_cast<int32_t>(queue_.size());
    queue_.push_back(run);
    state_[at].store(Queued, std::memory_order_relaxed);
    pixels += run.End - run.First;
  }
  const auto count = static_cast<int32_t>(queue_.size());
  ahead_ = count;
  if (count == 0) return;
  pending_ = true;
  if (pixels < leastPooled_ || pool.Threads() == 1) return;  // the module's thread does it all
  // The helpers from the last run back, the module's thread from the first on as it reads.
  back_.store(count - 1, std::memory_order_relaxed);
  background_.Start(pool, HelpersFor(pool, pixels), [this](int) {
    for (int32_t i = back_.fetch_sub(1, std::memory_order_relaxed); i >= 0;
         i = back_.fetch_sub(1, std::memory_order_relaxed)) {
      ConvertQueued(i);
    }
  });
}

bool Yuv422Frame::ConvertQueued(int32_t i) {
  const ReadRun& run = queue_[static_cast<size_t>(i)];
  std::atomic<uint8_t>& state = state_[static_cast<size_t>(run.Row)];
  uint8_t queued = Queued;
  if (!state.compare_exchange_strong(queued, Taken, std::memory_order_acquire)) return false;
  ColoursOf(run.Row, run.First, run.End);
  state.store(Converted, std::memory_order_release);
  return true;
}

void Yuv422Frame::Await(int32_t y) {
  if (!pending_) return;
  std::atomic<uint8_t>& state = state_[static_cast<size_t>(y)];
  const uint8_t now = state.load(std::memory_order_acquire);
  if (now == NotQueued) {
    Settle();  // a row of its own: nothing may move colours_ while the helpers work
    return;
  }
  if (now == Queued && ConvertQueued(queued_[static_cast<size_t>(y)])) return;
  while (state.load(std::memory_order_acquire) != Converted) {
    std::this_thread::yield();  // a helper has it in hand
  }
}

// A run no thread has converted by now was not read: it is converted when asked for.
void Yuv422Frame::Settle() {
  if (!pending_) return;
  back_.store(-1, std::memory_order_relaxed);  // a helper yet to start takes nothing
  background_.Wait();
  pending_ = false;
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
    Await(y);
    std::memcpy(to, ColoursOf(y, x, x + count) + x, n * sizeof(PixelBGR));
    Prefetch(y + 1, x, count);
    int32_t& first = readFirst_[static_cast<size_t>(y)];
    int32_t& end = readEnd_[static_cast<size_t>(y)];
    first = std::min(first, x);
    end = std::max(end, x + count);
    return 1;
  }
  Settle();
  Use(from, n * sizeof(PixelYC), false);
  Use(to, n * sizeof(PixelBGR), true);
  YcToRgbPixels(to, from, count);
  return 1;
}

// Where the colour written is the one kept for the pixel, the pixel keeps its PixelYC;
// elsewhere it takes the colour's, and the colour is kept: YcToRgb gives every colour
// back through RgbToYc, so what is kept stays what the row's PixelYC convert to.
void Yuv422Frame::WriteChanged(int32_t y, int32_t column, const PixelBGR* from, int32_t count) {
  PixelBGR* kept = ColoursOf(y, column, column + count) + column;
  PixelYC* to =
      &frame_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(column)];
  int32_t run = -1;  // where the run of changed colours that reaches the pixel at hand began
  auto endRun = [&](int32_t end) {
    if (run < 0) return;
    RgbToYcPixels(to + run, from + run, end - run);
    std::memcpy(kept + run, from + run, static_cast<size_t>(end - run) * sizeof(PixelBGR));
    Changed(y, column + run, column + end);
    run = -1;
  };
  int32_t i = 0;
#if defined(__SSE2__)
  // Sixteen pixels at a time: a bit for each byte that is the same, then one for each pixel.
  const auto* was = reinterpret_cast<const unsigned char*>(kept);
  const auto* now = reinterpret_cast<const unsigned char*>(from);
  constexpr uint64_t AllSame = (uint64_t{1} << 48) - 1;
  for (; i + 16 <= count; i += 16) {
    uint64_t same = 0;
    for (int part = 0; part < 3; ++part) {
      const size_t at = 3 * static_cast<size_t>(i) + 16 * static_cast<size_t>(part);
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(was + at));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(now + at));
      same |= uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)))}
              << (16 * part);
    }
    if (same == AllSame) {
      endRun(i);
      continue;
    }
    same &= (same >> 1) & (same >> 2);  // bit 3p: pixel p the same
    for (int32_t p = 0; p < 16; ++p) {
      if (((same >> (3 * p)) & 1) != 0) {
        endRun(i + p);
      } else if (run < 0) {
        run = i + p;
      }
    }
  }
#endif
  for (; i < count; ++i) {
    if (SameColour(kept[i], from[i])) {
      endRun(i);
    } else if (run < 0) {
      run = i;
    }
  }
  endRun(count);
}

int32_t Yuv422Frame::RgbToYc(PixelYC* to, const PixelBGR* from, int32_t count) {
  if (count <= 0) return 1;
  Settle();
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
    WriteChanged(y, x, from + done, run);
    done += run;
    pixel += static_cast<uintptr_t>(run);
  }
  return 1;
}

// The pairs from `first` to `end` (even) back into bytes, as the whole row would go: a pair
// whose PixelYC are those its bytes filled it with gives its own bytes back.
void Yuv422Frame::ComposeRow(int32_t y, int32_t first, int32_t end) {
  const size_t at =
      static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(first);
  PixelsToPacked422(&frame_[at], end - first, range_, data_ + 2 * at);
}

void Yuv422Frame::Compose(WorkPool& pool) {
  Settle();
  rows_.clear();
  int64_t pixels = 0;
  for (int32_t y = 0; y < height_; ++y) {
    const auto at = static_cast<size_t>(y);
    if (changedFirst_[at] >= changedEnd_[at]) continue;
    rows_.push_back(y);
    pixels += changedEnd_[at] - changedFirst_[at];
  }
  // Packing is quick: shared only where it is long enough to pay for waking the helpers.
  Share(pool, static_cast<int32_t>(rows_.size()), pixels, 4 * leastPooled_, [&](int32_t i) {
    const int32_t y = rows_[static_cast<size_t>(i)];
    const int32_t first = changedFirst_[static_cast<size_t>(y)] / 2 * 2;
    const int32_t end = std::min(width_, (changedEnd_[static_cast<size_t>(y)] + 1) / 2 * 2);
    ComposeRow(y, first, end);
  });
  if (direct_) return;  // what the warp view reads is what the next warped frame reads
  lastRead_.clear();
  for (int32_t y = 0; y < height_; ++y) {
    const auto at = static_cast<size_t>(y);
    if (readFirst_[at] < readEnd_[at]) lastRead_.push_back({y, readFirst_[at], readEnd_[at]});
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
