// The sequence commands; see SequenceCommands.h.
#include "tools/sequence/SequenceCommands.h"

#include <CLI/CLI.hpp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "tools/Files.h"
#include "tools/Messages.h"
#include "tools/Options.h"
#include "tools/Session.h"
#include "tools/Text.h"
#include "tools/sequence/SequenceInput.h"
#include "tools/sequence/SequencePlot.h"
#include "tools/sequence/SequenceTools.h"
#include "tools/video/Output.h"

namespace tools {

namespace {

// An output that would replace the input, or that has no folder to go into, is refused
// before anything is read or written.
void CheckOutput(const std::string& input, const std::string& output) {
  CheckOutputPath({input}, output);
}

// The output path is checked before the session is made. Reading and writing go through the
// session, and the work between them is on plain step lists. The qualified tools::Tween names the
// function that works on steps; the bare name would find this command.
int Tween(FilterTable* table, const SequenceCommands& c) {
  CheckOutput(c.Input, c.Output);
  Session session(table);
  const SequenceInput input(c.Input);
  const std::vector<SequenceRecord> steps = ReadSequenceWithWarnings(session, input);
  // Anything but "smooth" means linear; the check on --ease in AddSequenceCommands refuses other
  // words beforehand.
  const Ease ease = c.Ease == "smooth" ? Ease::Smooth : Ease::Linear;
  const std::vector<SequenceRecord> tweened = tools::Tween(steps, RangesOf(*table), c.Every, ease);
  WriteSequenceThroughModule(session, tweened, c.Output);
  // When the sequence itself goes to standard output, the summary goes to standard error, so that
  // it does not end up among the CSV lines.
  std::fprintf(c.Output == "-" ? stderr : stdout,
               "%s: %zu steps between %zu keys of %s (every %lld frame%s, %s)\n", c.Output.c_str(),
               tweened.size(), KeysOf(steps).size(), input.Name().c_str(),
               static_cast<long long>(c.Every), c.Every == 1 ? "" : "s", c.Ease.c_str());
  return 0;
}

int Shift(FilterTable* table, const SequenceCommands& c) {
  CheckOutput(c.Input, c.Output);
  Session session(table);
  const SequenceInput input(c.Input);
  const std::vector<SequenceRecord> steps = ReadSequenceWithWarnings(session, input);
  size_t pastEnd = 0;
  const std::vector<SequenceRecord> shifted = tools::Shift(steps, c.By, &pastEnd);
  WriteSequenceThroughModule(session, shifted, c.Output);
  // Frames are 32-bit: moved by 10, a step at frame 2147483640 would start at 2147483650. Such
  // steps are left out of the output, so the loss is told to the user while the command still
  // succeeds.
  if (pastEnd > 0) {
    PrintWarning(std::to_string(pastEnd) + (pastEnd == 1 ? " step" : " steps") +
                 " would start after frame 2147483647 and " + (pastEnd == 1 ? "was" : "were") +
                 " dropped");
  }
  std::fprintf(c.Output == "-" ? stderr : stdout, "%s: %zu of %zu steps of %s, moved by %lld\n",
               c.Output.c_str(), shifted.size(), steps.size(), input.Name().c_str(),
               static_cast<long long>(c.By));
  return 0;
}

// Exit status 0 for a clean file, 1 for findings; errors are thrown (status 2).
int CheckFile(FilterTable* table, const SequenceCommands& c) {
  Session session(table);
  const SequenceInput input(c.Input);
  const std::vector<SequenceRecord> steps = ReadSequenceThroughModule(session, input.Path());
  // The file is read a second time as raw bytes, because the check needs the text and line numbers
  // that the module's step list does not hold.
  const std::string bytes = ReadFileBytes(input.Path());
  const CheckResult result = CheckSequence(bytes, RangesOf(*table), NamesOf(*table));
  // The findings rest on the check's own imitation of the module's reading, so they are printed
  // after both step lists prove equal, byte for byte. Comparing the sizes first keeps the loop
  // from running past the shorter list.
  bool same = result.Steps.size() == steps.size();
  for (size_t i = 0; same && i < steps.size(); ++i) {
    same = std::memcmp(&result.Steps[i], &steps[i], sizeof steps[i]) == 0;
  }
  if (!same) {
    Fail("the module read " + input.Name() + " differently from the check (" +
         std::to_string(steps.size()) + " steps against " + std::to_string(result.Steps.size()) +
         "); was it changed meanwhile?");
  }
  for (const CheckFinding& f : result.Findings) std::printf("%s\n", f.Text.c_str());
  const size_t n = result.Findings.size();
  std::printf(
      "%s: %zu step%s, %s\n", input.Name().c_str(), steps.size(), steps.size() == 1 ? "" : "s",
      n == 0 ? "nothing found" : (std::to_string(n) + " finding" + (n == 1 ? "" : "s")).c_str());
  return n == 0 ? 0 : 1;
}

// The check tells findings (1) from errors (2), which the other commands report as 1.
int Check(FilterTable* table, const SequenceCommands& c) {
  try {
    return CheckFile(table, c);
  } catch (const std::exception& e) {
    // Flushed first so that lines already printed come before the error message when both streams
    // go to the same place.
    std::fflush(stdout);
    PrintError(e.what());
    return 2;
  }
}

bool EndsWith(const std::string& s, const std::string& end) {
  // The size test must come first, as the subtraction would wrap for a string shorter than the
  // ending.
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

int Plot(FilterTable* table, const SequenceCommands& c) {
  CheckOutput(c.Input, c.Output);
  const std::string extension = Extension(c.Output);
  // Refuses an unusable name before the session and the input are opened. Outputs that
  // WrittenDirectly accepts need no extension and get PNG unless the name ends in .svg.
  if (!WrittenDirectly(c.Output) && extension != "png" && extension != "svg") {
    Fail("cannot write " + c.Output + ": a plot is written as .png or .svg" +
         (extension.empty() ? "; the name has no extension" : ", not ." + extension));
  }
  Session session(table);
  const SequenceInput input(c.Input);
  PlotRequest q = MakePlotRequest(*table, ReadSequenceWithWarnings(session, input), input.Name());
  q.FullRange = c.FullRange;
  // MakePlotRequest has already set the default frames; --frames replaces both ends when given.
  if (!c.Frames.empty()) std::tie(q.From, q.To) = FrameRange(c.Frames, INT32_MIN);
  OutputFile out(c.Output);
  std::string lower = c.Output;
  // The cast keeps std::tolower defined for bytes that are negative as char. Lowering the name
  // makes "chart.SVG" count as SVG.
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  out.Write(EndsWith(lower, ".svg") ? PlotSvg(q) : EncodePicture(PlotPicture(q), PictureKind::Png));
  // Comes last, so an exception while the chart is laid out, encoded or written leaves the output
  // uncommitted.
  out.Commit();
  return 0;
}

void AddInputOutput(CLI::App& command, SequenceCommands& c, const std::string& output) {
  command.add_option("file", c.Input, "sequence CSV file; - reads standard input")->required();
  command.add_option("-o,--output", c.Output, output)->required();
}

}  // namespace

// Takes the steps by value and moves them into the request, so a caller can hand over a temporary
// list without a copy.
PlotRequest MakePlotRequest(const FilterTable& table, std::vector<SequenceRecord> steps,
                            const std::string& name) {
  PlotRequest q;
  q.Steps = std::move(steps);
  q.Ranges = RangesOf(table);
  for (int i = 0; i < TrackCount; ++i) {
    q.Labels[i] = ControlLabel(table.TrackLabels, i);
    q.Options[i] = std::string("--") + TrackOptions[i];
  }
  // The on/off setting takes the slot after the tracks, so Labels and Options need TrackCount + 1
  // entries.
  q.Labels[TrackCount] = ControlLabel(table.CheckLabels, CheckSpherical);
  q.Options[TrackCount] = "--spherical";
  // Must read q.Steps and not the parameter, which was moved from above.
  std::tie(q.From, q.To) = DefaultPlotFrames(q.Steps);
  q.Title = name;
  return q;
}

// CLI11 keeps references to the fields of c and fills them while parsing, so c must stay in place
// until the command has run. The subcommand pointers stored in c are what RunSequenceCommand asks
// later.
void AddSequenceCommands(CLI::App& sequence, const FilterTable& table, SequenceCommands& c) {
  const std::string spherical = "\"" + ControlLabel(table.CheckLabels, CheckSpherical) + "\"";
  c.Tween = sequence.add_subcommand(
      "tween",
      "Write a sequence with a step every N frames between the frames where the followed "
      "settings change, each trackbar value interpolated; " +
          spherical + " is held from each key");
  AddInputOutput(*c.Tween, c, "the tweened sequence CSV file; - writes standard output");
  // The lower bound of 1 refuses a distance of 0 between steps.
  c.Tween->add_option("--every", c.Every, "frames from one step to the next, default 1")
      ->transform(Integer(1, ShiftLimit))
      ->type_name("N");
  c.Tween->add_option("--ease", c.Ease, "linear, or smooth (ease in and out); default linear")
      ->check(OneOf({"linear", "smooth"}))
      ->type_name("linear|smooth");

  c.Plot = sequence.add_subcommand(
      "plot", "Chart the six trackbar values and " + spherical +
                  " over the frames as the module follows them; PNG, or SVG for a name ending "
                  "in .svg");
  AddInputOutput(*c.Plot, c, "the chart, PNG or .svg");
  c.Plot->add_option("--frames", c.Frames, "the frames shown, FIRST:LAST")->type_name("A:B");
  c.Plot->add_flag("--full-range", c.FullRange,
                   "scale each track to the trackbar's whole range, not to the values shown");

  c.Check = sequence.add_subcommand(
      "check",
      "List, with line numbers, every line the module reads otherwise than it reads (and "
      "what it reads instead) or never reads, values outside the trackbar ranges and steps "
      "that are never followed; exit status 0 when nothing was found, 1 when something "
      "was, 2 on an error");
  // Check writes no file and so declares its input alone, without the output option that
  // AddInputOutput would demand.
  c.Check->add_option("file", c.Input, "sequence CSV file; - reads standard input")->required();

  c.Shift = sequence.add_subcommand(
      "shift",
      "Retime a sequence: following the output at frame f >= 0 gives what following the "
      "file gives at frame f - N");
  AddInputOutput(*c.Shift, c, "the shifted sequence CSV file; - writes standard output");
  // With --by 10, the output at frame 15 gives what the file gives at frame 5.
  c.Shift->add_option("--by", c.By, "frames to move by, negative for earlier")
      ->required()
      ->transform(Integer(-ShiftLimit, ShiftLimit))
      ->type_name("N");

  AddTrackCommand(sequence, table, c.Tracking);
}

// Call after the command line is parsed. The result is the command's exit status, or -1 when none
// of these subcommands was given, which the caller must tell apart from a status.
int RunSequenceCommand(FilterTable* table, const SequenceCommands& c) {
  if (c.Tween->parsed()) return Tween(table, c);
  if (c.Plot->parsed()) return Plot(table, c);
  if (c.Check->parsed()) return Check(table, c);
  if (c.Shift->parsed()) return Shift(table, c);
  if (c.Tracking.App->parsed()) return RunTrack(table, c.Tracking);
  return -1;
}

}  // namespace tools
