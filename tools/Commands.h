// The commands that have no room of their own: `render`, `frei0r-params`, `info` and
// `sequence FILE`, the listing. Main.cpp wires them to the command line.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>

#include "host/Controls.h"
#include "host/Pool.h"
#include "plugin/WorkingMemory.h"

namespace tools {

// The trackbar and checkbox options of the render command, from the module's table.
struct RenderOptions {
  std::string Input;
  std::string Output;
  int32_t Track[TrackCount] = {};
  std::string RangeCheck;
  std::string Spherical;
  std::string Sequence;
  int Threads = host::DefaultThreads();
};

// The input, output and threads of the render command.
void AddFileOptions(CLI::App& render, RenderOptions& o);
// The controls' options, shared by the render and frei0r-params commands.
void AddControlOptions(CLI::App& render, const host::Controls& controls, RenderOptions& o);

// Each returns the exit status; bad values of options throw UsageError, failed work
// std::runtime_error.
int Render(FilterTable* table, const RenderOptions& o);
int Frei0rParams(const FilterTable& t, const RenderOptions& o, const std::string& fps,
                 const std::string& size);
int Info(const FilterTable& t, const host::Controls& controls);
int Sequence(FilterTable* table, const std::string& path);

}  // namespace tools
