// The renderer's log manager as the host application and tests drive it: records sent to the
// module's subscribers.
#pragma once

#include "KORVisRayTracingLog.h"

namespace koremu {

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

}  // namespace koremu
