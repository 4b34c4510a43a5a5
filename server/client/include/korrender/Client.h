// The client side of the render server: sends a scene to a korrender server and hands back its
// log records and images as they come, on the threads of the RPC library (no thread of the
// client's own waits for the server).
#pragma once

#include "render/Renderer.h"
#include "renderlog/Record.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korrender {

// How the client reaches a server. From the host's environment:
//   KORHOST_RENDER_CA                  PEM file of the CA that signed the server's certificate;
//                                      set: TLS (needed for any server beyond loopback)
//   KORHOST_RENDER_TLS_NAME            name the certificate must carry (default: the host name)
//   KORHOST_RENDER_TOKEN_FILE          file whose first line is the server's token
//   KORHOST_RENDER_CONNECT_TIMEOUT_MS  how long to wait for the connection (default 3000)
//   KORHOST_RENDER_STALL_TIMEOUT_MS    silence of a rendering server that ends the job (default 30000)
//   KORHOST_RENDER_KEEPALIVE_MS        silence to keep-alive pings (sent every half of it) that
//                                      ends the connection (default 20000)
//   KORHOST_RENDER_RETRY_MS            how long a server lost mid-render is tried again (default 120000)
struct ClientSettings {
  std::string caFile;
  std::string tlsName;
  std::string tokenFile;
  int connectTimeoutMs = 3000;
  int stallTimeoutMs = 30000;
  int keepAliveMs = 20000;
  int retryForMs = 120000;
  static ClientSettings FromEnvironment();
};

// What a render asks of the server.
struct RemoteRenderOrder {
  render::Scene scene;               // with its camera
  render::RenderSettings settings;   // width, height, targetSamples are sent
  int hardware = 0;                  // 0 CPU, 1 GPU
  bool onRequest = false;            // passes only as RequestPasses asks (scripts)
  int updateIntervalMs = 500;        // timed updates
  // Image updates as the display needs them (the mean's 8-bit sRGB, a quarter of the bytes),
  // handed to Handlers::meanImage instead of Handlers::image.
  bool meanRgb8 = false;
  // Timed jobs: coarse previews of each view before its first image (Handlers::preview).
  bool previews = false;
};

// An image update of a job with RemoteRenderOrder::meanRgb8: render::ToRgb8 of the server's image.
struct MeanRgb8 {
  int width = 0;
  int height = 0;
  int passes = 0;
  std::vector<std::uint8_t> rgb;  // width * height * 3, row 0 at the top
};

// A coarse preview of the newest view: one pass at each side divided by `scale`, its 8-bit sRGB,
// to be shown scaled up to the view's size until the next image. It counts no pass.
struct CoarsePreview {
  int width = 0;
  int height = 0;
  int scale = 0;
  std::vector<std::uint8_t> rgb;  // width * height * 3, row 0 at the top
};

// What the server states when the job opens.
struct JobConfiguration {
  std::string renderer;  // "distributed, 2 ranks x 7 threads"
  int width = 0;
  int height = 0;
  int targetSamples = 0;
  bool gpu = false;      // what renders, whatever was asked
  int protocolVersion = 0;
};

// One render on a server: one job, its scene declared first and sent only when the server asks
// for it (a server that holds it does not), its view changed in place.
class RemoteRender {
 public:
  struct Handlers {
    // Once, when the job opened: every record the server opens a job with came before.
    std::function<void(const JobConfiguration&)> started;
    std::function<void(const renderlog::Record&)> record;
    // Every image update, with the server's clock (microseconds since 1970) when it left.
    std::function<void(render::Image&&, std::int64_t sentUnixMicros)> image;
    // The same for a job with RemoteRenderOrder::meanRgb8.
    std::function<void(MeanRgb8&&, std::int64_t sentUnixMicros)> meanImage;
    // Each coarse preview of a job with RemoteRenderOrder::previews, before the view's first image.
    std::function<void(CoarsePreview&&)> preview;
    // Once, with the reason, when the job cannot be done: not there, refused, failed, gone,
    // stalled. Not after Cancel.
    std::function<void(const std::string& reason)> failed;
    std::function<void()> finished;  // the server rendered every pass
  };

  // Connects and opens the job, and returns: the handlers run one at a time on the library's
  // threads, never on the caller's.
  RemoteRender(std::string host, int port, ClientSettings settings, RemoteRenderOrder order, Handlers handlers);
  // Cancels the job and waits for its end; no handler runs afterwards.
  ~RemoteRender();
  RemoteRender(const RemoteRender&) = delete;
  RemoteRender& operator=(const RemoteRender&) = delete;

  // Asks for the image with `passes` passes (on-request jobs); `clockMs` is what the progress
  // records report as elapsed.
  void RequestPasses(int passes, std::uint64_t clockMs);
  // Waits until an image with at least `passes` passes was handed over, or the job ended;
  // true in the first case.
  bool WaitForPasses(int passes, std::chrono::milliseconds timeout);
  // The job renders from pass 0 again, from `camera` at `width` x `height`, the scene held by the
  // server: records and images of the earlier view are no longer handed over, and pass requests
  // count the new view's passes. False when the job can take no change (it ended, or every pass
  // arrived): a new job is then needed.
  bool ChangeView(const render::Camera& camera, int width, int height);
  // Stops the job at once; the server frees it.
  void Cancel();
  bool Ended() const;

  // How the render ended. A server that could not be reached, went away or went silent may
  // answer a new job later, and a busy one have a slot; a refusal stays one.
  enum class Ending { NotYet, Finished, Cancelled, Lost, Busy, Refused };
  Ending HowEnded() const;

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
  int protocolVersion = 0;
  std::string degraded;  // while a rank of the server does not answer, which; else empty
};
bool QueryServerStatus(const std::string& host, int port, const ClientSettings& settings, ServerStatus& status,
                       std::string& error);

}  // namespace korrender
