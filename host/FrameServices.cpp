// The conversion services during a frame; see FrameServices.h.
#include "host/FrameServices.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "host/ColourConvert.h"

namespace host {

namespace {

bool SameBgr(const PixelBGR& a, const PixelBGR& b) {
  return a.B == b.B && a.G == b.G && a.R == b.R;
}

// The number of leading bytes a and b have in common, at most n: 16 at a time where there
// is SSE2 (the rows compared are mostly alike).
size_t CommonBytes(const uint8_t* a, const uint8_t* b, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    const auto same = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)));
    // Bit k of the mask is set when byte k matches, so the run of ones from the bottom is the
    // number of equal leading bytes: 0xFFF7 gives 3.
    if (same != 0xFFFFu) return i + static_cast<size_t>(std::countr_one(same));
  }
#endif
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// Calls run(first, count) for each run of pixels where `from` differs from `read`.
template <typename Run>
void ForChangedRuns(const PixelBGR* from, const PixelBGR* read, int32_t count, Run run) {
  // Comparing bytes relies on PixelBGR having no padding: a difference in a padding byte would
  // stop the byte scan at a pixel that SameBgr calls equal, and the loop would not move on.
  const auto* a = reinterpret_cast<const uint8_t*>(from);
  const auto* b = reinterpret_cast<const uint8_t*>(read);
  int32_t i = 0;
  while (i < count) {
    // The first pixel with a byte unlike its read one.
    const size_t at = static_cast<size_t>(i) * sizeof(PixelBGR);
    const size_t common =
        CommonBytes(a + at, b + at, static_cast<size_t>(count - i) * sizeof(PixelBGR));
    // Rounds down to whole pixels: with three-byte pixels, 7 common bytes mean two equal pixels
    // and a third that differs.
    i += static_cast<int32_t>(common / sizeof(PixelBGR));
    const int32_t first = i;
    while (i < count && !SameBgr(from[i], read[i])) ++i;
    // When the rest of the row is alike, i has reached count and the run is empty, so no call is
    // made.
    if (i > first) run(first, i - first);
  }
}

// RgbToYcPixels into the frame, leaving each pixel whose colour `from` holds as it is.
void RgbToYcKeeping(PixelYC* to, const PixelBGR* from, int32_t count) {
  // Going to 8-bit BGR and back loses precision, so rewriting an unchanged pixel could shift its
  // PixelYC. The frame's present pixels are therefore converted to BGR and compared, and only
  // those that differ are stored. The work goes through fixed buffers: 600 pixels take chunks of
  // 256, 256 and 88.
  constexpr int32_t Chunk = 256;
  PixelBGR now[Chunk];
  PixelYC converted[Chunk];
  for (int32_t at = 0; at < count; at += Chunk) {
    const int32_t n = std::min(Chunk, count - at);
    YcToRgbPixels(now, to + at, n);
    RgbToYcPixels(converted, from + at, n);
    for (int32_t i = 0; i < n; ++i) {
      const PixelBGR& a = now[i];
      const PixelBGR& b = from[at + i];
      if (a.B != b.B || a.G != b.G || a.R != b.R) to[at + i] = converted[i];
    }
  }
}

}  // namespace

void FrameWork::Take(const FrameProcInfo& frame) {
  image_ = frame.Image;
  width_ = frame.Width;
  height_ = frame.Height;
  stride_ = frame.Stride;
  rowsConverted_ = 0;
  // A frame whose rows overlap, or none at all, is served call by call.
  if (image_ == nullptr || width_ <= 0 || height_ <= 0 || stride_ < width_) {
    image_ = nullptr;
    // Zero sizes and a null image make the row checks in MarkWritten, Convert, Remember and
    // TouchesFrame turn everything away. They must be set before the per-row tables below are
    // sized from height_.
    width_ = height_ = stride_ = 0;
  }
  top_ = -CacheRows;  // nothing cached: the first conversion places the rows
  cachedEnd_.assign(CacheRows, 0);
  writes_.clear();
  written_.clear();
  rowWriting_.assign(static_cast<size_t>(height_), 0);
  writtenSpans_.assign(static_cast<size_t>(height_), Span{0, 0});
}

