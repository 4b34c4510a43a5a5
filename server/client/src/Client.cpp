// The render server's client: a remote render's handle, its settings, and the status call.
#include "korrender/Client.h"

#include "Channel.h"
#include "RenderCall.h"
#include "RenderState.h"
#include "Wire.h"

#include <cstdlib>

namespace korrender {
namespace {

// Only a whole number from 1 to 3599999 is taken. Unset, empty, "0", "-5" and "250ms" give the
// fallback, as does a number too long for strtol, which comes back at the limit of long.
int EnvInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  char* end = nullptr;
  const long n = std::strtol(v, &end, 10);
  return (*end == '\0' && n > 0 && n < 3'600'000) ? static_cast<int>(n) : fallback;
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

wire::JobRequest PassRequest(int passes, std::uint64_t clockMs) {
  wire::JobRequest request;
  request.mutable_passes()->set_passes(static_cast<std::uint32_t>(passes));
  request.mutable_passes()->set_clock_ms(clockMs);
  return request;
}

}  // namespace

ClientSettings ClientSettings::FromEnvironment() {
  ClientSettings s;
  s.caFile = Env("KORHOST_RENDER_CA");
  s.tlsName = Env("KORHOST_RENDER_TLS_NAME");
  s.tokenFile = Env("KORHOST_RENDER_TOKEN_FILE");
  s.connectTimeoutMs = EnvInt("KORHOST_RENDER_CONNECT_TIMEOUT_MS", s.connectTimeoutMs);
  s.stallTimeoutMs = EnvInt("KORHOST_RENDER_STALL_TIMEOUT_MS", s.stallTimeoutMs);
  s.keepAliveMs = EnvInt("KORHOST_RENDER_KEEPALIVE_MS", s.keepAliveMs);
  s.retryForMs = EnvInt("KORHOST_RENDER_RETRY_MS", s.retryForMs);
  return s;
}

RemoteRender::RemoteRender(std::string host, int port, ClientSettings settings, RemoteRenderOrder order,
                           Handlers handlers)
    : state_(std::make_shared<State>()) {
  State& s = *state_;
  s.host = std::move(host);
  s.port = port;
  s.server = s.host + ":" + std::to_string(port);
  s.settings = std::move(settings);
  s.order = std::move(order);
  s.handlers = std::move(handlers);
  // Last, as the call it opens may run handlers on other threads before this constructor returns.
  s.Start();
}

// Cancelling only asks: other threads use the state until Conclude sets `ended`, so this blocks
// until then. `ended` is set after the finished or failed handler returns, so a handler that
// destroyed the render would wait for itself.
RemoteRender::~RemoteRender() {
  Cancel();
  {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return state_->ended; });
  }
  state_->timer.Close();
}

void RemoteRender::RequestPasses(int passes, std::uint64_t clockMs) {
  State& s = *state_;
  RenderCall* call = nullptr;
  {
    std::lock_guard lock(s.mutex);
    s.passesAsked = passes;
    s.clockAsked = clockMs;
    // The stall time counts from this ask. An on-request render left idle for longer than that
    // would otherwise be cut at the next Watch.
    s.lastEvent = State::Clock::now();
    call = s.call;
    if (call) call->QueueLocked(PassRequest(passes, clockMs));
  }
  // Outside the lock, as Pump takes the same mutex. The pointer stays good because jobCall lives
  // as long as the state.
  if (call) call->Pump();
}

// `passes` is the view's total, not a number of further ones. A render that ended still gives true
// if its last image had that many.
bool RemoteRender::WaitForPasses(int passes, std::chrono::milliseconds timeout) {
  std::unique_lock lock(state_->mutex);
  state_->changed.wait_for(lock, timeout, [&] { return state_->ended || state_->passesShown >= passes; });
  return state_->passesShown >= passes;
}

bool RemoteRender::ChangeView(const render::Camera& camera, int width, int height) {
  State& s = *state_;
  RenderCall* call = nullptr;
  {
    // In the order TakeImage takes them. Image, preview and record handlers run with deliverMutex
    // held, so calling this from one would deadlock.
    std::lock_guard deliver(s.deliverMutex);
    std::lock_guard lock(s.mutex);
    if (s.ended || s.sideClosed || s.cancelled) return false;
    s.order.scene.camera = camera;
    s.order.settings.width = width;
    s.order.settings.height = height;
    // Passes count per view: without this, WaitForPasses would be satisfied by the old view's
    // image.
    s.passesShown = 0;
    s.passesAsked = 0;
    s.lastEvent = State::Clock::now();
    call = s.call;
    if (!call) return true;  // the job is ending: nothing more goes to it
    call->DropPassRequestsLocked();
    wire::JobRequest request;
    wire::ViewChange* view = request.mutable_view();
    ToWire(camera, *view->mutable_camera());
    view->set_width(static_cast<std::uint32_t>(width));
    view->set_height(static_cast<std::uint32_t>(height));
    call->QueueLocked(std::move(request));
    // Images are dropped until the server's view_started equals this count: after two quick
    // changes it is 2, and what arrives while viewStarted is 1 goes unseen.
    ++s.viewsSent;
  }
  call->Pump();
  return true;
}

void RemoteRender::Cancel() {
  RenderCall* call = nullptr;
  {
    std::lock_guard lock(state_->mutex);
    // Set before the call is cancelled, so that CallEnded finds it and does not report a failure.
    state_->cancelled = true;
    call = state_->call;
    state_->changed.notify_all();
  }
  if (call) call->Cancel();
}

bool RemoteRender::Ended() const {
  std::lock_guard lock(state_->mutex);
  return state_->ended;
}

// Inside the finished or failed handler this already tells the ending, while Ended is still false.
RemoteRender::Ending RemoteRender::HowEnded() const {
  std::lock_guard lock(state_->mutex);
  return state_->ending;
}

bool QueryServerStatus(const std::string& host, int port, const ClientSettings& settings, ServerStatus& status,
                       std::string& error) {
  std::string token;
  std::shared_ptr<grpc::Channel> channel = MakeChannel(host, port, settings, token, error);
  if (!channel) return false;
  auto stub = wire::RenderService::NewStub(channel);
  grpc::ClientContext ctx;
  // One deadline for connecting and answering together. `status` is written only on success.
  ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::milliseconds(settings.connectTimeoutMs));
  if (!token.empty()) ctx.AddMetadata(kTokenMetadataKey, token);
  wire::StatusRequest request;
  request.set_protocol_version(wire::PROTOCOL_VERSION);
  wire::StatusReply reply;
  const grpc::Status s = stub->Status(&ctx, request, &reply);
  if (!s.ok()) {
    error = FailureReason(s);
    return false;
  }
  status.activeJobs = static_cast<int>(reply.active_jobs());
  status.maxJobs = static_cast<int>(reply.max_jobs());
  status.ranks = static_cast<int>(reply.ranks());
  status.threadsPerRank = static_cast<int>(reply.threads_per_rank());
  status.jobsServed = reply.jobs_served();
  status.protocolVersion = static_cast<int>(reply.protocol_version());
  status.degraded = reply.degraded();
  return true;
}

}  // namespace korrender
