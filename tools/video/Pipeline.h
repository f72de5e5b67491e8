// The render command's video pipeline: reading, the input conversion, the module, the
// output conversion and writing, each on a thread of its own, with the conversions of
// one frame split by rows over a pool. The module sees one frame at a time, in stream
// order, on the calling thread; a fixed number of frames is in flight.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "host/Frame.h"
#include "host/FrameServices.h"
#include "host/Pool.h"
#include "host/VideoConvert.h"
#include "tools/Session.h"
#include "tools/video/Channel.h"
#include "tools/video/VideoSink.h"
#include "tools/video/VideoSource.h"

namespace tools {

// Rows first .. end - 1 of a frame, as a view of its planes (first a multiple of
// 1 << ShiftY, so that the chroma rows start with it).
host::YccPlanes PlanesRows(const host::YccPlanes& planes, int32_t first, int32_t end);

// The host's conversions of one frame, split by rows over the pool; `copy`, when there
// is one, receives the converted pixels too.
void PlanesToFrame(host::WorkPool& pool, const host::YccPlanes& planes, host::YccRange range,
                   host::Frame& frame, host::Frame* copy = nullptr);
void FrameToPlanes(host::WorkPool& pool, const host::Frame& frame, host::YccRange range,
                   host::YccPlanes& planes);

// A frame filled from its planes a row group (the rows of one chroma row) at a time,
// when the conversion services first use one of its rows, with a copy of what came in
// when there is a frame for it. In the warp view the module reads and writes the frame
// only through the services, so the rows it never asks for are never converted.
class FrameFill {
 public:
  void Start(const host::YccPlanes& planes, host::YccRange range, host::Frame& frame,
             host::Frame* given);
  // The group of `row` filled; from any thread, once whoever came first has filled it.
  void Row(int32_t row);
  // Every group, over the pool.
  void All(host::WorkPool& pool);
  bool Filled(int32_t group) const { return state_[group].load(std::memory_order_acquire) == 2; }

 private:
  host::YccPlanes planes_{};
  host::YccRange range_ = host::YccRange::Studio;
  host::Frame* frame_ = nullptr;
  host::Frame* given_ = nullptr;
  int32_t groups_ = 0;
  std::unique_ptr<std::atomic<uint8_t>[]> state_;  // per group: 0 empty, 1 filling, 2 filled
  int32_t capacity_ = 0;
};

// The same for a frame converted from `planes` (every row group, or those `filled`
// filled) and changed since: a group whose pixels are still those of `given` (when
// there is one) is left as it is, since the round trip gives every byte back; the
// others are converted back. Returns the number of rows converted back.
int32_t ChangedFrameToPlanes(host::WorkPool& pool, const host::Frame& frame,
                             const host::Frame* given, host::YccRange range,
                             host::YccPlanes& planes, const FrameFill* filled = nullptr);

// Renders the frames `source` yields into `out` with `threads` threads (1: all on the
// calling thread), each as the frame number the source gives it, calling written(n)
// after n frames are written. The first failure of any stage ends the run and is thrown
// here once every thread has stopped; a failed read ends the stream, and the frames read
// before it are rendered and written first.
void RenderFrames(Session& session, VideoSource& source, VideoSink& out, int threads,
                  const std::function<void(int32_t)>& written);

}  // namespace tools
