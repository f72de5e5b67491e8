// Command-line options in the tool's own voice: integer and choice checks for CLI11
// options with messages that say what is wrong ("--height: 1.5 is not an integer"),
// arguments nobody expects named in the order given, and CLI11's own error texts
// turned into plain ones.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/Controls.h"

namespace tools {

// For option->transform(): accepts a decimal integer from `minimum` to `maximum` (an
// optional sign, digits only) and hands it on in plain decimal, so that CLI11 never
// reads "010" as octal or "0x10" as hexadecimal.
CLI::Validator Integer(int64_t minimum, int64_t maximum);

// For option->transform(): a decimal number from `minimum` to `maximum` (an optional
// sign, digits with at most one point, no exponent), handed on as written.
CLI::Validator Real(double minimum, double maximum);

// For option->check(): one of `choices`.
CLI::Validator OneOf(std::vector<std::string> choices);

// "40 to 600": the range a host offers for a control.
std::string RangeText(const host::Control& control);

// --OPTION INT for a trackbar, read by Integer() within the range the host offers.
CLI::Option* AddTrackbarOption(CLI::App& command, const host::Control& control, int32_t& value,
                               const std::string& help);
// --OPTION on|off for a checkbox.
CLI::Option* AddSwitchOption(CLI::App& command, const host::Control& control, std::string& value,
                             const std::string& help);

// Lets `app` and every command under it collect arguments nobody expects, so that
// RefuseExtras can name them in the order given.
void CollectExtras(CLI::App& app);

// Throws std::runtime_error naming the first argument that `app` or a parsed command
// under it collected: "unknown option --x" or "unexpected argument x".
void RefuseExtras(const CLI::App& app);

// The arguments `command` collected (see CollectExtras), in the order given.
std::vector<std::string> Extras(const CLI::App& command);

// For a command that takes a file where its own commands may stand (`sequence FILE`,
// `sequence tween …`): throws std::runtime_error "unknown sequence command 'frob'
// (tween, plot, …), and no file frob" when `word`, taken as the file, names no file and
// either more arguments follow or it looks like a command (lower-case letters and -).
void RefuseUnknownCommand(const CLI::App& command, const std::string& word);

// --frames FIRST:LAST: two frame numbers from `lowest` to 2147483647, the last not before
// the first. Throws UsageError with a one-line reason otherwise.
std::pair<int64_t, int64_t> FrameRange(const std::string& text, int64_t lowest);

// A CLI11 parse error as one line in the tool's voice.
std::string ParseErrorText(const CLI::ParseError& error);

}  // namespace tools
