// The scenes each server said it holds, by "host:port" and digest, for this process: a job to
// a server that holds its scene sends only the digest.
#pragma once

#include <string>

namespace korrender {

bool ServerHolds(const std::string& server, const std::string& digest);
void SetHeld(const std::string& server, const std::string& digest, bool holds);

}  // namespace korrender
