// The renderer side of the host: its settings, repositories, viewers and log manager.
#pragma once

#include "KORVisRayTracingLog.h"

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

// The log manager sends one record from the renderer's thread; returns once every
// subscriber was called.
void EmitLog(const KORVisRayTracingLogNotification::LogInfo& info);

// The log manager sends one record on the calling thread (a renderer's own thread), without the
// hand-off EmitLog makes; returns once every subscriber was called. Exceptions a subscriber
// raised are swallowed here: a renderer thread has nobody to give them to.
void EmitLogFromThisThread(const KORVisRayTracingLogNotification::LogInfo& info);

// The log manager hands `notification`, of any class or null, to its subscribers on the calling
// thread, as a host sending them something other than a log record would; for tests.
void SendToLogSubscribers(KORNotification* notification);

// Subscriptions held by `publisherName` ("NuvelarPreciseRepository", a layout or window name,
// "dispatcher", "logmanager"), for tests.
int SubscriptionCount(const std::string& publisherName);

}  // namespace koremu
