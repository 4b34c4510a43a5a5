// Environment look-up of the host.
#pragma once

#include "KORHostExport.h"

// The variable's value, or null when it is not defined.
KOR_HOST_API const char* KORGetEnv(const char* name);
