// The track command; see TrackCommand.h.
#include "tools/track/TrackCommand.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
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
#include "tools/sequence/SequenceInput.h"
#include "tools/sequence/SequenceTools.h"
#include "tools/track/Track.h"
#include "tools/video/VideoSource.h"
#if defined(TOLVANE_TRACKING)
#if defined(_WIN32)
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif
#endif

namespace tools {

namespace {

#if defined(TOLVANE_TRACKING)

// The keys of a sequence file: at each frame a step stands at, the step the module
// follows there. Within the frames only; the step followed at the first frame counts from
// there when no step stands at it.
std::vector<SequenceRecord> KeysFromFile(Session& session, const std::string& path, int32_t first,
                                         int32_t last) {
  const SequenceInput input(path);
  const std::vector<SequenceRecord> steps = ReadSequenceWithWarnings(session, input);
  std::vector<int32_t> frames = {first};
  for (const SequenceRecord& s : steps) {
    if (s.Frame > first && s.Frame <= last) frames.push_back(s.Frame);
  }
  std::sort(frames.begin(), frames.end());
  frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
  std::vector<SequenceRecord> keys;
  for (const int32_t frame : frames) {
    const SequenceRecord* followed = FollowedAt(steps, frame);
    if (followed == nullptr) continue;
    keys.push_back(*followed);
    keys.back().Frame = frame;
  }
  if (keys.empty())
    Fail(input.Name() + " holds no step at or before frame " + std::to_string(last));
  return keys;
}

void TooMany(const std::vector<SequenceRecord>& keys, int32_t first, int32_t last, int64_t every) {
  const int64_t needed = TrackStepCount(keys, first, last, every);
  if (needed <= SequenceCapacity) return;
  Fail("the track needs " + std::to_string(needed) +
       " steps, more than the module's table holds (10000); --every " +
       std::to_string(SmallestTrackEvery(keys, first, last, SequenceCapacity)) + " fits");
}

void Warn(const ClampNote& note, const char* option, int32_t minimum, int32_t maximum) {
  if (note.Count == 0) return;
  PrintWarning(Printed(
      "%s reaches %d at frame %d, outside the trackbar's range %d to %d; %lld "
      "step%s clamped to it",
      option, static_cast<int>(note.Value), static_cast<int>(note.Frame), static_cast<int>(minimum),
      static_cast<int>(maximum), static_cast<long long>(note.Count), note.Count == 1 ? "" : "s"));
}

// Frames done, their rate and the last frame's confidence, rewritten in place.
class TrackMeter {
 public:
  explicit TrackMeter(bool enabled) : enabled_(enabled) {}
  void Update(int64_t done, double confidence) {
    if (!enabled_) return;
    const auto now = Clock::now();
    if (done > 1 && std::chrono::duration<double>(now - shown_).count() < 0.25) return;
    shown_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    char line[96];
    std::snprintf(line, sizeof line, "tolvane: tracked %lld frames, %.0f fps, confidence %.2f   ",
                  static_cast<long long>(done),
                  seconds > 0 ? static_cast<double>(done) / seconds : 0.0, confidence);
    ShowProgressLine(line);
  }
  ~TrackMeter() {
    if (enabled_) EndProgressLine();
  }

