// The `tolvane sequence` commands beyond the listing: tween, plot, check, shift and
// track (TrackCommand.h).
// Each reads its file through the module's load button and writes through its save
// button (Session); the logic lives in SequenceTools and SequencePlot.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plugin/WorkingMemory.h"
#include "tools/sequence/SequencePlot.h"
#include "tools/track/TrackCommand.h"

namespace CLI {
class App;
}

namespace tools {

struct SequenceCommands {
  CLI::App* Tween = nullptr;
  CLI::App* Plot = nullptr;
  CLI::App* Check = nullptr;
  CLI::App* Shift = nullptr;
  std::string Input;
  std::string Output;
  int64_t Every = 1;
  std::string Ease = "linear";
  std::string Frames;
  int64_t By = 0;
  bool FullRange = false;
  TrackCommand Tracking;
};

// Adds the commands under `sequence`; their help takes the labels from `table`.
void AddSequenceCommands(CLI::App& sequence, const FilterTable& table, SequenceCommands& c);

// A chart request with the module's ranges and labels; frames by DefaultPlotFrames.
PlotRequest MakePlotRequest(const FilterTable& table, std::vector<SequenceRecord> steps,
                            const std::string& name);

// Runs the command that was parsed and returns its exit status; -1 when none was.
// Throws std::runtime_error with a one-line reason.
int RunSequenceCommand(FilterTable* table, const SequenceCommands& c);

}  // namespace tools
