// Where the host applications find the module when no folder is given: the build's lib/ beside bin/.
#pragma once

#include <string>

namespace korhost {

// The lib/ folder beside the running executable's bin/ (argv0 when /proc is not there).
std::string DefaultModuleDirectory(const char* argv0);

}  // namespace korhost
