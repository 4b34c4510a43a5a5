// The log dialog's creation function, exported for the host's class dictionary.
#pragma once

#include "ModuleExport.h"

class KORBaseUnknown;

extern "C" {
// An unbuilt log dialog (count 0, null without memory); building and showing it is its owner's
// business.
VRTTC_EXPORT KORBaseUnknown* fctCreateVisRayTracingLogDialog();
}
