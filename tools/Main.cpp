// tolvane: the filter on the command line.
//
//   tolvane render INPUT -o OUTPUT [options]  video, PNG, PGM or PPM through the filter
//   tolvane info                              the module's registration
//   tolvane sequence FILE                     the steps a sequence file yields
//   tolvane sequence tween|plot|check|shift   tween, chart, check or retime a sequence file
//   tolvane sequence track VIDEO -o OUT       a sequence whose rectangle follows the picture
//   tolvane demo [FOLDER]                     test card, views, clip and contact sheet
//   tolvane frei0r-params [options]           ffmpeg's filter_params for the frei0r plug-in
#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>

#include "frei0r/Params.h"
#include "host/Controls.h"
#include "tools/Demo.h"
#include "tools/Files.h"
#include "tools/Messages.h"
#include "tools/Options.h"
#include "tools/Render.h"
#include "tools/Session.h"
#include "tools/Text.h"
#include "tools/Version.h"
#include "tools/sequence/SequenceCommands.h"
#include "tools/sequence/SequenceInput.h"
#include "tools/video/Output.h"
#include "tools/video/Pool.h"

#if defined(_WIN32)
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace {

using host::OnOff;
using tools::Cp932ToUtf8;

// The trackbar and checkbox options of the render command, from the module's table.
struct RenderOptions {
  std::string Input;
  std::string Output;
  int32_t Track[TrackCount] = {};
  std::string RangeCheck;
  std::string Spherical;
  std::string Sequence;
  int Threads = tools::DefaultThreads();
};

// The input, output and threads of the render command.
void AddFileOptions(CLI::App& render, RenderOptions& o) {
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
      ->transform(tools::Integer(1, 256))
      ->type_name("N");
}

// The controls' options, shared by the render and frei0r-params commands.
void AddControlOptions(CLI::App& render, const host::Controls& controls, RenderOptions& o) {
  for (int i = 0; i < TrackCount; ++i) {
    const host::Control& c = controls.Trackbar(i);
    o.Track[i] = c.Default;
    tools::AddTrackbarOption(render, c, o.Track[i],
                             "\"" + c.Label + "\": " + c.Meaning + "; " + tools::RangeText(c) +
                                 ", default " + std::to_string(c.Default));
  }
  for (const int check : {CheckRangeCheck, CheckSpherical}) {
    const host::Control& c = *controls.Checkbox(check);
    std::string& value = check == CheckRangeCheck ? o.RangeCheck : o.Spherical;
    value = host::OnOff(c.Default);
    tools::AddSwitchOption(render, c, value,
                           "\"" + c.Label + "\": " + c.Meaning + "; on or off, default " + value);
  }
  const host::Control& follow = *controls.Checkbox(CheckFollowSequence);
  render.add_option(std::string("--") + follow.Option, o.Sequence,
                    "sequence CSV file, loaded through the module's \"打込みLoad\" button; "
                    "ticks \"" +
                        follow.Label + "\" (default " + host::OnOff(follow.Default) +
                        "), so each frame takes the last step at or before its number");
}

int Render(FilterTable* table, const RenderOptions& o) {
  if (o.Input == "-" && o.Sequence == "-") {
    tools::FailUsage("standard input cannot be both the video and the sequence");
  }
  tools::CheckOutputPath({o.Input, o.Sequence}, o.Output);
  tools::Input input = tools::OpenInput(o.Input);
  tools::Session session(table);
  for (int i = 0; i < TrackCount; ++i) session.SetTrack(i, o.Track[i]);
  session.SetCheck(CheckRangeCheck, o.RangeCheck == "on");
  session.SetCheck(CheckSpherical, o.Spherical == "on");
  if (!o.Sequence.empty()) {
    const std::string video = o.Input == "-" ? std::string() : o.Input;
    const tools::SequenceInput sequence(o.Sequence);
    if (tools::LoadSequenceWithWarnings(session, sequence, video) == 0) {
      tools::PrintWarning(o.Sequence + " holds no step; the option values apply");
    }
  }
  tools::RenderInput(session, input, o.Output, isatty(fileno(stderr)) != 0, o.Threads);
  tools::CloseInput(input);
  return 0;
}

// Frames a second as --fps gives them, or an error naming what it takes.
double FrameRateOption(const std::string& text) {
  double fps = 0.0;
  if (!frei0r_plugin::ParseFrameRate(text, fps)) {
    tools::FailUsage("--fps: '" + text +
                     "' is no frame rate; give frames a second as a number (25, "
                     "29.97) or a ratio (30000/1001), above 0 and at most 1000000");
  }
  return fps;
}

// WIDTHxHEIGHT, each from 1 to 32767 (the module's frame sizes), or an error.
std::pair<int32_t, int32_t> SizeOption(const std::string& text) {
  const size_t x = text.find('x');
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
    tools::FailUsage("--size: '" + text +
                     "' is no frame size; give WIDTHxHEIGHT, as 1366x768, each "
                     "from 1 to 32767");
  }
  return {width, height};
}

