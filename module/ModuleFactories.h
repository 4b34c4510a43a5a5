// The functions the module exports to its host: creation functions for the class dictionary, the tie, the marker, the error sink.
#pragma once

#include "CommandFactories.h"
#include "LogDialogFactory.h"
#include "ModuleExport.h"

class KORBaseUnknown;

extern "C" {

// A new tie bound to an add-in implementation, or null when memory is exhausted.
VRTTC_EXPORT KORBaseUnknown* CreateTIEKORIAfrGeneralWksAddinRayTracingToggleCommandAddin(
    KORBaseUnknown* object, void* context);

// Always 1: a marker the host may look up.
VRTTC_EXPORT int ORVANE_ZUB2_INTERNAL_VisRayTracingToggleCommand();

// Optional for a host: installs the function told of every error the module swallows rather
// than let it into the host (where, and what it said); null stops the reports. Called on any
// thread the error happens on.
VRTTC_EXPORT void VisRayTracingToggleCommand_SetSwallowedErrorSink(void (*sink)(const char* where,
                                                                                  const char* what));
}
