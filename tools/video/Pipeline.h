// The render command's video pipeline: reading, the input conversion, the module, the
// output conversion and writing, each on a thread of its own, with the conversions of
// one frame split by rows over a pool. The module sees one frame at a time, in stream
// order, on the calling thread; a fixed number of frames is in flight.
#pragma once

#include <cstdint>
#include <functional>

#include "host/Host.h"
#include "host/VideoConvert.h"
#include "tools/Session.h"
#include "tools/video/Output.h"
#include "tools/video/Pool.h"
#include "tools/video/Y4m.h"

namespace tools {

// Rows first .. end - 1 of a frame, as a view of its planes (first a multiple of
// 1 << ShiftY, so that the chroma rows start with it).
host::YccPlanes PlanesRows(const host::YccPlanes& planes, int32_t first, int32_t end);

// The host's conversions of one frame, split by rows over the pool; `copy`, when there
// is one, receives the converted pixels too.
void PlanesToFrame(WorkPool& pool, const host::YccPlanes& planes, host::YccRange range,
                   host::Frame& frame, host::Frame* copy = nullptr);
void FrameToPlanes(WorkPool& pool, const host::Frame& frame, host::YccRange range,
                   host::YccPlanes& planes);
// The same for a frame converted from `planes` into `given` and changed since: a row
// group (the rows of one chroma row) whose pixels are still those of `given` is left as
// it is, since the round trip gives every byte back; the others are converted back.
void ChangedFrameToPlanes(WorkPool& pool, const host::Frame& frame, const host::Frame& given,
                          host::YccRange range, host::YccPlanes& planes);

// Renders the frames `reader` yields into `out` with `threads` threads (1: all on the
// calling thread), calling written(n) after n frames are written. The first failure
// of any stage ends the run and is thrown here once every thread has stopped; a failed
// read ends the stream, and the frames read before it are rendered and written first.
void RenderFrames(Session& session, Y4mReader& reader, const Y4mHeader& header, OutputFile& out,
                  int threads, const std::function<void(int32_t)>& written);

}  // namespace tools
