// The command-line options both front ends take, their checks and the wording of a bad use.
#pragma once

#include "RenderPresets.h"

#include <CLI/CLI.hpp>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace korhost {

struct HostOptions {
  std::string modules;        // --modules DIR
  std::string resources;      // --resources DIR
  bool rendering = true;      // --renderer on|off
  std::string scene;          // --scene FILE (.obj, .gltf, .glb)
  std::optional<int> threads; // --threads N; none: the preset's
};

// Adds --modules, --resources, --renderer, --scene and --threads to `app`, each checked as it is
// parsed, filling `options`.
void AddHostOptions(CLI::App& app, HostOptions& options);

// What CLI11 found wrong, in our words ("--threads takes a whole number from 1 to 1024, not 0").
std::string UsageProblem(const CLI::ParseError& error);
// "unknown option X" for the first of `extras` that looks like an option, or "" when none does.
std::string UnknownOptionProblem(const std::vector<std::string>& extras);

// Turns the session's rendering on with the preset's sizes, the scene and the threads given
// (the preset's when none were), distributed renders going to a korrender server; false with
// `error` when the scene cannot be read.
bool StartRendering(const HostOptions& options, RenderPreset preset, std::string& error);

// Says each warning of the loaded scene's loader on `errors`, one line each:
// "PROGRAM: warning: ...".
void ReportSceneWarnings(std::string_view program, std::ostream& errors);

}  // namespace korhost
