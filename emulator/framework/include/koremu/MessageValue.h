// A value as messages give it (a host name, a word typed): whole up to 80 characters, else its
// first 80, "..." and its length, so that a huge value cannot swamp a line or a log.
#pragma once

#include <string>

namespace koremu {

// "...(100000 characters)" after the first 80 characters (UTF-8 sequences kept whole).
std::string MessageValue(const std::string& value);

}  // namespace koremu
