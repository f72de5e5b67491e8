// The render command's video pipeline; see Pipeline.h.
#include "tools/video/Pipeline.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <pthread.h>

#include <csignal>
#endif

namespace tools {

namespace {

// Frames of PixelYC in flight (the input conversion, the module and the output
// conversion hold one each, one waits), and sample buffers (those, plus the reader's,
// the writer's and two waiting). Memory stays flat on any length of input.
constexpr size_t FramesInFlight = 4;
constexpr size_t SamplesInFlight = FramesInFlight + 4;
constexpr int32_t CopyRows = 16;  // rows converted and copied at a time, in the cache

#if !defined(_WIN32)
// The signal that interrupts a blocked read; it does nothing else.
constexpr int WakeSignal = SIGUSR2;
extern "C" void IgnoreWake(int) {}

void CatchWakeSignal() {
  struct sigaction action = {};
  action.sa_handler = IgnoreWake;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: the read returns
  sigaction(WakeSignal, &action, nullptr);
}
#endif

// A frame of PixelYC in flight, with its conversions worked ahead.
struct FrameInFlight {
  FrameInFlight(int32_t width, int32_t height) : Frame(width, height) {}
  host::Frame Frame;
  host::FrameWork Work;
};

// One frame on its way through the pipeline: its bytes are read into Samples,
// converted into Frame, and converted back into Samples before they are written.
struct Slot {
  VideoFrame Video;
  host::Frame* Frame = nullptr;
  host::FrameWork* Work = nullptr;  // the frame's conversions worked ahead
  FrameInFlight* Held = nullptr;    // whose Frame and Work those are
  FrameFill Fill;
};

// The first failure of any stage, kept to be thrown once every thread has stopped.
class Failure {
 public:
  void Record(std::exception_ptr error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!first_) first_ = std::move(error);
  }
  void ThrowIfAny() {
    if (first_) std::rethrow_exception(first_);
  }

 private:
  std::mutex mutex_;
  std::exception_ptr first_;
};

// Whether the module reads and writes the frame only through the conversion services:
// in the warp view; in the range-check view it shades the frame itself.
bool ThroughServicesOnly(Session& session) { return session.Editor().Check[CheckRangeCheck] == 0; }

// The frame loop on one thread, as the tool always did it, but in the warp view only the
// rows the module asks for converted (and all of them back: the round trip through the
// band changes them), and in the range-check view with a copy of the frame as it came in,
// against which the output conversion finds the rows the module changed.
void RenderOneByOne(Session& session, VideoSource& source, VideoSink& out,
                    const std::function<void(int32_t)>& written) {
  const VideoFormat& header = source.Format();
  host::WorkPool pool(1);
  host::Frame frame(header.Width, header.Height);
  const bool lazy = ThroughServicesOnly(session);
  // The copy to compare with, in the range-check view only.
  std::unique_ptr<host::Frame> given =
      lazy ? nullptr : std::make_unique<host::Frame>(header.Width, header.Height);
  FrameFill fill;
  host::FrameServices& services = session.Editor().Conversions;
  if (lazy) services.BeforeRowUse() = [&](int32_t row, int32_t) { fill.Row(row); };
  VideoFrame video;
  int32_t count = 0;
  while (source.Read(video)) {
    host::YccPlanes planes = PlanesOf(header, video.Samples.data());
    fill.Start(planes, header.Range, frame, given.get());
    if (!lazy) fill.All(pool);
    session.Render(frame, static_cast<int32_t>(video.Number));
    ChangedFrameToPlanes(pool, frame, given.get(), header.Range, planes, &fill,
                         lazy ? &services.Work() : nullptr);
    out.Write(video);
    written(++count);
  }
  services.BeforeRowUse() = nullptr;
}

class Pipeline {
 public:
  Pipeline(Session& session, VideoSource& source, VideoSink& out, int threads,
           const std::function<void(int32_t)>& written)
      : session_(session),
        reader_(source),
        header_(source.Format()),
        out_(out),
        written_(written),
        pool_(threads),
        slots_(SamplesInFlight) {
    for (Slot& slot : slots_) freeSlots_.Push(&slot);
    session_.Editor().Conversions.UsePool(&pool_);
#if !defined(_WIN32)
    CatchWakeSignal();
#endif
  }

