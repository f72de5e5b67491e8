// The bodies of the commands that have no room of their own: render, frei0r-params,
// info and the listing of a sequence file; see Commands.h.
#include "tools/Commands.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>

#include "frei0r/Params.h"
#include "host/Pool.h"
#include "tools/Files.h"
#include "tools/Messages.h"
#include "tools/Options.h"
#include "tools/Render.h"
#include "tools/Session.h"
#include "tools/Text.h"
#include "tools/sequence/SequenceInput.h"
#include "tools/video/Output.h"

#if defined(_WIN32)
#include <io.h>
// The Windows C runtime spells these two with a leading underscore; the defines let the terminal
// check in Render read the same on both systems.
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace tools {

using host::OnOff;

// The input, output and threads of the render command.
void AddFileOptions(CLI::App& render, RenderOptions& o) {
  // CLI11 keeps references to the fields of o and fills them when the command line is parsed, so o
  // must outlive the parse.
  render
      .add_option("input", o.Input,
                  "YUV4MPEG2 video, PNG or binary PGM or PPM picture; - reads "
                  "standard input")
      ->required();
  render
      .add_option("-o,--output", o.Output,
                  "output: .y4m for video; .png, .ppm, or .pgm for a grey picture; - writes "
                  "standard output in the input's own format")
      ->required();
  render
      .add_option("--threads", o.Threads,
                  "threads for the colour conversions, with reading, the filter and writing "
                  "on threads of their own; 1 keeps everything on one thread; default: the "
                  "machine's cores")
      ->transform(Integer(1, 256))
      ->type_name("N");
}

// The controls' options, shared by the render and frei0r-params commands.
void AddControlOptions(CLI::App& render, const host::Controls& controls, RenderOptions& o) {
  for (int i = 0; i < TrackCount; ++i) {
    const host::Control& c = controls.Trackbar(i);
    // The default is stored before the option is bound to the same variable, so a command line
    // without the option leaves the module's own value in place.
    o.Track[i] = c.Default;
    AddTrackbarOption(render, c, o.Track[i],
                      "\"" + c.Label + "\": " + c.Meaning + "; " + RangeText(c) + ", default " +
                          std::to_string(c.Default));
  }
  // Checkbox can give null for a checkbox without an option, as Info allows for; the ones
  // dereferenced in this function must have a control.
  for (const int check : {CheckRangeCheck, CheckSpherical}) {
    const host::Control& c = *controls.Checkbox(check);
    // Switches are held as the text on or off; Render and Frei0rParams compare with "on", so
    // anything else counts as off.
    std::string& value = check == CheckRangeCheck ? o.RangeCheck : o.Spherical;
    value = host::OnOff(c.Default);
    AddSwitchOption(render, c, value,
                    "\"" + c.Label + "\": " + c.Meaning + "; on or off, default " + value);
  }
  // This checkbox takes a file instead of on or off. An o.Sequence left empty means that no
  // sequence was asked for, which is what the commands test.
  const host::Control& follow = *controls.Checkbox(CheckFollowSequence);
  render.add_option(std::string("--") + follow.Option, o.Sequence,
                    "sequence CSV file, loaded through the module's \"打込みLoad\" button; "
                    "ticks \"" +
                        follow.Label + "\" (default " + host::OnOff(follow.Default) +
                        "), so each frame takes the last step at or before its number");
}

// Work that can be refused cheaply comes first: the clash over standard input, then the output
// path, then opening the input. Only then is a session made, set from the options and handed to
// RenderInput.
int Render(FilterTable* table, const RenderOptions& o) {
  // Standard input can be read through only once, so it cannot serve two readers.
  if (o.Input == "-" && o.Sequence == "-") {
    FailUsage("standard input cannot be both the video and the sequence");
  }
  CheckOutputPath({o.Input, o.Sequence}, o.Output);
  Input input = OpenInput(o.Input);
  Session session(table);
  for (int i = 0; i < TrackCount; ++i) session.SetTrack(i, o.Track[i]);
  session.SetCheck(CheckRangeCheck, o.RangeCheck == "on");
  session.SetCheck(CheckSpherical, o.Spherical == "on");
  if (!o.Sequence.empty()) {
    // Standard input has no path to pass on as the video's name, so the dash is not handed over as
    // if it were one.
    const std::string video = o.Input == "-" ? std::string() : o.Input;
    const SequenceInput sequence(o.Sequence);
    // The sequence is loaded after the controls are set. A file without steps is no failure: the
    // warning is printed and rendering goes on with those controls.
    if (LoadSequenceWithWarnings(session, sequence, video) == 0) {
      PrintWarning(o.Sequence + " holds no step; the option values apply");
    }
  }
  // Standard error is the stream tested, because with an output of - standard output carries the
  // picture data.
  RenderInput(session, input, o.Output, isatty(fileno(stderr)) != 0, o.Threads);
  CloseInput(input);
  return 0;
}

namespace {

// Frames a second as --fps gives them, or an error naming what it takes.
double FrameRateOption(const std::string& text) {
  double fps = 0.0;
  // FailUsage has to throw here, as the header promises for bad option values; returning would
  // pass on a rate the parser had rejected.
  if (!frei0r_plugin::ParseFrameRate(text, fps)) {
    FailUsage("--fps: '" + text +
              "' is no frame rate; give frames a second as a number (25, "
              "29.97) or a ratio (30000/1001), above 0 and at most 1000000");
  }
  return fps;
}

// WIDTHxHEIGHT, each from 1 to 32767 (the module's frame sizes), or an error.
std::pair<int32_t, int32_t> SizeOption(const std::string& text) {
  // The split is at the first x: 1366x768 gives 1366 and 768. In 640x480x2 the second part is
  // 480x2, which fails the digits test below.
  const size_t x = text.find('x');
  // Gives 0 for whatever is not a usable side. At most five digits reach stoi, so it sees no more
  // than 99999 and cannot overflow, and signs or spaces are turned away. 40000 passes the digits
  // test but is above 32767, so it becomes 0 too.
  auto side = [](const std::string& part) {
    if (part.empty() || part.size() > 5 || part.find_first_not_of("0123456789") != part.npos) {
      return 0;
    }
    const int value = std::stoi(part);
    return value <= 32767 ? value : 0;
  };
  const int width = x == std::string::npos ? 0 : side(text.substr(0, x));
  const int height = x == std::string::npos ? 0 : side(text.substr(x + 1));
  if (width <= 0 || height <= 0) {
    FailUsage("--size: '" + text +
              "' is no frame size; give WIDTHxHEIGHT, as 1366x768, each "
              "from 1 to 32767");
  }
  return {width, height};
}

}  // namespace

// The filter_params value for ffmpeg's frei0r filter that gives the same settings; with
// a frame size, the whole filter for frames of that size.
int Frei0rParams(const FilterTable& t, const RenderOptions& o, const std::string& fps,
                 const std::string& size) {
  // No frame is rendered here; the same option values that Render sets on a session are copied
  // into settings and turned into text. The input, output and threads of o play no part.
  frei0r_plugin::Frei0rSettings settings;
  for (int i = 0; i < TrackCount; ++i) settings.Track[i] = o.Track[i];
  settings.RangeCheck = o.RangeCheck == "on";
  settings.Spherical = o.Spherical == "on";
  if (!o.Sequence.empty()) {
    WarnAboutSequenceFile(t, o.Sequence);
    // ffmpeg may be started from another folder, where a relative path would no longer lead to the
    // file.
    settings.Sequence = std::filesystem::absolute(o.Sequence).string();
  }
  settings.Fps = FrameRateOption(fps);
  if (size.empty()) {
    std::printf("%s\n", frei0r_plugin::FfmpegFrei0rParams(t, settings).c_str());
  } else {
    // The size is parsed before anything is printed, so a bad one leaves no half answer on
    // standard output.
    const auto [width, height] = SizeOption(size);
    std::printf("%s\n", frei0r_plugin::FfmpegFrei0rFilter(t, settings, width, height).c_str());
  }
  return 0;
}

int Info(const FilterTable& t, const host::Controls& controls) {
  // The table's name may be null, which prints as an empty name; otherwise it is converted from
  // code page 932.
  std::printf("name: %s\n", Cp932ToUtf8(t.Name != nullptr ? t.Name : "").c_str());
  std::printf("trackbars: %d\n", static_cast<int>(t.TrackCount));
  // Both bounds count: the table may hold fewer trackbars than this program knows, or more. With
  // more, the line above still prints the table's own count, but only the first TrackCount are
  // listed.
  for (int i = 0; i < t.TrackCount && i < TrackCount; ++i) {
    const host::Control& c = controls.Trackbar(i);
    std::printf("  %d  %-12s \"%s\"  %d to %d, default %d\n", i,
                (std::string("--") + c.Option).c_str(), c.Label.c_str(),
                static_cast<int>(c.Module.Minimum), static_cast<int>(c.Module.Maximum),
                static_cast<int>(c.Default));
  }
  std::printf("checkboxes: %d\n", static_cast<int>(t.CheckCount));
  for (int i = 0; i < t.CheckCount && i < CheckCount; ++i) {
    const host::Control* c = controls.Checkbox(i);
    // A checkbox without a control is still listed, with a dash for its option. Its label and
    // default come straight from the table, so the row needs nothing from c.
    const std::string option = c != nullptr ? std::string("--") + c->Option : "-";
    std::printf("  %d  %-13s \"%s\"  default %s\n", i, option.c_str(),
                host::ControlLabel(t.CheckLabels, i).c_str(), OnOff(t.CheckDefaults[i]));
  }
  return 0;
}

int Sequence(FilterTable* table, const std::string& path) {
  Session session(table);
  const SequenceInput input(path);
  const std::vector<SequenceRecord> steps = ReadSequenceWithWarnings(session, input);
  // One step prints as "1 step", none as "0 steps"; an empty sequence ends there with success and
  // no column headings.
  std::printf("%s: %zu step%s\n", input.Name().c_str(), steps.size(), steps.size() == 1 ? "" : "s");
  if (steps.empty()) return 0;
  // The column widths are repeated in the row format below; change both together or the columns no
  // longer line up.
  std::printf("%5s %7s %8s %8s %6s %7s %7s %7s %10s\n", "step", "frame", "start-x", "start-y",
              "width", "height", "apex-x", "apex-y", "spherical");
  // Steps are numbered from 1 for the reader, while the frame numbers are printed as they stand in
  // the records.
  for (size_t n = 0; n < steps.size(); ++n) {
    const SequenceRecord& s = steps[n];
    std::printf("%5zu %7d %8d %8d %6d %7d %7d %7d %10s\n", n + 1, static_cast<int>(s.Frame),
                static_cast<int>(s.StartX), static_cast<int>(s.StartY), static_cast<int>(s.Width),
                static_cast<int>(s.Height), static_cast<int>(s.ApexX), static_cast<int>(s.ApexY),
                OnOff(s.Spherical));
  }
  return 0;
}

}  // namespace tools
