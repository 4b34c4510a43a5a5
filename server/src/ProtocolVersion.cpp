// The protocol version check.
#include "ProtocolVersion.h"

#include "korrender.pb.h"

namespace korrender {

// Accepts only an exact match, so older and newer clients are refused alike; an empty result is
// the go-ahead.
std::string ProtocolMismatch(std::uint32_t stated) {
  if (stated == static_cast<std::uint32_t>(wire::PROTOCOL_VERSION)) return {};
  return "the client speaks protocol version " + std::to_string(stated) + ", this server speaks version " +
         std::to_string(static_cast<int>(wire::PROTOCOL_VERSION));
}

}  // namespace korrender