  ~Pipeline() { session_.Editor().Conversions.UsePool(nullptr); }
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  void Run() {
    std::vector<std::thread> stages;
    try {
      stages.push_back(host::StartThread([this] {
        Guard([this] { Read(); });
        std::lock_guard<std::mutex> lock(readerMutex_);
        readerDone_ = true;
        readerStopped_.notify_all();
      }));
      stages.push_back(host::StartThread([this] { Guard([this] { ConvertIn(); }); }));
      stages.push_back(host::StartThread([this] { Guard([this] { ConvertOut(); }); }));
      stages.push_back(host::StartThread([this] { Guard([this] { Write(); }); }));
    } catch (...) {  // a thread could not be started: stop those that were
      AbortAll();
      for (std::thread& stage : stages) stage.join();
      throw;
    }
    Guard([this] { RunModule(); });
    // The reader last: once the others have stopped, a failed run may still find it
    // waiting for input that does not come.
    for (size_t i = 1; i < stages.size(); ++i) stages[i].join();
    if (aborted_.load()) WakeReader(stages[0]);
    stages[0].join();
    failure_.ThrowIfAny();
  }

 private:
  // Runs one stage; its failure stops every other stage.
  template <typename Body>
  void Guard(Body body) {
    try {
      body();
    } catch (...) {
      failure_.Record(std::current_exception());
      AbortAll();
    }
  }

  void AbortAll() {
    aborted_.store(true);
    freeSlots_.Abort();
    freeFrames_.Abort();
    toConvertIn_.Abort();
    toModule_.Abort();
    toConvertOut_.Abort();
    toWrite_.Abort();
  }

  // Interrupts the reader's read until it has stopped: the read fails with EINTR, and
  // the reader ends (elsewhere it finishes the read it is in).
  void WakeReader(std::thread& reader) {
    std::unique_lock<std::mutex> lock(readerMutex_);
    while (!readerDone_) {
#if !defined(_WIN32)
      pthread_kill(reader.native_handle(), WakeSignal);
#else
      (void)reader;
#endif
      readerStopped_.wait_for(lock, std::chrono::milliseconds(20));
    }
  }

  // A failed read ends the stream like its end: what was read is still rendered.
  void Read() {
    Slot* slot = nullptr;
    while (freeSlots_.Pop(slot)) {
      bool got = false;
      try {
        got = reader_.Read(slot->Video);
      } catch (...) {
        failure_.Record(std::current_exception());
      }
      if (!got) break;
      if (!toConvertIn_.Push(slot)) break;
    }
    toConvertIn_.Close();
  }

  // Takes a frame that is free again, or makes one while there are fewer than allowed,
  // so that the first frame does not wait for all of them to be made.
  bool TakeFrame(Slot& slot) {
    FrameInFlight* taken = nullptr;
    if (frames_.size() == FramesInFlight) {
      if (!freeFrames_.Pop(taken)) return false;
    } else {
      frames_.push_back(std::make_unique<FrameInFlight>(header_.Width, header_.Height));
      taken = frames_.back().get();
    }
    slot.Held = taken;
    slot.Frame = &taken->Frame;
    slot.Work = &taken->Work;
    Slot* self = &slot;
    if (lazy_) taken->Work.BeforeRowUse = [self](int32_t row, int32_t) { self->Fill.Row(row); };
    return true;
  }

  void ConvertIn() {
    Slot* slot = nullptr;
    while (toConvertIn_.Pop(slot) && TakeFrame(*slot)) {
      const host::YccPlanes planes = PlanesOf(header_, slot->Video.Samples.data());
      slot->Fill.Start(planes, header_.Range, *slot->Frame, nullptr);
      if (!lazy_) slot->Fill.All(pool_);
      session_.Editor().Conversions.ConvertAhead(*slot->Work,
                                                 session_.Editor().InfoFor(*slot->Frame));
      if (!toModule_.Push(slot)) break;
    }
    toModule_.Close();
  }

  void RunModule() {
    Slot* slot = nullptr;
    while (toModule_.Pop(slot)) {
      session_.Render(*slot->Frame, static_cast<int32_t>(slot->Video.Number), *slot->Work);
      if (!toConvertOut_.Push(slot)) break;
    }
    toConvertOut_.Close();
  }

  void ConvertOut() {
    Slot* slot = nullptr;
    while (toConvertOut_.Pop(slot)) {
      host::YccPlanes planes = PlanesOf(header_, slot->Video.Samples.data());
      session_.Editor().Conversions.Land(*slot->Work);
      ChangedFrameToPlanes(pool_, *slot->Frame, nullptr, header_.Range, planes, &slot->Fill,
                           lazy_ ? slot->Work : nullptr);
      freeFrames_.Push(slot->Held);
      slot->Held = nullptr;
      slot->Frame = nullptr;
      slot->Work = nullptr;
      if (!toWrite_.Push(slot)) break;
    }
    toWrite_.Close();
  }

  void Write() {
    Slot* slot = nullptr;
    int32_t count = 0;
    while (toWrite_.Pop(slot)) {
      out_.Write(slot->Video);
      written_(++count);
      freeSlots_.Push(slot);
    }
  }

