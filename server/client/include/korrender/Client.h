// The client side of the render server: sends a scene to a korrender server and hands back its
// log records and images as they come, on the client's own thread.
#pragma once

#include "render/Renderer.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace korrender {

// How the client reaches a server. From the host's environment:
//   KORHOST_RENDER_CA                  PEM file of the CA that signed the server's certificate;
//                                      set: TLS (needed for any server beyond loopback)
//   KORHOST_RENDER_TLS_NAME            name the certificate must carry (default: the host name)
//   KORHOST_RENDER_TOKEN_FILE          file whose first line is the server's token
//   KORHOST_RENDER_CONNECT_TIMEOUT_MS  how long to wait for the connection (default 3000)
//   KORHOST_RENDER_STALL_TIMEOUT_MS    silence of a rendering server that ends the job (default 30000)
struct ClientSettings {
  std::string caFile;
  std::string tlsName;
  std::string tokenFile;
  int connectTimeoutMs = 3000;
  int stallTimeoutMs = 30000;
  static ClientSettings FromEnvironment();
};

struct RemoteRecord {
  int level = 0;
  std::string text;
  std::string detail1;
  std::string detail2;
  float progress = 0.0f;
};

struct RemoteJobSpec {
  render::Scene scene;               // with its camera
  render::RenderSettings settings;   // width, height, targetSamples are sent
  int hardware = 0;                  // 0 CPU, 1 GPU
  bool onRequest = false;            // passes only as RequestPasses asks (scripts)
  int updateIntervalMs = 500;        // timed updates
};

class RemoteJob {
 public:
  struct Handlers {
    std::function<void(const RemoteRecord&)> record;          // every record but the server's errors
    // Every image update, with the server's clock (microseconds since 1970) when it left.
    std::function<void(render::Image&&, std::int64_t sentUnixMicros)> image;
    // Once, with the reason, when the job cannot be done: not there, refused, gone, stalled.
    // Not after Cancel.
    std::function<void(const std::string& reason)> failed;
    std::function<void()> finished;                           // the server rendered every pass
  };

  // Connects and opens the job on a thread of its own; the handlers run on that thread.
  RemoteJob(std::string host, int port, ClientSettings settings, RemoteJobSpec jobSpec, Handlers handlers);
  // Cancels the job and waits for the thread; no handler runs afterwards.
  ~RemoteJob();
  RemoteJob(const RemoteJob&) = delete;
  RemoteJob& operator=(const RemoteJob&) = delete;

  // Asks for the image with `passes` passes (on-request jobs); `clockMs` is what the progress
  // records report as elapsed.
  void RequestPasses(int passes, std::uint64_t clockMs);
  // Waits until an image with at least `passes` passes was handed over, or the job ended;
  // true in the first case.
  bool WaitForPasses(int passes, std::chrono::milliseconds timeout);
  // Stops the job at once; the server frees it.
  void Cancel();
  bool Ended() const;
  // "host:port"
  const std::string& Address() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// The server's job count and shape, for tests and tools; false with `error` set when it
// cannot be asked.
struct ServerStatus {
  int activeJobs = 0;
  int maxJobs = 0;
  int ranks = 0;
  int threadsPerRank = 0;
  std::uint64_t jobsServed = 0;
};
bool QueryServerStatus(const std::string& host, int port, const ClientSettings& settings, ServerStatus& status,
                       std::string& error);

}  // namespace korrender