void FrameWork::MarkWritten(int32_t row, int32_t column, int32_t count) {
  if (row < 0 || row >= height_ || count <= 0) return;
  Span& span = writtenSpans_[static_cast<size_t>(row)];
  // The end is taken before the column is clamped: 10 pixels from column -5 end at 5, not at 10.
  const int32_t end = std::min(column + count, width_);
  column = std::max(column, 0);
  if (column >= end) return;
  if (span.End == 0) {
    span = {column, end};
  } else {
    // A row keeps one span covering all its writes, so columns 10 to 20 and then 50 to 60 become
    // 10 to 60, with the gap counted as written.
    span = {std::min(span.First, column), std::max(span.End, end)};
  }
}

bool FrameWork::Written(int32_t row, int32_t& first, int32_t& end) const {
  if (row < 0 || row >= height_) return false;
  const Span& span = writtenSpans_[static_cast<size_t>(row)];
  // For a row inside the frame that was not written, both are set to 0; for a row outside it they
  // are left alone.
  first = span.First;
  end = span.End;
  return span.End > 0;
}

bool FrameWork::Cached(int32_t row, int32_t end) const {
  const int64_t slot = static_cast<int64_t>(row) - top_;
  // A row is cached from column 0 up to its recorded end, so one cached to 640 also serves a
  // request ending at 300. The subtraction is done in 64 bits so that it cannot overflow.
  return slot >= 0 && slot < CacheRows && cachedEnd_[static_cast<size_t>(slot)] >= end;
}

void FrameWork::Remember(int32_t row, int32_t end, const PixelBGR* read) {
  if (image_ == nullptr || row < 0 || row >= height_ || end <= 0 || end > width_) return;
  if (row < top_ || row >= top_ + CacheRows) {
    // The cache covers CacheRows consecutive rows. A row outside them moves the window to start
    // there, and all rows held before are dropped.
    top_ = row;
    cachedEnd_.assign(CacheRows, 0);
  }
  const size_t cells = static_cast<size_t>(CacheRows) * static_cast<size_t>(width_);
  if (cache_.size() < cells) cache_.resize(cells);
  // `read` must start at the row's column 0, since the copy goes to the start of the cached row.
  std::memcpy(CachedRow(row), read, static_cast<size_t>(end) * sizeof(PixelBGR));
  cachedEnd_[static_cast<size_t>(row - top_)] = end;
}

void FrameWork::Forget(int32_t row) {
  const int64_t slot = static_cast<int64_t>(row) - top_;
  // Only the recorded length is cleared; the pixels stay in cache_ until another row or conversion
  // overwrites them.
  if (slot >= 0 && slot < CacheRows) cachedEnd_[static_cast<size_t>(slot)] = 0;
}

void FrameWork::Convert(WorkPool& pool, int32_t first, int32_t rows, int32_t end, bool urgent) {
  if (image_ == nullptr || first < 0 || first >= height_ || end <= 0 || end > width_) return;
  if (first < top_ || first >= top_ + CacheRows) {
    top_ = first;
    cachedEnd_.assign(CacheRows, 0);
  }
  const size_t cells = static_cast<size_t>(CacheRows) * static_cast<size_t>(width_);
  if (cache_.size() < cells) cache_.resize(cells);
  // Stops at the bottom of the frame and at the end of the cache window, so with 10 rows left a
  // request for 64 converts 10.
  rows = std::min({rows, height_ - first, top_ + CacheRows - first});
  std::vector<int32_t> todo;
  for (int32_t r = first; r < first + rows; ++r) {
    // The list is made before the pool starts, so each worker writes only the cache rows and
    // lengths of its own entries.
    if (!Cached(r, end)) todo.push_back(r);
  }
  ForRowChunks(
      pool, static_cast<int32_t>(todo.size()), 1, end,
      [&](int32_t from, int32_t to) {
        for (int32_t i = from; i < to; ++i) {
          const int32_t r = todo[static_cast<size_t>(i)];
          // Runs on whichever thread takes the chunk, before that row's pixels are read.
          if (BeforeRowUse) BeforeRowUse(r, end);
          YcToRgbPixels(CachedRow(r), image_ + static_cast<ptrdiff_t>(r) * stride_, end);
          cachedEnd_[static_cast<size_t>(r - top_)] = end;
        }
      },
      urgent);
  rowsConverted_ += static_cast<int64_t>(todo.size());
}

