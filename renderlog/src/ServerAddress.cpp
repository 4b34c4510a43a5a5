// The render server a window's settings name.
#include "renderlog/ServerAddress.h"

namespace renderlog {

// Checks and words the server address of a window's settings; the test covers just a non-empty
// host and the port's range, without resolving or contacting anything.
bool IsServerAddress(const std::string& host, std::int64_t port) { return !host.empty() && port >= 1 && port <= 65535; }

Record MissingServerRecord(const std::string& host, std::int64_t port) {
  Record record;
  record.level = Level::Error;
  record.text = "Distributed rendering needs a render server: a host name and a port from 1 to 65535";
  // An empty host is spelled out, so the detail never ends in a bare "host: ".
  record.detail1 = "host: " + (host.empty() ? std::string("(none)") : host);
  record.detail2 = "port: " + std::to_string(port);
  return record;
}

std::string ServerName(const std::string& host, std::int64_t port) { return host + ":" + std::to_string(port); }

}  // namespace renderlog
