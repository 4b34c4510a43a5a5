// The creation functions of the module's commands, exported for the host's class dictionary.
#pragma once

#include "ModuleExport.h"

class KORBaseUnknown;

// Each returns a new command (count 0), which does its work while it is constructed, or null
// when the host allocator has no memory.
extern "C" {
VRTTC_EXPORT KORBaseUnknown* fctCreateCPURayTracingToggleCommand();
VRTTC_EXPORT KORBaseUnknown* fctCreateDNuvelarRayTracingToggleCommand();
VRTTC_EXPORT KORBaseUnknown* fctCreateDistributedRayTracingToggleCommand();
VRTTC_EXPORT KORBaseUnknown* fctCreateGPURayTracingToggleCommand();
VRTTC_EXPORT KORBaseUnknown* fctCreateLocalRayTracingToggleCommand();
VRTTC_EXPORT KORBaseUnknown* fctCreateRayTracingToggleCommand();
VRTTC_EXPORT KORBaseUnknown* fctCreateSharedRayTracingToggleCommand();
VRTTC_EXPORT KORBaseUnknown* fctCreateNuvelarRenderingLogDialogCommand();
}
