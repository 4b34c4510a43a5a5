// Whether a window's settings name a render server it can ask, and the record when they do not.
#pragma once

#include "renderlog/Record.h"

#include <cstdint>
#include <string>

namespace renderlog {

// A host name and a port from 1 to 65535.
bool IsServerAddress(const std::string& host, std::int64_t port);

// Error: the settings name no server that could be asked (with what they say instead).
Record MissingServerRecord(const std::string& host, std::int64_t port);

// "host:port", as records name a server.
std::string ServerName(const std::string& host, std::int64_t port);

}  // namespace renderlog
