// Where the host applications find the module when no folder is given: the build's lib/ beside bin/.
#pragma once

#include <string>

namespace korhost {

// The lib/ folder beside the running executable's bin/ (argv0 when /proc is not there).
std::string DefaultModuleDirectory(const char* argv0);

// Settles the module and resource folders of a command line: a folder named there must exist
// (a mistyped one would otherwise go unnoticed: without its catalogs the headers silently keep
// their bare names), an empty one gets its default (the module folder beside bin/, resources/
// beside it). Returns the problem, or an empty text.
std::string ResolveFolders(const char* argv0, std::string& modules, std::string& resources);

}  // namespace korhost
