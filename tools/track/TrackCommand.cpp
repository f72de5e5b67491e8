// The track command; see TrackCommand.h.
#include "tools/track/TrackCommand.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "host/Controls.h"
#include "host/FrameWindow.h"
#include "tools/Files.h"
#include "tools/Messages.h"
#include "tools/Options.h"
#include "tools/Render.h"
#include "tools/Session.h"
#include "tools/Text.h"
#include "tools/sequence/SequenceTools.h"
#include "tools/video/Y4m.h"
#if defined(TOLVANE_TRACKING)
#include "tools/track/Track.h"
#endif

namespace tools {

namespace {

#if defined(TOLVANE_TRACKING)

// The keys of a sequence file: at each frame a step stands at, the step the module
// follows there. Within the frames only; the step followed at the first frame counts from
// there when no step stands at it.
std::vector<SequenceRecord> KeysFromFile(Session& session, const std::string& path, int32_t first,
                                         int32_t last) {
  const std::vector<SequenceRecord> steps = ReadSequenceThroughModule(session, path);
  // The range's first frame is a candidate even when no step stands at it. With steps at 0 and 40
  // and the range 10 to 60, the candidates are 10 and 40, and the key at 10 is the step from frame
  // 0.
  std::vector<int32_t> frames = {first};
  for (const SequenceRecord& s : steps) {
    if (s.Frame > first && s.Frame <= last) frames.push_back(s.Frame);
  }
  std::sort(frames.begin(), frames.end());
  // unique drops only neighbouring equals, hence the sort before it. Two steps at one frame give
  // one key.
  frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
  std::vector<SequenceRecord> keys;
  for (const int32_t frame : frames) {
    const SequenceRecord* followed = FollowedAt(steps, frame);
    // No step is followed yet at this frame, as when the first step stands later than the range's
    // start; the keys then begin at that later step.
    if (followed == nullptr) continue;
    keys.push_back(*followed);
    // The copy still carries the frame its step stands at, so it is overwritten with the frame the
    // key counts from.
    keys.back().Frame = frame;
  }
  if (keys.empty()) Fail(path + " holds no step at or before frame " + std::to_string(last));
  return keys;
}

// Ends the run when the steps would overflow the module's table, naming an interval that fits.
// Track calls it before tracking with an estimated last frame, and again afterwards with the real
// one.
void TooMany(const std::vector<SequenceRecord>& keys, int32_t last, int64_t every) {
  const int64_t needed = TrackStepCount(keys, last, every);
  if (needed <= SequenceCapacity) return;
  Fail("the track needs " + std::to_string(needed) +
       " steps, more than the module's table holds (10000); --every " +
       std::to_string(SmallestTrackEvery(keys, last, SequenceCapacity)) + " fits");
}

// One warning covers the whole run: the count is of all clamped steps, while the frame and value
// are those of the first. A count of 0 prints nothing.
void Warn(const ClampNote& note, const char* option, int32_t minimum, int32_t maximum) {
  if (note.Count == 0) return;
  PrintWarning(Printed(
      "%s reaches %d at frame %d, outside the trackbar's range %d to %d; %lld "
      "step%s clamped to it",
      option, static_cast<int>(note.Value), static_cast<int>(note.Frame), static_cast<int>(minimum),
      static_cast<int>(maximum), static_cast<long long>(note.Count), note.Count == 1 ? "" : "s"));
}

// Gathers the keys, opens the video, tracks it and writes the steps through the session. Failures
// up to the write leave no sequence behind; losing the rectangle does not count as one, so the
// steps reached are written and 3 is returned.
int Track(FilterTable* table, const TrackCommand& c) {
  CheckOutputPath({c.Video, c.From}, c.Output);
  int32_t first = 0, last = INT32_MAX;
  if (!c.Frames.empty()) {
    const auto [from, to] = FrameRange(c.Frames, 0);
    first = static_cast<int32_t>(from);
    last = static_cast<int32_t>(to);
  }
  Session session(table);
  std::vector<SequenceRecord> keys;
  if (!c.From.empty()) {
    keys = KeysFromFile(session, c.From, first, last);
  } else {
    // A negative key means none was given: with --frames 50:80 the key falls on 50, without
    // --frames on 0.
    const int64_t key = c.Key < 0 ? first : c.Key;
    if (key < first || key > last) {
      Fail("the key frame " + std::to_string(key) + " lies outside --frames " + c.Frames);
    }
    // The values go in by position, so the order of Track's entries must stay that of the record's
    // fields.
    SequenceRecord r{static_cast<int32_t>(key),
                     c.Track[0],
                     c.Track[1],
                     c.Track[2],
                     c.Track[3],
                     c.Track[4],
                     c.Track[5],
                     c.Spherical == "on"};
    keys.push_back(r);
  }
  Input input = OpenInput(c.Video);
  if (input.Kind != InputKind::Video) {
    CloseInput(input);
    Fail(c.Video + " is a picture; tracking follows a YUV4MPEG2 video");
  }
  Y4mReader reader(input.Stream, input.Prefix);
  const Y4mHeader header = reader.ReadHeader();
  // With a known size the number of frames can be worked out, so a track that is too long fails
  // before the slow part. Each frame counts as its samples plus the 6 bytes of "FRAME" and a
  // newline. Without a size, this is left to the check after tracking.
  if (input.Size > 0) {
    const int64_t frames = (input.Size - static_cast<int64_t>(reader.Consumed())) /
                           static_cast<int64_t>(header.FrameBytes() + 6);
    TooMany(keys, static_cast<int32_t>(std::min<int64_t>(last, frames - 1)), c.Every);
  }
  std::vector<uint8_t> samples;
  std::string frameLine;
  // The view points into samples, which the next call refills, so it holds only until then. Luma
  // comes first in a frame and is tightly packed, so the stride is the width.
  const FrameSource next = [&](LumaView& view) {
    if (!reader.ReadFrame(samples, frameLine)) return false;
    view = {header.Width, header.Height, header.Width, samples.data()};
    return true;
  };
  TrackRequest request;
  request.Keys = keys;
  request.Last = last;
  request.Every = c.Every;
  request.MinMatch = c.MinMatch;
  // The ranges depend on the picture's size, so the header has to be read first.
  const TrackRanges ranges = NativeRangesOf(*table, header.Width, header.Height);
  const TrackResult result = TrackFrames(next, request, ranges);
  CloseInput(input);
  // Counts the steps actually made, which also covers input whose size was unknown above.
  if (static_cast<int64_t>(result.Steps.size()) > SequenceCapacity) {
    TooMany(keys, result.Last, c.Every);
  }
  WriteSequenceThroughModule(session, result.Steps, c.Output);
  Warn(result.Clamped[0], TrackOptions[0], ranges.Min[0], ranges.Max[0]);
  Warn(result.Clamped[1], TrackOptions[1], ranges.Min[1], ranges.Max[1]);
  if (result.KeysUsed < keys.size()) {
    const size_t left = keys.size() - result.KeysUsed;
    PrintWarning(Printed("%zu key%s of %s after frame %d, where tracking ended, %s left out", left,
                         left == 1 ? "" : "s", c.From.c_str(), static_cast<int>(result.Last),
                         left == 1 ? "was" : "were"));
  }
  const int32_t lastStep = result.Steps.back().Frame;
  if (result.Lost) {
    // The match is rounded down, not to nearest: 0.698 against a minimum of 0.70 prints as 0.69 <
    // 0.70 rather than 0.70 < 0.70.
    PrintNote(
        Printed("lost the rectangle at frame %d (match %.2f < %.2f); steps written up to "
                "frame %d",
                static_cast<int>(result.LostFrame), std::floor(result.LostMatch * 100) / 100,
                c.MinMatch, static_cast<int>(lastStep)));
    return 3;
  }
  // With the sequence itself on standard output, the summary goes to standard error so that it
  // does not end up in the CSV.
  std::fprintf(c.Output == "-" ? stderr : stdout,
               "%s: %zu steps from frame %d to %d of %s (every %lld frame%s, lowest match %.2f)\n",
               c.Output.c_str(), result.Steps.size(), static_cast<int>(result.First),
               static_cast<int>(lastStep), c.Video.c_str(), static_cast<long long>(c.Every),
               c.Every == 1 ? "" : "s", result.LowestMatch);
  return 0;
}

#endif

}  // namespace

// The options are bound to the fields of c by reference, so c must outlive the parsing.
void AddTrackCommand(CLI::App& sequence, const FilterTable& t, TrackCommand& c) {
  c.App = sequence.add_subcommand(
      "track",
      "Write a sequence whose rectangle follows the picture: from the key frame on, a step "
      "every N frames with \"" +
          ControlLabel(t.TrackLabels, 0) + "\" and \"" + ControlLabel(t.TrackLabels, 1) +
          "\" moved with the content; exit status 3 when it loses the rectangle");
  c.App->add_option("video", c.Video, "YUV4MPEG2 video; - reads standard input")->required();
  c.App->add_option("-o,--output", c.Output, "the sequence CSV file; - writes standard output")
      ->required();
  host::Controls controls(t);
  host::OfferNativeRanges(controls, t);
  std::vector<CLI::Option*> rectangle;
  for (int i = 0; i < TrackCount; ++i) {
    const host::Control& control = controls.Trackbar(i);
    // The default is stored before the option is bound, so an option left out keeps it.
    c.Track[i] = control.Default;
    rectangle.push_back(AddTrackbarOption(*c.App, control, c.Track[i],
                                          "\"" + control.Label + "\" at the key; " +
                                              RangeText(control) + ", default " +
                                              std::to_string(control.Default)));
  }
  const host::Control& spherical = *controls.Checkbox(CheckSpherical);
  c.Spherical = host::OnOff(spherical.Default);
  rectangle.push_back(AddSwitchOption(
      *c.App, spherical, c.Spherical,
      "\"" + spherical.Label + "\" in every step; on or off, default " + c.Spherical));
  rectangle.push_back(
      c.App
          ->add_option("--key", c.Key,
                       "the frame the rectangle is given at; default 0, or A of --frames")
          ->transform(Integer(0, INT32_MAX))
          ->type_name("F"));
  CLI::Option* from = c.App->add_option(
      "--from", c.From,
      "take the keys from this sequence file instead: each key's rectangle is followed from "
      "its frame up to the next key");
  // Keys come either from the options or from a file, never from both. The list holds the
  // trackbars, the checkbox and --key.
  for (CLI::Option* o : rectangle) from->excludes(o);
  c.App->add_option("--frames", c.Frames, "track only frames A to B")->type_name("A:B");
  c.App->add_option("--every", c.Every, "frames from one step to the next, default 1")
      ->transform(Integer(1, INT32_MAX))
      ->type_name("N");
  char minimum[8];
  std::snprintf(minimum, sizeof minimum, "%.2f", DefaultMinMatch);
  c.App
      ->add_option("--min-match", c.MinMatch,
                   std::string("the lowest match (correlation with the key's content, up to 1) "
                               "trusted; default ") +
                       minimum)
      ->transform(Real(-1.0, 1.0))
      ->type_name("X");
}

int RunTrack(FilterTable* table, const TrackCommand& c) {
#if defined(TOLVANE_TRACKING)
  return Track(table, c);
#else
  (void)table;
  (void)c;
  Fail(
      "the Windows tool does not track; the Linux tool's tolvane sequence track writes a file "
      "that loads here unchanged");
#endif
}

}  // namespace tools
