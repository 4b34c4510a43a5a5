// Export macro of the module: the library is built with hidden visibility, so only what is marked here is visible to the host.
#pragma once

#define VRTTC_EXPORT __attribute__((visibility("default")))
