// The module in the emulated host for the benchmarks on real time: window A made and the
// workshop started, and the session ended again.
#pragma once

#include "koremu/Frame.h"
#include "koremu/Loop.h"
#include "koremu/Modules.h"
#include "koremu/Rendering.h"
#include "koremu/WholeHost.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace vrttc_bench {

inline constexpr const char* kModule = "VisRayTracingToggleCommand";

[[noreturn]] inline void Fail(const std::string& what) {
  std::fprintf(stderr, "bench: %s\n", what.c_str());
  std::exit(1);
}

// A fresh host rendering with `options`, the module loaded, the clock on real time, window A
// (with a viewer) in layout L and the general workshop started.
inline void StartWindowA(const koremu::RenderOptions& options) {
  koremu::ResetHost();
  std::string error;
  if (!koremu::EnableRendering(options, error)) Fail(error);
  if (!koremu::IsModuleLoaded(kModule) && !koremu::LoadModule(VRTTC_MODULE_DIR, kModule, error)) Fail(error);
  koremu::SetRealTime(true);
  koremu::SetCurrentLayout("L");
  koremu::CreateWindow("A", true, error);
  koremu::StartWorkshop();
  koremu::RunTurn();
}

// The module unloaded, every render stopped, the clock back on virtual time, a fresh host.
inline void EndSession() {
  std::string error;
  koremu::UnloadModule(kModule, error);
  koremu::HaltRendering();
  koremu::SetRealTime(false);
  koremu::ResetHost();
}

}  // namespace vrttc_bench
