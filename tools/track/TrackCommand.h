// `tolvane sequence track`: writes a sequence whose rectangle follows the picture, from
// one key given as options or from the keys of a sequence file. Reads video as `render`
// does and writes through the module's save button (Session). The Windows tool does not
// track and says so.
#pragma once

#include <cstdint>
#include <string>

#include "plugin/WorkingMemory.h"

namespace CLI {
class App;
}

namespace tools {

struct TrackCommand {
  CLI::App* App = nullptr;
  std::string Video;
  std::string Output;
  std::string From;
  std::string Frames;
  int32_t Track[TrackCount] = {};
  std::string Spherical;
  int64_t Key = -1;  // -1: the first frame of --frames, else 0
  int64_t Every = 1;
  double MinConfidence = 0;  // set from the tracker's default
  bool FixedSize = false;
};

// Adds `track` under `sequence`; the options take their ranges and labels from `table`.
void AddTrackCommand(CLI::App& sequence, const FilterTable& table, TrackCommand& c);

// Runs it: 0 when every frame was placed (tracked or bridged), 3 when some were not (the
// steps of every other frame are written, and the frames named). Throws
// std::runtime_error with a one-line reason, writing nothing.
int RunTrack(FilterTable* table, const TrackCommand& c);

}  // namespace tools
