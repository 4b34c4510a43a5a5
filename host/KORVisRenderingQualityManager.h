// The rendering quality manager: prepares viewers for ray tracing.
#pragma once

#include "KORHostExport.h"

class KORSupport;

class KOR_HOST_API KORVisRenderingQualityManager {
 public:
  // Prepares the viewer of `support` for the ray-tracing view mode.
  static void EnableRTVM(KORSupport* support);
  // The viewer of `support` takes up the renderer settings just written.
  static void UpdateRayTracingProperties(KORSupport* support);
};