 private:
  using Clock = std::chrono::steady_clock;
  bool enabled_;
  Clock::time_point start_ = Clock::now();
  Clock::time_point shown_ = Clock::now();
};

int Track(FilterTable* table, const TrackCommand& c) {
  if (c.Video == "-" && c.From == "-") {
    FailUsage("standard input cannot be both the video and the sequence");
  }
  CheckSequenceOutputPath({c.Video, c.From}, c.Output);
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
    const int64_t key = c.Key < 0 ? first : c.Key;
    if (key < first || key > last) {
      Fail("the key frame " + std::to_string(key) + " lies outside --frames " + c.Frames);
    }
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
  if (input.Kind != InputKind::Video && input.Kind != InputKind::Media) {
    CloseInput(input);
    Fail(c.Video + " is a picture; tracking follows a video");
  }
  std::unique_ptr<VideoSource> source = OpenVideo(input);
  const VideoFormat& format = source->Format();
  if (input.Kind == InputKind::Video && format.FrameCount > 0) {
    TooMany(keys, first, static_cast<int32_t>(std::min<int64_t>(last, format.FrameCount - 1)),
            c.Every);
  }
  VideoFrame frame;
  const FrameSource next = [&](LumaView& view) {
    if (!source->Read(frame)) return false;
    view = {format.Width, format.Height, format.Width, frame.Samples.data()};
    return true;
  };
  TrackRequest request;
  request.Keys = keys;
  request.First = first;
  request.Last = last;
  request.Every = c.Every;
  request.MinConfidence = c.MinConfidence;
  request.FixedSize = c.FixedSize;
  const TrackRanges ranges = NativeRangesOf(*table, format.Width, format.Height);
  TrackResult result;
  {
    TrackMeter meter(isatty(fileno(stderr)) != 0);
    result = TrackFrames(next, request, ranges, [&meter](int64_t done, double confidence) {
      meter.Update(done, confidence);
    });
  }
  CloseInput(input);
  if (static_cast<int64_t>(result.Steps.size()) > SequenceCapacity) {
    TooMany(keys, first, result.Last, c.Every);
  }
  WriteSequenceThroughModule(session, result.Steps, c.Output);
  for (int i = 0; i < 4; ++i) {
    Warn(result.Clamped[i], TrackOptions[i], ranges.Min[i], ranges.Max[i]);
  }
  FILE* say = c.Output == "-" ? stderr : stdout;
  std::fprintf(
      say,
      "%s: %zu steps over frames %d to %d of %s (every %lld frame%s, lowest confidence %.2f)\n",
      c.Output.c_str(), result.Steps.size(), static_cast<int>(result.First),
      static_cast<int>(result.Last), c.Video.c_str(), static_cast<long long>(c.Every),
      c.Every == 1 ? "" : "s", std::floor(result.LowestConfidence * 100) / 100);
  if (!result.Bridged.empty()) {
    std::fprintf(say, "%s: bridged frames %s (lost, then found again: steps interpolated)\n",
                 c.Output.c_str(), DescribeRuns(result.Bridged).c_str());
  }
  if (!result.Unplaced.empty()) {
    PrintNote("lost the rectangle and did not find it again in frames " +
              DescribeRuns(result.Unplaced) + ": no step there, the step before holds");
    return 3;
  }
  return 0;
}

#endif

}  // namespace

void AddTrackCommand(CLI::App& sequence, const FilterTable& t, TrackCommand& c) {
  c.App = sequence.add_subcommand(
      "track",
      "Write a sequence whose rectangle follows the picture, forwards and backwards from the "
      "key: a step every N frames with \"" +
          ControlLabel(t.TrackLabels, 0) + "\", \"" + ControlLabel(t.TrackLabels, 1) + "\", \"" +
          ControlLabel(t.TrackLabels, 2) + "\" and \"" + ControlLabel(t.TrackLabels, 3) +
          "\" moved and sized with the content; exit status 3 when some frames could not be "
          "placed");
  c.App->footer(
      "The rectangle is given at the key frame as its top-left corner (--start-x, --start-y) "
      "and its size (--width, --height), in pixels of the video. To find the numbers, render "
      "the key frame with range-check on and look at the darkened rectangle, for instance\n"
      "  tolvane render clip.y4m --frame 120 --start-x 300 --start-y 180 --width 160 --height "
      "120 -o check.png\nand adjust until it sits on the subject.");
  c.App
      ->add_option(
          "video", c.Video,
          "video file (.mp4, .mkv, ...) or YUV4MPEG2 video; - reads YUV4MPEG2 from standard input")
      ->required();
  c.App->add_option("-o,--output", c.Output, "the sequence CSV file; - writes standard output")
      ->required();
  host::Controls controls(t);
  host::OfferNativeRanges(controls, t);
  std::vector<CLI::Option*> rectangle;
  std::vector<CLI::Option*> corner;
  for (int i = 0; i < TrackCount; ++i) {
    const host::Control& control = controls.Trackbar(i);
    c.Track[i] = control.Default;
    CLI::Option* o = AddTrackbarOption(
        *c.App, control, c.Track[i],
        i < 4 ? "\"" + control.Label + "\" at the key: " + host::TrackMeanings[i] + "; " +
                    RangeText(control) + ", needed"
              : "\"" + control.Label + "\" in every step; " + RangeText(control) + ", default " +
                    std::to_string(control.Default));
    rectangle.push_back(o);
    if (i < 4) corner.push_back(o);
  }
  const host::Control& spherical = *controls.Checkbox(CheckSpherical);
  c.Spherical = host::OnOff(spherical.Default);
  rectangle.push_back(AddSwitchOption(
      *c.App, spherical, c.Spherical,
      "\"" + spherical.Label + "\" in every step; on or off, default " + c.Spherical));
  rectangle.push_back(
      c.App
          ->add_option("--key", c.Key,
                       "the frame the rectangle is given at, tracked from there both ways; "
                       "default 0, or A of --frames")
          ->transform(Integer(0, INT32_MAX))
          ->type_name("F"));
  CLI::Option* from = c.App->add_option(
      "--from", c.From,
      "take the keys from this sequence file instead: a step at each key exactly as it is, "
      "each key's rectangle followed both ways to meet its neighbours");
  for (CLI::Option* o : rectangle) from->excludes(o);
  c.App->add_option("--frames", c.Frames, "track only frames A to B")->type_name("A:B");
  c.App->add_option("--every", c.Every, "frames from one step to the next, default 1")
      ->transform(Integer(1, INT32_MAX))
      ->type_name("N");
  c.App->add_flag("--fixed-size", c.FixedSize,
                  "keep the key's width and height; only the position follows");
  c.MinConfidence = DefaultMinConfidence;
  char minimum[8];
  std::snprintf(minimum, sizeof minimum, "%.2f", DefaultMinConfidence);
  c.App
      ->add_option("--min-confidence", c.MinConfidence,
                   std::string("the least share of the key's visible points that must agree "
                               "for a frame to be placed, 0 to 1; default ") +
                       minimum)
      ->transform(Real(0.0, 1.0))
      ->type_name("X");
  c.App->callback([from, corner] {
    if (from->count() > 0) return;
    for (CLI::Option* o : corner) {
      if (o->count() == 0) {
        throw CLI::ValidationError(
            "the rectangle is needed: --start-x, --start-y, --width and --height at the key "
            "(or --from a sequence file); see tolvane sequence track --help");
      }
    }
  });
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
