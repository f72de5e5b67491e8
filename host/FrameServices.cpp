// The conversion services during a frame; see FrameServices.h.
#include "host/FrameServices.h"

#include <algorithm>
#include <cstring>

#include "host/ColourConvert.h"

namespace host {

void FrameServices::Begin(const FrameProcInfo& frame) {
  active_ = true;
  image_ = frame.Image;
  width_ = frame.Width;
  height_ = frame.Height;
  stride_ = frame.Stride;
  rowsConverted_ = 0;
  // A frame whose rows overlap, or none at all, is served call by call.
  if (image_ == nullptr || width_ <= 0 || height_ <= 0 || stride_ < width_) {
    image_ = nullptr;
    width_ = height_ = stride_ = 0;
  }
  if (!Parallel() || image_ == nullptr) return;
  const size_t cells = static_cast<size_t>(CacheRows) * static_cast<size_t>(width_);
  if (cache_.size() < cells) cache_.resize(cells);
  cachedEnd_.assign(CacheRows, 0);
  rowWriting_.assign(static_cast<size_t>(height_), 0);
  top_ = 0;
  window_ = 0;
  firstRead_ = lastRead_ = -1;
}

void FrameServices::End() {
  if (Parallel()) Flush();
  if (firstRead_ >= 0) {
    lastFirstRead_ = firstRead_;
    lastFirstEnd_ = firstEnd_;
    lastRows_ = lastRead_ - firstRead_ + 1;
  } else {
    lastFirstRead_ = -1;
  }
  active_ = false;
  image_ = nullptr;
}

bool FrameServices::TouchesFrame(const void* p, size_t bytes) const {
  if (image_ == nullptr || bytes == 0) return false;
  const auto begin = reinterpret_cast<uintptr_t>(image_);
  const uintptr_t end =
      begin + (static_cast<size_t>(height_ - 1) * stride_ + width_) * sizeof(PixelYC);
  const auto at = reinterpret_cast<uintptr_t>(p);
  return at < end && at + bytes > begin;
}

bool FrameServices::Locate(const void* p, int32_t count, Place& place) const {
  if (!TouchesFrame(p, 1) || count <= 0) return false;
  const uintptr_t offset = reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(image_);
  if (offset % sizeof(PixelYC) != 0) return false;
  const size_t pixel = offset / sizeof(PixelYC);
  place.Row = static_cast<int32_t>(pixel / static_cast<size_t>(stride_));
  place.Column = static_cast<int32_t>(pixel % static_cast<size_t>(stride_));
  return place.Column + static_cast<int64_t>(count) <= width_;
}

void FrameServices::UseRows(const void* p, size_t bytes, bool written) {
  if (!TouchesFrame(p, bytes)) return;
  const auto base = reinterpret_cast<uintptr_t>(image_);
  const auto at = reinterpret_cast<uintptr_t>(p);
  const size_t rowBytes = static_cast<size_t>(stride_) * sizeof(PixelYC);
  const size_t first = at > base ? (at - base) / rowBytes : 0;
  const size_t last =
      std::min((at + bytes - 1 - base) / rowBytes, static_cast<size_t>(height_ - 1));
  for (size_t row = first; row <= last; ++row) {
    if (BeforeRowUse) BeforeRowUse(static_cast<int32_t>(row), width_);
    const int64_t slot = static_cast<int64_t>(row) - top_;
    if (written && !cachedEnd_.empty() && slot >= 0 && slot < CacheRows) cachedEnd_[slot] = 0;
  }
}

void FrameServices::ConvertAhead(int32_t row, int32_t end) {
  if (row < top_ || row >= top_ + CacheRows) {
    top_ = row;
    cachedEnd_.assign(CacheRows, 0);
  }
  // Rows ahead: as many as the last frame read when this one starts where it did, else
  // a window that doubles with each miss.
  int32_t rows = 0;
  if (firstRead_ == row && lastFirstRead_ == row && lastFirstEnd_ == end && lastRows_ > 0) {
    rows = lastRows_;
  } else {
    const int32_t least = static_cast<int32_t>(std::max<int64_t>(1, LeastChunkPixels / end));
    window_ = window_ == 0 ? least : std::min(window_ * 2, CacheRows);
    rows = window_;
  }
  rows = std::min({rows, height_ - row, top_ + CacheRows - row});
  std::vector<int32_t> todo;
  todo.reserve(static_cast<size_t>(rows));
  for (int32_t r = row; r < row + rows; ++r) {
    if (cachedEnd_[static_cast<size_t>(r - top_)] < end) todo.push_back(r);
  }
  ForRowChunks(*pool_, static_cast<int32_t>(todo.size()), 1, end, [&](int32_t first, int32_t last) {
    for (int32_t i = first; i < last; ++i) {
      const int32_t r = todo[static_cast<size_t>(i)];
      if (BeforeRowUse) BeforeRowUse(r, end);
      YcToRgbPixels(CachedRow(r), image_ + static_cast<ptrdiff_t>(r) * stride_, end);
      cachedEnd_[static_cast<size_t>(r - top_)] = end;
    }
  });
  rowsConverted_ += static_cast<int64_t>(todo.size());
}

int32_t FrameServices::YcToRgb(PixelBGR* to, const PixelYC* from, int32_t count) {
  Place place{};
  const size_t bytes = count > 0 ? static_cast<size_t>(count) : 0;
  const bool parallel = Parallel() && !writes_.empty();
  if (parallel) Flush();
  if (Parallel() && Locate(from, count, place) && !TouchesFrame(to, bytes * sizeof(PixelBGR))) {
    if (firstRead_ < 0) {
      firstRead_ = place.Row;
      firstEnd_ = place.Column + count;
    }
    lastRead_ = std::max(lastRead_, place.Row);
    const int32_t end = place.Column + count;
    const int64_t slot = static_cast<int64_t>(place.Row) - top_;
    if (slot < 0 || slot >= CacheRows || cachedEnd_[static_cast<size_t>(slot)] < end) {
      ConvertAhead(place.Row, end);
    }
    std::memcpy(to, CachedRow(place.Row) + place.Column, bytes * sizeof(PixelBGR));
    return 1;
  }
  UseRows(from, bytes * sizeof(PixelYC), false);
  UseRows(to, bytes * sizeof(PixelBGR), true);
  YcToRgbPixels(to, from, count);
  if (TouchesFrame(from, bytes * sizeof(PixelYC))) ++rowsConverted_;
  return 1;
}

int32_t FrameServices::RgbToYc(PixelYC* to, const PixelBGR* from, int32_t count) {
  Place place{};
  const size_t bytes = count > 0 ? static_cast<size_t>(count) : 0;
  if (Parallel() && Locate(to, count, place) && !TouchesFrame(from, bytes * sizeof(PixelBGR))) {
    if (rowWriting_[static_cast<size_t>(place.Row)] != 0) Flush();
    const int64_t slot = static_cast<int64_t>(place.Row) - top_;
    if (slot >= 0 && slot < CacheRows) cachedEnd_[static_cast<size_t>(slot)] = 0;
    writes_.push_back({place.Row, place.Column, count, written_.size()});
    written_.insert(written_.end(), from, from + count);
    rowWriting_[static_cast<size_t>(place.Row)] = 1;
    return 1;
  }
  if (Parallel() && !writes_.empty()) Flush();
  UseRows(from, bytes * sizeof(PixelBGR), false);
  UseRows(to, bytes * sizeof(PixelYC), true);
  RgbToYcPixels(to, from, count);
  return 1;
}

void FrameServices::Flush() {
  if (writes_.empty()) return;
  // Chunks of whole writes, each of at least LeastChunkPixels where there are enough.
  std::vector<size_t> starts{0};
  int64_t pixels = 0;
  for (size_t i = 0; i < writes_.size(); ++i) {
    pixels += writes_[i].Count;
    if (pixels >= LeastChunkPixels && i + 1 < writes_.size()) {
      starts.push_back(i + 1);
      pixels = 0;
    }
  }
  starts.push_back(writes_.size());
  pool_->Run(static_cast<int>(starts.size() - 1), [&](int chunk) {
    for (size_t i = starts[static_cast<size_t>(chunk)]; i < starts[static_cast<size_t>(chunk) + 1];
         ++i) {
      const Write& w = writes_[i];
      if (BeforeRowUse) BeforeRowUse(w.Row, w.Column + w.Count);
      RgbToYcPixels(image_ + static_cast<ptrdiff_t>(w.Row) * stride_ + w.Column,
                    &written_[w.Source], w.Count);
    }
  });
  for (const Write& w : writes_) rowWriting_[static_cast<size_t>(w.Row)] = 0;
  writes_.clear();
  written_.clear();
}

}  // namespace host
