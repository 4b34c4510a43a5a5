// Environment look-up: the process environment as it is at the call.
#include "KORGetEnv.h"

#include <cstdlib>
#include <cstring>

const char* KORGetEnv(const char* name) {
  // No name, an empty one or one with '=' cannot name a variable.
  if (!name || !*name || std::strchr(name, '=')) return nullptr;
  return std::getenv(name);
}