// Chunks may run in any order because queued writes do not overlap: RgbToYc lands a row's earlier
// writes before it queues more for that row.
void FrameWork::Land(WorkPool& pool, bool urgent) {
  if (writes_.empty()) return;
  // Chunks of whole writes, each of at least LeastChunkPixels where there are enough.
  std::vector<size_t> starts{0};
  int64_t pixels = 0;
  for (size_t i = 0; i < writes_.size(); ++i) {
    pixels += writes_[i].Count;
    // The second test avoids a boundary after the last write, which would make an empty final
    // chunk once the closing one is added.
    if (pixels >= LeastChunkPixels && i + 1 < writes_.size()) {
      starts.push_back(i + 1);
      pixels = 0;
    }
  }
  starts.push_back(writes_.size());
  pool.Run(
      static_cast<int>(starts.size() - 1),
      [&](int chunk) {
        const size_t last = starts[static_cast<size_t>(chunk) + 1];
        for (size_t i = starts[static_cast<size_t>(chunk)]; i < last; ++i) {
          const Write& w = writes_[i];
          if (BeforeRowUse) BeforeRowUse(w.Row, w.Column + w.Count);
          PixelYC* to = image_ + static_cast<ptrdiff_t>(w.Row) * stride_ + w.Column;
          if (w.Keep) {
            RgbToYcKeeping(to, &written_[w.Source], w.Count);
          } else {
            RgbToYcPixels(to, &written_[w.Source], w.Count);
          }
        }
      },
      urgent);
  // The flags go down only after the pixels are in the frame; the queue and its copied source
  // pixels can then be emptied.
  for (const Write& w : writes_) rowWriting_[static_cast<size_t>(w.Row)] = 0;
  writes_.clear();
  written_.clear();
}

void FrameServices::ConvertAhead(FrameWork& work, const FrameProcInfo& frame) {
  work.Take(frame);
  // Tells Begin that the work already holds this frame, so it does not call Take again and throw
  // away the rows converted here. It is set even when no rows are converted ahead.
  work.ready_ = true;
  if (pool_ == nullptr || pool_->Threads() == 1) return;
  Reads last;
  {
    std::lock_guard<std::mutex> lock(lastMutex_);
    last = last_;
  }
  // Guesses that this frame will be read like the last one finished; a negative First means there
  // is no such read to go by.
  if (last.First >= 0) work.Convert(*pool_, last.First, last.Rows, last.End, false);
}

void FrameServices::Begin(const FrameProcInfo& frame, FrameWork* work) {
  work_ = work != nullptr ? work : &own_;
  // ready_ is tested here and cleared below, so a preparation serves one frame and the next Begin
  // with the same work takes its frame afresh.
  if (!work_->ready_) work_->Take(frame);
  work_->keep_ = keep_;
  work_->ready_ = false;
  active_ = true;
  reads_ = Reads{};
  window_ = 0;
}

void FrameServices::End(bool land) {
  // Without `land` the writes stay queued in the work for a later Land.
  if (Parallel() && land) work_->Land(*pool_, true);
  {
    std::lock_guard<std::mutex> lock(lastMutex_);
    // What this frame read becomes the guess for later ones, stored under the lock that
    // ConvertAhead and ConvertAt take to copy it.
    last_ = reads_;
  }
  active_ = false;
}

void FrameServices::Land(FrameWork& work) {
  if (pool_ != nullptr) work.Land(*pool_, false);
}

bool FrameServices::TouchesFrame(const void* p, size_t bytes) const {
  const FrameWork& w = *work_;
  if (w.image_ == nullptr || bytes == 0) return false;
  const auto begin = reinterpret_cast<uintptr_t>(w.image_);
  // The last row counts only to its width: 3 rows of 4 pixels with stride 6 span 2 * 6 + 4 = 16
  // pixels. The padding between rows counts as part of the frame.
  const uintptr_t end =
      begin + (static_cast<size_t>(w.height_ - 1) * w.stride_ + w.width_) * sizeof(PixelYC);
  const auto at = reinterpret_cast<uintptr_t>(p);
  return at < end && at + bytes > begin;
}

