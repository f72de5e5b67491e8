// The sample range an H.264 stream in an MP4 or QuickTime file says it uses, read from
// the file itself: the video_full_range_flag of its sequence parameter set, else the
// sample entry's 'colr' (nclx) box. For readers whose decoders do not pass it on (Media
// Foundation under Wine), so that full-range camera files render as FFmpeg reads them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tools {

// From a sequence parameter set NAL unit (with its header byte, emulation prevention
// bytes included): true for full range, false for studio range; nothing when the set
// does not say or cannot be read.
std::optional<bool> SpsFullRange(const std::vector<uint8_t>& nal);

// From the first H.264 track of an MP4/QuickTime file; nothing when the file is of
// another kind, holds no H.264 track, or does not say.
std::optional<bool> Mp4FullRange(const std::string& path);

}  // namespace tools
