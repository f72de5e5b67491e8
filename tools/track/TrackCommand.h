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

// The lowest match trusted unless --min-match says otherwise (see the README's figures).
inline constexpr double DefaultMinMatch = 0.7;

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
  double MinMatch = DefaultMinMatch;
};

// Adds `track` under `sequence`; the options take their ranges and labels from `table`.
void AddTrackCommand(CLI::App& sequence, const FilterTable& table, TrackCommand& c);

// Runs it: 0 when it tracked to the end, 3 when it lost the rectangle (the steps up to
// the last frame it trusted are written). Throws std::runtime_error with a one-line
// reason, writing nothing.
int RunTrack(FilterTable* table, const TrackCommand& c);

}  // namespace tools
