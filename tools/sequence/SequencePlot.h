// A chart of a sequence as the module follows it: the six trackbar values, each on a
// track of its own scaled to its range, and "spherical" below them, stepping over the
// frames, with a marker at each step of the table. PNG or SVG, 1280 wide.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/draw/Draw.h"
#include "tools/sequence/SequenceTools.h"
#include "tools/video/Picture.h"

namespace tools {

struct PlotRequest {
  std::vector<SequenceRecord> Steps;
  TrackRanges Ranges;
  std::string Labels[TrackCount + 1];   // UTF-8; the last is the spherical checkbox's
  std::string Options[TrackCount + 1];  // option names, shown beside the labels
  int64_t From = 0;                     // first and last frame shown
  int64_t To = 0;
  std::string Title;       // the file's name; the chart adds the step count and the frames
  bool FullRange = false;  // each track scaled to its trackbar's range, not to its values
};

// Where things are on the chart, for the renderers and for tests.
struct PlotLayout {
  static constexpr int32_t Width = 1280;
  static constexpr int32_t Height = 690;
  static constexpr int32_t Left = 236;  // the tracks run from Left to Right
  static constexpr int32_t Right = 1262;
  static constexpr int Tracks = TrackCount + 1;
  int64_t From = 0;
  int64_t To = 0;
  static int32_t TrackTop(int track);
  static int32_t TrackBottom(int track);
  // The left edge of a frame's column, in pixels (fractional).
  double X(int64_t frame) const;
  // The height of a value on a track of the given range, clamped to the track.
  static double Y(int track, int64_t value, int32_t min, int32_t max);
};

// The line colour of each track.
Rgb TrackColour(int track);

// Frames from 0 (or the first step, when earlier) to a little past the last step.
std::pair<int64_t, int64_t> DefaultPlotFrames(const std::vector<SequenceRecord>& steps);

Picture PlotPicture(const PlotRequest& request);
std::string PlotSvg(const PlotRequest& request);

}  // namespace tools