// The filter_params value for ffmpeg's frei0r filter that gives the same settings; with
// a frame size, the whole filter for frames of that size.
int Frei0rParams(const FilterTable& t, const RenderOptions& o, const std::string& fps,
                 const std::string& size) {
  frei0r_plugin::Frei0rSettings settings;
  for (int i = 0; i < TrackCount; ++i) settings.Track[i] = o.Track[i];
  settings.RangeCheck = o.RangeCheck == "on";
  settings.Spherical = o.Spherical == "on";
  if (!o.Sequence.empty()) {
    tools::WarnAboutSequenceFile(t, o.Sequence);
    settings.Sequence = std::filesystem::absolute(o.Sequence).string();
  }
  settings.Fps = FrameRateOption(fps);
  if (size.empty()) {
    std::printf("%s\n", frei0r_plugin::FfmpegFrei0rParams(t, settings).c_str());
  } else {
    const auto [width, height] = SizeOption(size);
    std::printf("%s\n", frei0r_plugin::FfmpegFrei0rFilter(t, settings, width, height).c_str());
  }
  return 0;
}

int Info(const FilterTable& t, const host::Controls& controls) {
  std::printf("name: %s\n", Cp932ToUtf8(t.Name != nullptr ? t.Name : "").c_str());
  std::printf("trackbars: %d\n", static_cast<int>(t.TrackCount));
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
    const std::string option = c != nullptr ? std::string("--") + c->Option : "-";
    std::printf("  %d  %-13s \"%s\"  default %s\n", i, option.c_str(),
                host::ControlLabel(t.CheckLabels, i).c_str(), OnOff(t.CheckDefaults[i]));
  }
  return 0;
}

int Sequence(FilterTable* table, const std::string& path) {
  tools::Session session(table);
  const tools::SequenceInput input(path);
  const std::vector<SequenceRecord> steps = tools::ReadSequenceWithWarnings(session, input);
  std::printf("%s: %zu step%s\n", input.Name().c_str(), steps.size(), steps.size() == 1 ? "" : "s");
  if (steps.empty()) return 0;
  std::printf("%5s %7s %8s %8s %6s %7s %7s %7s %10s\n", "step", "frame", "start-x", "start-y",
              "width", "height", "apex-x", "apex-y", "spherical");
  for (size_t n = 0; n < steps.size(); ++n) {
    const SequenceRecord& s = steps[n];
    std::printf("%5zu %7d %8d %8d %6d %7d %7d %7d %10s\n", n + 1, static_cast<int>(s.Frame),
                static_cast<int>(s.StartX), static_cast<int>(s.StartY), static_cast<int>(s.Width),
                static_cast<int>(s.Height), static_cast<int>(s.ApexX), static_cast<int>(s.ApexY),
                OnOff(s.Spherical));
  }
  return 0;
}

