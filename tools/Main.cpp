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
#include <string>

#include "host/Controls.h"
#include "host/FrameWindow.h"
#include "tools/Commands.h"
#include "tools/Demo.h"
#include "tools/Files.h"
#include "tools/Messages.h"
#include "tools/Options.h"
#include "tools/Session.h"
#include "tools/Version.h"
#include "tools/sequence/SequenceCommands.h"
#include "tools/video/Output.h"

namespace {

int Run(int argc, char** argv) {
  CLI::App app{"tolvane: the Zelvar lobe filter (Tolvane.auf) on the command line"};
  // Exactly one command must be parsed; the last line of Run relies on this when it takes whatever
  // remains for info.
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("tolvane ") + tools::Version);
  FilterTable* table = tools::LoadRegistration();
  // The widest ranges, those of the largest frame; each frame's own is checked on it.
  host::Controls controls(*table);
  // Must come before the AddControlOptions calls below, since an option copies its control's range
  // when it is added.
  host::OfferNativeRanges(controls, *table);

  tools::RenderOptions render;
  CLI::App* renderCommand = app.add_subcommand(
      "render",
      "Render YUV4MPEG2 video (8-bit 4:2:0, 4:2:2 or 4:4:4) or a PNG, PGM or PPM picture "
      "through the filter, as the editor would while editing");
  tools::AddFileOptions(*renderCommand, render);
  tools::AddControlOptions(*renderCommand, controls, render);
  renderCommand->footer(
      "Frames are numbered from 0 in stream order; the number is the current frame the "
      "sequence is looked up by. Example:\n  ffmpeg -i in.mp4 -f yuv4mpegpipe - | tolvane "
      "render - -o - --range-check off | ffmpeg -f yuv4mpegpipe -i - out.mp4");

  // A second set of options, so that render and frei0r-params take the same control options from
  // the same controls without writing into each other's values.
  tools::RenderOptions frei0r;
  // CLI11 writes into these variables by reference during parse, so they must live as long as app;
  // 25 stays when --fps is not given.
  std::string frei0rFps = "25";
  std::string frei0rSize;
  CLI::App* frei0rCommand = app.add_subcommand(
      "frei0r-params",
      "Print the filter_params value for ffmpeg's frei0r filter (the tolvane.so plug-in) "
      "that gives the same settings as these render options; with --size, the whole filter");
  tools::AddControlOptions(*frei0rCommand, controls, frei0r);
  // The rate is kept as text, so that a ratio such as 30000/1001 reaches Frei0rParams unrounded.
  frei0rCommand
      ->add_option("--fps", frei0rFps,
                   "frames per second of the clip, by which ffmpeg's time becomes the frame "
                   "number a sequence is looked up by: a number (25, 29.97) or a ratio "
                   "(30000/1001); 23.976, 29.97 and 59.94 stand for 24000/1001, 30000/1001 "
                   "and 60000/1001; default 25")
      ->type_name("RATE");
  // 16 RGBA pixels take 64 bytes. A width of 1366 is 85.375 times 16, so it is padded to 1376,
  // whose rows take 5504 bytes, 86 times 64. Without the option the string stays empty.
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
  // A word after `sequence` that names none of its own commands lands here, even a misspelt one;
  // RefuseUnknownCommand sorts these out after parsing. The argument is not marked required,
  // because a command such as tween may stand in its place.
  sequenceCommand->add_option("file", sequenceFile, "sequence CSV file; - reads standard input");
  tools::SequenceCommands sequenceTools;
  tools::AddSequenceCommands(*sequenceCommand, *table, sequenceTools);

  std::string demoFolder = "demo-output";
  CLI::App* demoCommand = app.add_subcommand(
      "demo",
      "Render a test card in range-check and warp views and a clip that follows a "
      "sample sequence; write PNG files and a contact sheet");
  demoCommand->add_option("folder", demoFolder, "output folder, default demo-output");

  // No argument and an empty first argument are treated alike.
  const std::string first = argc > 1 ? argv[1] : "";
  if (first.empty()) {
    tools::PrintError(
        "a command is needed: render, info, sequence, demo or frei0r-params (see tolvane "
        "--help)");
    return 2;
  }
  // Checked before parsing so that a wrong first word is named in the message. A command added
  // above must also be added to this condition, or it is refused here before CLI11 sees it; the
  // two messages list the commands as well. Words that begin with - go on to the parser, which
  // handles --help and --version.
  if (first[0] != '-' && first != "render" && first != "info" && first != "sequence" &&
      first != "demo" && first != "frei0r-params") {
    tools::PrintError("unknown command '" + first +
                      "' (render, info, sequence, demo, frei0r-params)");
    return 2;
  }
  // Must follow the last command added, since it walks the commands that exist at this moment.
  tools::CollectExtras(app);
  try {
    app.parse(argc, argv);
    // Comes before RefuseExtras so that `sequence frob a.csv` is reported as the unknown command
    // frob and not as the unexpected argument a.csv.
    if (sequenceCommand->parsed()) tools::RefuseUnknownCommand(*sequenceCommand, sequenceFile);
    tools::RefuseExtras(app);
  } catch (const CLI::ParseError& e) {
    // CLI11 reports --help and --version as parse errors with exit code 0; app.exit prints their
    // text and returns the status.
    if (e.get_exit_code() == 0) return app.exit(e);
    tools::PrintError(tools::ParseErrorText(e));
    return 2;
  } catch (const std::runtime_error& e) {
    tools::PrintError(e.what());
    return 2;
  }
  // From here on nothing is caught in Run: exceptions from the work itself reach main, which picks
  // the status.
  if (renderCommand->parsed()) return tools::Render(table, render);
  if (sequenceCommand->parsed()) {
    const int status = tools::RunSequenceCommand(table, sequenceTools);
    // A status of 0 or more is the final result. A negative one means that none of sequence's own
    // commands took the call, and the word is read as a file to list.
    if (status >= 0) return status;
    if (sequenceFile.empty()) {
      tools::PrintError("file is required (see tolvane sequence --help)");
      return 2;
    }
    return tools::Sequence(table, sequenceFile);
  }
  if (frei0rCommand->parsed()) return tools::Frei0rParams(*table, frei0r, frei0rFps, frei0rSize);
  if (demoCommand->parsed()) {
    tools::RunDemo(demoFolder);
    return 0;
  }
  // With the other four commands ruled out above, the one parsed is info.
  return tools::Info(*table, controls);
}

}  // namespace

int main(int argc, char** argv) {
  // Comes before Run so that no picture or video byte passes through the standard streams earlier.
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
