// The renderer's settings (stored in the repository "NuvelarPreciseRepository").
#pragma once

#include "KORHostExport.h"
#include "KORString.h"

// Static calls read and write hardware mode and distributed rendering, but only read host name and
// port; a viewer takes up written values through
// KORVisRenderingQualityManager::UpdateRayTracingProperties.
class KOR_HOST_API KORManageNuvelarRepository {
 public:
  enum eHardwareMode { CPU = 0, GPU = 1 };

  static eHardwareMode KORGetHardwareMode();
  static void KORSetHardwareMode(eHardwareMode mode);
  static unsigned char KORGetDistributedRendering();
  static void KORSetDistributedRendering(unsigned char distributed);
  // Returned by value, so hold it in a variable while using its ConvertToChar pointer, which would
  // dangle once a temporary is gone.
  static KORUnicodeString KORGetHostnameValue();
  static unsigned int KORGetPortValue();
};
