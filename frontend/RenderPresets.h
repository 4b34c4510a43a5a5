// The sizes the front ends render at: scripts small and the same on every machine, the sessions
// people watch bigger.
#pragma once

#include "koremu/Rendering.h"

namespace korhost {

// The sessions people watch render on the cores the process may use (render::CoreCount).
enum class RenderPreset {
  Script,       // 160x90 to 32 samples, a pass per 100 ms of the virtual clock, on 2 threads
  Interactive,  // the shell, the demo and the desktop host: 480x270 to 128 samples, those cores
  FastDemo,     // demo --fast: 240x135 to 32 samples, those cores
};

// Scripts render on a fixed number of threads so that their records are the same everywhere.
inline constexpr int kScriptThreads = 2;

// The preset's options, threads included (0: the cores the process may use); no scene.
koremu::RenderOptions RenderPresetOptions(RenderPreset preset);

}  // namespace korhost