  Session& session_;
  VideoSource& reader_;
  const VideoFormat& header_;
  VideoSink& out_;
  const std::function<void(int32_t)>& written_;
  host::WorkPool pool_;
  const bool lazy_ = ThroughServicesOnly(session_);
  std::vector<Slot> slots_;
  std::vector<std::unique_ptr<FrameInFlight>> frames_;
  Channel<Slot*> freeSlots_;
  Channel<FrameInFlight*> freeFrames_;
  Channel<Slot*> toConvertIn_;
  Channel<Slot*> toModule_;
  Channel<Slot*> toConvertOut_;
  Channel<Slot*> toWrite_;
  Failure failure_;
  std::atomic<bool> aborted_{false};
  std::mutex readerMutex_;
  std::condition_variable readerStopped_;
  bool readerDone_ = false;
};

}  // namespace

host::YccPlanes PlanesRows(const host::YccPlanes& planes, int32_t first, int32_t end) {
  host::YccPlanes rows = planes;
  rows.Height = end - first;
  const ptrdiff_t chroma = static_cast<ptrdiff_t>(first >> planes.ShiftY) * planes.ChromaWidth();
  rows.Y += static_cast<ptrdiff_t>(first) * planes.Width;
  rows.Cb += chroma;
  rows.Cr += chroma;
  return rows;
}

void PlanesToFrame(host::WorkPool& pool, const host::YccPlanes& planes, host::YccRange range,
                   host::Frame& frame, host::Frame* copy) {
  const int32_t blockRows = CopyRows / (1 << planes.ShiftY) * (1 << planes.ShiftY);
  const size_t rowBytes = static_cast<size_t>(planes.Width) * sizeof(PixelYC);
  host::ForRowChunks(pool, planes.Height, 1 << planes.ShiftY, planes.Width,
                     [&](int32_t first, int32_t end) {
                       // A block of rows at a time, copied while it is still in the cache.
                       for (int32_t block = first; block < end; block += blockRows) {
                         const int32_t blockEnd = end - block < blockRows ? end : block + blockRows;
                         host::PlanesToPixels(PlanesRows(planes, block, blockEnd), range,
                                              &frame.At(0, block), frame.Stride());
                         for (int32_t y = block; copy != nullptr && y < blockEnd; ++y) {
                           std::memcpy(&copy->At(0, y), &frame.At(0, y), rowBytes);
                         }
                       }
                     });
}

void FrameToPlanes(host::WorkPool& pool, const host::Frame& frame, host::YccRange range,
                   host::YccPlanes& planes) {
  host::ForRowChunks(pool, planes.Height, 1 << planes.ShiftY, planes.Width,
                     [&](int32_t first, int32_t end) {
                       host::YccPlanes rows = PlanesRows(planes, first, end);
                       host::PixelsToPlanes(&frame.At(0, first), frame.Stride(), range, rows);
                     });
}

void FrameFill::Start(const host::YccPlanes& planes, host::YccRange range, host::Frame& frame,
                      host::Frame* given) {
  planes_ = planes;
  range_ = range;
  frame_ = &frame;
  given_ = given;
  groups_ = planes.Height > 0 ? ((planes.Height - 1) >> planes.ShiftY) + 1 : 0;
  if (groups_ > capacity_) {
    state_ = std::make_unique<std::atomic<uint8_t>[]>(static_cast<size_t>(groups_));
    capacity_ = groups_;
  }
  for (int32_t g = 0; g < groups_; ++g) state_[g].store(0, std::memory_order_relaxed);
}

void FrameFill::Row(int32_t row) {
  const int32_t group = row >> planes_.ShiftY;
  if (row < 0 || group >= groups_ || Filled(group)) return;
  uint8_t empty = 0;
  if (!state_[group].compare_exchange_strong(empty, 1, std::memory_order_acquire)) {
    while (!Filled(group)) std::this_thread::yield();
    return;
  }
  const int32_t first = group << planes_.ShiftY;
  const int32_t end = std::min(first + (1 << planes_.ShiftY), planes_.Height);
  host::PlanesToPixels(PlanesRows(planes_, first, end), range_, &frame_->At(0, first),
                       frame_->Stride());
  const size_t rowBytes = static_cast<size_t>(planes_.Width) * sizeof(PixelYC);
  for (int32_t y = first; given_ != nullptr && y < end; ++y) {
    std::memcpy(&given_->At(0, y), &frame_->At(0, y), rowBytes);
  }
  state_[group].store(2, std::memory_order_release);
}

void FrameFill::All(host::WorkPool& pool) {
  PlanesToFrame(pool, planes_, range_, *frame_, given_);
  for (int32_t g = 0; g < groups_; ++g) state_[g].store(2, std::memory_order_release);
}