int Run(int argc, char** argv) {
  CLI::App app{"tolvane: the Zelvar lobe filter (Tolvane.auf) on the command line"};
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("tolvane ") + tools::Version);
  FilterTable* table = tools::LoadRegistration();
  const host::Controls controls(*table);

  RenderOptions render;
  CLI::App* renderCommand = app.add_subcommand(
      "render",
      "Render YUV4MPEG2 video (8-bit 4:2:0, 4:2:2 or 4:4:4) or a PNG, PGM or PPM picture "
      "through the filter, as the editor would while editing");
  AddFileOptions(*renderCommand, render);
  AddControlOptions(*renderCommand, controls, render);
  renderCommand->footer(
      "Frames are numbered from 0 in stream order; the number is the current frame the "
      "sequence is looked up by. Example:\n  ffmpeg -i in.mp4 -f yuv4mpegpipe - | tolvane "
      "render - -o - --range-check off | ffmpeg -f yuv4mpegpipe -i - out.mp4");

  RenderOptions frei0r;
  std::string frei0rFps = "25";
  std::string frei0rSize;
  CLI::App* frei0rCommand = app.add_subcommand(
      "frei0r-params",
      "Print the filter_params value for ffmpeg's frei0r filter (the tolvane.so plug-in) "
      "that gives the same settings as these render options; with --size, the whole filter");
  AddControlOptions(*frei0rCommand, controls, frei0r);
  frei0rCommand
      ->add_option("--fps", frei0rFps,
                   "frames per second of the clip, by which ffmpeg's time becomes the frame "
                   "number a sequence is looked up by: a number (25, 29.97) or a ratio "
                   "(30000/1001); 23.976, 29.97 and 59.94 stand for 24000/1001, 30000/1001 "
                   "and 60000/1001; default 25")
      ->type_name("RATE");
  frei0rCommand
      ->add_option("--size", frei0rSize,
                   "frame size of the clip: print the whole filter for ffmpeg's -vf, padded to "
                   "a width that is a multiple of 16 and cropped back where the width is not "
                   "(ffmpeg pads RGBA rows to 64 bytes and frei0r passes no row length)")
      ->type_name("WIDTHxHEIGHT");
  frei0rCommand->footer(
      "Examples:\n  ffmpeg -i in.mp4 -vf \"frei0r=filter_name=tolvane:filter_params=$(tolvane "
      "frei0r-params --range-check off --width 400)\" out.mp4\n  ffmpeg -i in.mp4 -vf "
      "\"$(tolvane frei0r-params --size 1366x768 --range-check off)\" -pix_fmt yuv420p "
      "out.mp4");

  app.add_subcommand("info", "Print the module's registration: name, trackbars, checkboxes");

  std::string sequenceFile;
  CLI::App* sequenceCommand = app.add_subcommand(
      "sequence",
      "List the steps a sequence CSV file yields through the module's parser; or tween, plot, "
      "check or shift one, or track one from a video");
  sequenceCommand->add_option("file", sequenceFile, "sequence CSV file; - reads standard input");
  tools::SequenceCommands sequenceTools;
  tools::AddSequenceCommands(*sequenceCommand, *table, sequenceTools);

  std::string demoFolder = "demo-output";
  CLI::App* demoCommand = app.add_subcommand(
      "demo",
      "Render a test card in range-check and warp views and a clip that follows a "
      "sample sequence; write PNG files and a contact sheet");
  demoCommand->add_option("folder", demoFolder, "output folder, default demo-output");

  const std::string first = argc > 1 ? argv[1] : "";
  if (first.empty()) {
    tools::PrintError(
        "a command is needed: render, info, sequence, demo or frei0r-params (see tolvane "
        "--help)");
    return 2;
  }
  if (first[0] != '-' && first != "render" && first != "info" && first != "sequence" &&
      first != "demo" && first != "frei0r-params") {
    tools::PrintError("unknown command '" + first +
                      "' (render, info, sequence, demo, frei0r-params)");
    return 2;
  }
  tools::CollectExtras(app);
  try {
    app.parse(argc, argv);
    if (sequenceCommand->parsed()) tools::RefuseUnknownCommand(*sequenceCommand, sequenceFile);
    tools::RefuseExtras(app);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);
    tools::PrintError(tools::ParseErrorText(e));
    return 2;
  } catch (const std::runtime_error& e) {
    tools::PrintError(e.what());
    return 2;
  }
  if (renderCommand->parsed()) return Render(table, render);
  if (sequenceCommand->parsed()) {
    const int status = tools::RunSequenceCommand(table, sequenceTools);
    if (status >= 0) return status;
    if (sequenceFile.empty()) {
      tools::PrintError("file is required (see tolvane sequence --help)");
      return 2;
    }
    return Sequence(table, sequenceFile);
  }
  if (frei0rCommand->parsed()) return Frei0rParams(*table, frei0r, frei0rFps, frei0rSize);
  if (demoCommand->parsed()) {
    tools::RunDemo(demoFolder);
    return 0;
  }
  return Info(*table, controls);
}

}  // namespace

int main(int argc, char** argv) {
  tools::UseBinaryStdio();
  try {
    return Run(argc, argv);
  } catch (const tools::UsageError& e) {
    tools::PrintError(e.what());
    return 2;
  } catch (const std::exception& e) {
    tools::PrintError(e.what());
    return 1;
  }
}
