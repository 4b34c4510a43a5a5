// What a script may name on disk: module names and file arguments stay inside their folders.
#pragma once

#include <string>

namespace korhost {

// A name that is one entry of a folder: not empty, no '/', no NUL byte, not "." or "..".
// False with `why` ("expected a name without '/'", ...) otherwise.
bool IsPlainName(const std::string& name, std::string& why);

// A file argument of a script line, taken relative to `folder`: false with `why` when it is
// absolute, holds a NUL byte, or leads out of the folder (through "..", or through a link that
// points elsewhere); else `resolved` is the path to use.
bool ConfineToFolder(const std::string& folder, const std::string& argument, std::string& resolved,
                     std::string& why);

}  // namespace korhost
