// Distributed renders: the installed remote backend, or a probe of the render server over TCP.
#include "RenderInternal.h"
#include "koremu/MessageValue.h"
#include "renderlog/RenderRecords.h"
#include "renderlog/ServerAddress.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>

namespace koremu::rendering {

namespace {

using Notification = KORVisRayTracingLogNotification;

constexpr int kConnectTimeoutMs = 1500;
constexpr int kPollSliceMs = 50;  // how soon a stop is seen while connecting

struct Factory {
  std::mutex mutex;
  RemoteBackendFactory make;
};

Factory& TheFactory() {
  static auto* factory = new Factory;  // never destroyed: render threads may still ask at exit
  return *factory;
}

// Empty when a TCP connection to host:port could be made within the time-out, else the reason.
std::string Connect(const std::string& host, unsigned int port, const RenderSink& sink) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int lookup = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (lookup != 0) return gai_strerror(lookup);
  std::string reason = "no address";
  for (addrinfo* a = found; a; a = a->ai_next) {
    const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) {
      reason = std::strerror(errno);
      continue;
    }
    int error = 0;
    if (connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      error = errno;
      if (error == EINPROGRESS) {
        error = ETIMEDOUT;
        pollfd p{fd, POLLOUT, 0};
        for (int waited = 0; waited < kConnectTimeoutMs && !sink.StopRequested(); waited += kPollSliceMs) {
          const int ready = poll(&p, 1, kPollSliceMs);
          if (ready < 0 && errno != EINTR) {
            error = errno;
            break;
          }
          if (ready > 0) {
            socklen_t length = sizeof error;
            if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
            break;
          }
        }
      }
    }
    close(fd);
    if (error == 0) {
      freeaddrinfo(found);
      return std::string();
    }
    reason = error == ETIMEDOUT ? "no answer within " + std::to_string(kConnectTimeoutMs) + " ms"
                                : std::strerror(error);
  }
  freeaddrinfo(found);
  return reason;
}

// Knows no render protocol: says whether the server can be reached, and renders nothing.
class ProbeBackend final : public RenderBackend {
 public:
  void Render(const RenderRequest& request, RenderSink& sink) override {
    const RendererView& s = request.settings;
    if (!renderlog::IsServerAddress(s.hostname, s.port)) {
      sink.Log(ToLogRecord(renderlog::MissingServerRecord(MessageValue(s.hostname), s.port)));
      return;
    }
    const std::string address = renderlog::ServerName(MessageValue(s.hostname), s.port);
    sink.Log(ToLogRecord(renderlog::ConnectingRecord(address)));
    const std::string reason = Connect(s.hostname, s.port, sink);
    if (sink.StopRequested()) return;
    if (!reason.empty()) {
      // The text already names the server and the reason: details would print them twice.
      sink.Log(MessageRecord(Notification::LevelError, "Render server " + address + " cannot be reached: " + reason));
      return;
    }
    sink.Log(MessageRecord(Notification::LevelError,
                           "Render server " + address +
                               " accepts connections, but this host has no client for remote rendering"));
  }
};

}  // namespace

std::unique_ptr<RenderBackend> MakeRemoteBackend() {
  RemoteBackendFactory make;
  {
    Factory& factory = TheFactory();
    std::lock_guard lock(factory.mutex);
    make = factory.make;
  }
  if (make) {
    if (std::unique_ptr<RenderBackend> backend = make()) return backend;
  }
  return std::make_unique<ProbeBackend>();
}

}  // namespace koremu::rendering

namespace koremu {

void SetRemoteBackendFactory(RemoteBackendFactory factory) {
  auto& f = rendering::TheFactory();
  std::lock_guard lock(f.mutex);
  f.make = std::move(factory);
}

}  // namespace koremu