namespace {

// Whether a row group keeps the bytes that came in: never filled, or still `given`'s.
bool Unchanged(const host::Frame& frame, const host::Frame* given, const FrameFill* filled,
               int32_t first, int32_t rows, int32_t shiftY, size_t rowBytes) {
  if (filled != nullptr && !filled->Filled(first >> shiftY)) return true;
  if (given == nullptr) return false;
  for (int32_t r = first; r < first + rows; ++r) {
    if (std::memcmp(&frame.At(0, r), &given->At(0, r), rowBytes) != 0) return false;
  }
  return true;
}

}  // namespace

namespace {

// The columns of a row group the services wrote into, in the frame's columns and widened
// to whole chroma blocks: false when they wrote into none of its rows.
bool WrittenColumns(const host::FrameWork& work, ptrdiff_t left, int32_t first, int32_t rows,
                    int32_t shiftX, int32_t width, int32_t& from, int32_t& to) {
  bool any = false;
  for (int32_t r = first; r < first + rows; ++r) {
    int32_t a = 0;
    int32_t b = 0;
    if (!work.Written(r, a, b)) continue;
    from = any ? std::min(from, a) : a;
    to = any ? std::max(to, b) : b;
    any = true;
  }
  if (!any) return false;
  const int32_t block = 1 << shiftX;
  from = static_cast<int32_t>((from + left) / block * block);
  to = static_cast<int32_t>(std::min<ptrdiff_t>((to + left + block - 1) / block * block, width));
  return from < to;
}

// Where the image `work` served starts in the frame's row 0, when it lies there.
bool WindowLeft(const host::Frame& frame, const host::FrameWork& work, ptrdiff_t& left) {
  if (work.Image() == nullptr) return false;
  const auto base = reinterpret_cast<uintptr_t>(frame.Image());
  const auto at = reinterpret_cast<uintptr_t>(work.Image());
  if (at < base || (at - base) % sizeof(PixelYC) != 0) return false;
  left = static_cast<ptrdiff_t>((at - base) / sizeof(PixelYC));
  return left < frame.Width();
}

}  // namespace

int32_t ChangedFrameToPlanes(host::WorkPool& pool, const host::Frame& frame,
                             const host::Frame* given, host::YccRange range,
                             host::YccPlanes& planes, const FrameFill* filled,
                             const host::FrameWork* written) {
  const int32_t group = 1 << planes.ShiftY;
  const size_t rowBytes = static_cast<size_t>(planes.Width) * sizeof(PixelYC);
  ptrdiff_t left = 0;
  if (written != nullptr && !WindowLeft(frame, *written, left)) written = nullptr;
  std::atomic<int32_t> converted{0};
  host::ForRowChunks(pool, planes.Height, group, planes.Width, [&](int32_t first, int32_t end) {
    auto convertBack = [&](int32_t from, int32_t to) {
      if (from >= to) return;
      host::YccPlanes rows = PlanesRows(planes, from, to);
      host::PixelsToPlanes(&frame.At(0, from), frame.Stride(), range, rows);
      converted.fetch_add(to - from, std::memory_order_relaxed);
    };
    if (written != nullptr) {
      // Group by group, only the columns written into.
      for (int32_t y = first; y < end; y += group) {
        const int32_t rows = end - y < group ? end - y : group;
        int32_t from = 0;
        int32_t to = 0;
        if ((filled != nullptr && !filled->Filled(y >> planes.ShiftY)) ||
            !WrittenColumns(*written, left, y, rows, planes.ShiftX, planes.Width, from, to)) {
          continue;
        }
        host::YccPlanes part = PlanesRows(planes, y, y + rows);
        host::PixelsToPlanesColumns(&frame.At(0, y), frame.Stride(), range, part, from, to);
        converted.fetch_add(rows, std::memory_order_relaxed);
      }
      return;
    }
    int32_t changedFrom = first;  // the first row of the changed groups not yet converted
    for (int32_t y = first; y < end; y += group) {
      const int32_t rows = end - y < group ? end - y : group;
      if (!Unchanged(frame, given, filled, y, rows, planes.ShiftY, rowBytes)) continue;
      convertBack(changedFrom, y);
      changedFrom = y + rows;
    }
    convertBack(changedFrom, end);
  });
  return converted.load();
}

void RenderFrames(Session& session, VideoSource& source, VideoSink& out, int threads,
                  const std::function<void(int32_t)>& written) {
  if (threads <= 1) {
    RenderOneByOne(session, source, out, written);
    return;
  }
  Pipeline(session, source, out, threads, written).Run();
}

}  // namespace tools
