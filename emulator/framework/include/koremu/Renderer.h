// The renderer side of the host world: its settings, repositories and viewers.
// The renderer's log manager: koremu/LogManager.h.
#pragma once

#include <string>

namespace koremu {

// The user edits the renderer settings; each edit notifies "NuvelarPreciseRepository".
void UserSetHardwareMode(int mode);
void UserSetDistributed(bool distributed);
void UserSetHostname(const std::string& hostname);
void UserSetPort(unsigned int port);

struct RendererView {
  int hardware = 0;
  bool distributed = false;
  std::string hostname;
  unsigned int port = 0;
};
RendererView DescribeRenderer();

// What the rendering quality manager did to a window's viewer.
struct QualityView {
  bool enabled = false;   // EnableRTVM was called
  int enableCount = 0;    // EnableRTVM calls
  int updateCount = 0;    // UpdateRayTracingProperties calls
  RendererView lastTaken; // the renderer settings at the last UpdateRayTracingProperties
};
// False when the window is unknown or has no viewer.
bool DescribeQuality(const std::string& window, QualityView& view);

// Sends Repository_Modified of the named repository; false when the host has no such one.
bool ModifyRepository(const std::string& name);

// Something other than the module sets or clears a window's ray-tracing view-mode bit;
// nothing is notified. False when the window is unknown or has no viewer.
bool PokeViewMode(const std::string& window, bool on);

}  // namespace koremu