bool FrameServices::Locate(const void* p, int32_t count, Place& place) const {
  // The one-byte test also ensures p is not before the image, so the offset below cannot wrap
  // round.
  if (count <= 0 || !TouchesFrame(p, 1)) return false;
  const FrameWork& w = *work_;
  const uintptr_t offset = reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(w.image_);
  if (offset % sizeof(PixelYC) != 0) return false;
  const size_t pixel = offset / sizeof(PixelYC);
  place.Row = static_cast<int32_t>(pixel / static_cast<size_t>(w.stride_));
  place.Column = static_cast<int32_t>(pixel % static_cast<size_t>(w.stride_));
  // The run must stay inside the image part of one row. With width 640 and stride 700, pixel 1410
  // is row 2, column 10; from there 630 pixels fit and 631 do not. A start in the padding fails as
  // well.
  return place.Column + static_cast<int64_t>(count) <= w.width_;
}

void FrameServices::UseRows(const void* p, size_t bytes, bool written, bool wholeRows) {
  if (!TouchesFrame(p, bytes)) return;
  FrameWork& w = *work_;
  const auto base = reinterpret_cast<uintptr_t>(w.image_);
  const auto at = reinterpret_cast<uintptr_t>(p);
  const size_t rowBytes = static_cast<size_t>(w.stride_) * sizeof(PixelYC);
  // A run that begins before the image counts from row 0, and one that goes past its end stops at
  // the last row.
  const size_t first = at > base ? (at - base) / rowBytes : 0;
  const size_t last =
      std::min((at + bytes - 1 - base) / rowBytes, static_cast<size_t>(w.height_ - 1));
  for (size_t row = first; row <= last; ++row) {
    if (w.BeforeRowUse) w.BeforeRowUse(static_cast<int32_t>(row), w.width_);
    if (written) {
      // The cached colours no longer match a row about to be written. Callers that know the exact
      // columns pass wholeRows as false and mark the narrower span themselves.
      w.Forget(static_cast<int32_t>(row));
      if (wholeRows) w.MarkWritten(static_cast<int32_t>(row), 0, w.width_);
    }
  }
  if (!written) w.rowsConverted_ += static_cast<int64_t>(last - first + 1);
}

void FrameServices::ConvertAt(int32_t row, int32_t end) {
  // As many rows as the last frame read when this one starts where it did, else a
  // window that doubles with each miss.
  Reads last;
  {
    std::lock_guard<std::mutex> lock(lastMutex_);
    last = last_;
  }
  int32_t rows = 0;
  // Holds only at the first row this frame reads, as YcToRgb sets reads_.First before coming here.
  // Any later miss takes the growing window.
  if (reads_.First == row && last.First == row && last.End == end && last.Rows > 0) {
    rows = last.Rows;
  } else {
    const int32_t least = static_cast<int32_t>(std::max<int64_t>(1, LeastChunkPixels / end));
    // If the least is 8 rows, successive misses convert 8, 16, 32 and so on up to 256; Begin sets
    // the window back to 0 for each frame.
    window_ = window_ == 0 ? least : std::min(window_ * 2, static_cast<int32_t>(256));
    rows = window_;
  }
  work_->Convert(*pool_, row, rows, end, true);
}

int32_t FrameServices::YcToRgb(PixelBGR* to, const PixelYC* from, int32_t count) {
  Place place{};
  const size_t bytes = count > 0 ? static_cast<size_t>(count) : 0;
  if (Parallel()) {
    // Queued writes have to be in the frame first, as this read, or the rows converted ahead with
    // it, may cover pixels they change.
    work_->Land(*pool_, true);
    if (Locate(from, count, place) && !TouchesFrame(to, bytes * sizeof(PixelBGR))) {
      const int32_t end = place.Column + count;
      if (reads_.First < 0) {
        reads_.First = place.Row;
        reads_.End = end;
      }
      // Rows counts from the first row read to the furthest one, so skipped rows in between are
      // included.
      reads_.Rows = std::max(reads_.Rows, place.Row - reads_.First + 1);
      if (!work_->Cached(place.Row, end)) ConvertAt(place.Row, end);
      // Asked again after converting: if the row is still not cached, the call falls through to
      // the direct conversion below.
      if (work_->Cached(place.Row, end)) {
        std::memcpy(to, work_->CachedRow(place.Row) + place.Column, bytes * sizeof(PixelBGR));
        return 1;
      }
    }
  }
  if (active_) {
    // Both calls come before the conversion, so BeforeRowUse has run for each frame row before it
    // is read or written.
    UseRows(from, bytes * sizeof(PixelYC), false);
    UseRows(to, bytes * sizeof(PixelBGR), true);
  }
  YcToRgbPixels(to, from, count);
  // A whole row read from its first column, kept to tell what its write changes.
  if (keep_ && active_ && !Parallel() && Locate(from, count, place) && place.Column == 0 &&
      !TouchesFrame(to, bytes * sizeof(PixelBGR))) {
    // Has to follow the conversion, as `to` now holds what the module is given. The column is 0,
    // so count is also the end column.
    work_->Remember(place.Row, count, to);
  }
  return 1;
}

