// A chart of a sequence as the module follows it: the six trackbar values, each on a
// track of its own scaled to the values it shows (or to the trackbar's range) with a
// few labelled ticks, and "spherical" below them as the share of each pixel column's
// frames that have it on; a marker at each step while steps are far enough apart, and
// a strip with a tick at each step. PNG or SVG, 1280 wide.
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
  // The strip under the tracks with a tick at each step's frame.
  static int32_t RugTop();
  static int32_t RugBottom();
  // The left edge of a frame's column, in pixels (fractional), and its inverse.
  double X(int64_t frame) const;
  double FrameAt(double x) const;
  // The height of a value on a track whose scale runs from `low` to `high`, clamped.
  static double Y(int track, int64_t value, int64_t low, int64_t high);
};

// A track's value scale: from Low to High, with a labelled tick at every multiple of
// Step between them.
struct PlotScale {
  int64_t Low, High, Step;
};
// The scale of a trackbar track: the values the chart shows (a few nice steps around
// them), or with `full` the trackbar's range.
PlotScale ScaleOf(const PlotRequest& request, int track);

// A text on the chart with its box, for tests: `Track` is the track it belongs to (-1:
// none), `Tick` marks the labels of a value axis.
struct PlotText {
  std::string Words;
  int Track;
  bool Tick;
  int32_t X0, Y0, X1, Y1;
};
std::vector<PlotText> PlotTexts(const PlotRequest& request);

// Text for an SVG document: the markup characters escaped, control characters dropped,
// and every byte that is not part of valid UTF-8 replaced by U+FFFD.
std::string SvgText(const std::string& text);

// The line colour of each track.
Rgb TrackColour(int track);

// Frames from 0 (or the first step, when earlier) to a little past the last step.
std::pair<int64_t, int64_t> DefaultPlotFrames(const std::vector<SequenceRecord>& steps);

Picture PlotPicture(const PlotRequest& request);
std::string PlotSvg(const PlotRequest& request);

}  // namespace tools
