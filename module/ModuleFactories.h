// The creation functions the module exports for the host's class dictionary.
#pragma once

#include "ModuleExport.h"

class KORBaseUnknown;

// Each returns a new object (count 0), or null when the host allocator has no memory.
extern "C" {
VRTTC_EXPORT KORBaseUnknown* fctCreateCPURayTracingToggleCommand();
VRTTC_EXPORT KORBaseUnknown* fctCreateDNuvelarRayTracingToggleCommand();
VRTTC_EXPORT KORBaseUnknown* fctCreateDistributedRayTracingToggleCommand();
VRTTC_EXPORT KORBaseUnknown* fctCreateGPURayTracingToggleCommand();
VRTTC_EXPORT KORBaseUnknown* fctCreateLocalRayTracingToggleCommand();
VRTTC_EXPORT KORBaseUnknown* fctCreateRayTracingToggleCommand();
VRTTC_EXPORT KORBaseUnknown* fctCreateSharedRayTracingToggleCommand();
VRTTC_EXPORT KORBaseUnknown* fctCreateNuvelarRenderingLogDialogCommand();
// An unbuilt log dialog; building and showing it is the controller's business.
VRTTC_EXPORT KORBaseUnknown* fctCreateVisRayTracingLogDialog();

// A new tie bound to an add-in implementation, or null when memory is exhausted.
VRTTC_EXPORT KORBaseUnknown* CreateTIEKORIAfrGeneralWksAddinRayTracingToggleCommandAddin(
    KORBaseUnknown* object, void* context);

// Always 1: a marker the host may look up.
VRTTC_EXPORT int ORVANE_ZUB2_INTERNAL_VisRayTracingToggleCommand();
}
