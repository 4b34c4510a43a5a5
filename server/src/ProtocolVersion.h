// Which clients the server speaks with: those that state this protocol's version.
#pragma once

#include <cstdint>
#include <string>

namespace korrender {

// Empty when a request stating `stated` (0: none stated) may be served, else the refusal, naming
// both versions.
std::string ProtocolMismatch(std::uint32_t stated);

}  // namespace korrender