int32_t FrameServices::RgbToYc(PixelYC* to, const PixelBGR* from, int32_t count) {
  Place place{};
  const size_t bytes = count > 0 ? static_cast<size_t>(count) : 0;
  if (Parallel()) {
    FrameWork& w = *work_;
    if (Locate(to, count, place) && !TouchesFrame(from, bytes * sizeof(PixelBGR))) {
      // A second write to a row must come after the first, and chunks keep no order among
      // themselves, so the earlier one lands now.
      if (w.rowWriting_[static_cast<size_t>(place.Row)] != 0) w.Land(*pool_, true);
      if (keep_ && w.Cached(place.Row, place.Column + count)) {
        // The row as converted ahead is what the module read: only the runs it changed.
        const PixelBGR* read = w.CachedRow(place.Row) + place.Column;
        // If the module read 640 pixels and changed columns 100 to 199, one write of 100 pixels is
        // queued and the others keep their exact PixelYC.
        ForChangedRuns(from, read, count, [&](int32_t first, int32_t n) {
          w.MarkWritten(place.Row, place.Column + first, n);
          // The size of written_ is taken before the pixels are added, so it is the index of this
          // run's first one. Keep is false because the unchanged pixels are already left out.
          w.writes_.push_back({place.Row, place.Column + first, n, w.written_.size(), false});
          // The colours are copied because the caller may reuse its buffer before the write lands.
          w.written_.insert(w.written_.end(), from + first, from + first + n);
          w.rowWriting_[static_cast<size_t>(place.Row)] = 1;
        });
        w.Forget(place.Row);
        return 1;
      }
      w.Forget(place.Row);
      w.MarkWritten(place.Row, place.Column, count);
      // There is no cached row to compare with, so with keep_ set the comparison is left to Land,
      // against the frame's own pixels.
      w.writes_.push_back({place.Row, place.Column, count, w.written_.size(), keep_});
      w.written_.insert(w.written_.end(), from, from + count);
      w.rowWriting_[static_cast<size_t>(place.Row)] = 1;
      return 1;
    }
    // The direct conversion below may read or overwrite pixels with a write still queued, so those
    // go in first.
    w.Land(*pool_, true);
  }
  // A run wholly within one row of the frame and apart from its source: only that run
  // is written (else every row it touches counts as written), and only such a run is kept.
  const bool located =
      active_ && Locate(to, count, place) && !TouchesFrame(from, bytes * sizeof(PixelBGR));
  const bool keep = keep_ && located;
  // The row as the module read it, when it was kept (the data stays when it is forgotten).
  const bool remembered = keep && work_->Cached(place.Row, place.Column + count);
  if (active_) {
    UseRows(from, bytes * sizeof(PixelBGR), false);
    // Forgets the cached row, which is why `remembered` is worked out before this call.
    UseRows(to, bytes * sizeof(PixelYC), true, !located);
  }
  if (remembered) {
    const PixelBGR* read = work_->CachedRow(place.Row) + place.Column;
    ForChangedRuns(from, read, count, [&](int32_t first, int32_t n) {
      work_->MarkWritten(place.Row, place.Column + first, n);
      RgbToYcPixels(to + first, from + first, n);
    });
    return 1;
  }
  if (located) work_->MarkWritten(place.Row, place.Column, count);
  if (keep) {
    // The row as read is not at hand, so unchanged pixels are found by converting the frame's
    // present ones back.
    RgbToYcKeeping(to, from, count);
    return 1;
  }
  RgbToYcPixels(to, from, count);
  return 1;
}

}  // namespace host
