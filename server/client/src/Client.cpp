// The render server's client: a remote render's thread and handle, and the status call.
#include "korrender/Client.h"

#include "Channel.h"
#include "RenderCall.h"
#include "RenderState.h"
#include "Wire.h"

#include <cstdlib>

namespace korrender {
namespace {

int EnvInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  char* end = nullptr;
  const long n = std::strtol(v, &end, 10);
  return (*end == '\0' && n > 0 && n < 3'600'000) ? static_cast<int>(n) : fallback;
}

// What a failed call's status says of the server's state.
RemoteRender::Ending EndingOf(const grpc::Status& status) {
  switch (status.error_code()) {
    case grpc::StatusCode::UNAVAILABLE:        // gone, or its connection broke
    case grpc::StatusCode::DEADLINE_EXCEEDED:  // silent past the stall time-out
    case grpc::StatusCode::CANCELLED:          // not by us: the server's side went
    case grpc::StatusCode::ABORTED:
      return RemoteRender::Ending::Lost;
    case grpc::StatusCode::RESOURCE_EXHAUSTED:
      return RemoteRender::Ending::Busy;
    default:
      return RemoteRender::Ending::Refused;
  }
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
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

void RemoteRender::State::SendRequestIfAny() {
  std::lock_guard write(writeMutex);
  int passes = 0;
  std::uint64_t clock = 0;
  {
    std::lock_guard lock(mutex);
    if (askedSent || !stream) return;
    askedSent = true;
    passes = passesAsked;
    clock = clockAsked;
    lastEvent = Clock::now();
  }
  wire::JobRequest request;
  request.mutable_passes()->set_passes(static_cast<std::uint32_t>(passes));
  request.mutable_passes()->set_clock_ms(clock);
  stream->Write(request);
}

void RemoteRender::State::Run() {
  std::string token, error;
  std::shared_ptr<grpc::Channel> channel = MakeChannel(host, port, settings, token, error);
  if (!channel) {
    Fail(Ending::Refused, error);
  } else if (!Connect(*channel, settings.connectTimeoutMs, error, cancelled)) {
    Fail(Ending::Lost, error);
  } else {
    auto stub = wire::RenderService::NewStub(channel);
    // The server skips the upload of a scene it holds (by the declaration's digest).
    const SceneUpload upload = MakeSceneUpload(order.scene);
    RenderCall call(*this, *stub, token);
    const grpc::Status status = call.Run(upload);
    if (status.ok()) {
      SetEnding(Ending::Finished);
      if (handlers.finished) handlers.finished();
    } else if (!cancelled) {
      Fail(EndingOf(status), FailureReason(status));
    }
  }
  std::lock_guard lock(mutex);
  if (ending == Ending::NotYet || (cancelled && ending != Ending::Finished)) ending = Ending::Cancelled;
  ended = true;
  changed.notify_all();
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
  s.thread = std::thread([state = state_] { state->Run(); });
}

RemoteRender::~RemoteRender() {
  Cancel();
  if (state_->thread.joinable()) state_->thread.join();
}

void RemoteRender::RequestPasses(int passes, std::uint64_t clockMs) {
  {
    std::lock_guard lock(state_->mutex);
    state_->passesAsked = passes;
    state_->clockAsked = clockMs;
    state_->askedSent = false;
    state_->lastEvent = State::Clock::now();
  }
  state_->SendRequestIfAny();
}

bool RemoteRender::WaitForPasses(int passes, std::chrono::milliseconds timeout) {
  std::unique_lock lock(state_->mutex);
  state_->changed.wait_for(lock, timeout, [&] { return state_->ended || state_->passesShown >= passes; });
  return state_->passesShown >= passes;
}

bool RemoteRender::ChangeView(const render::Camera& camera, int width, int height) {
  State& s = *state_;
  std::lock_guard deliver(s.deliverMutex);
  std::lock_guard write(s.writeMutex);
  wire::JobRequest request;
  {
    std::lock_guard lock(s.mutex);
    if (s.ended || s.sideClosed || s.cancelled) return false;
    s.order.scene.camera = camera;
    s.order.settings.width = width;
    s.order.settings.height = height;
    s.passesShown = 0;
    s.passesAsked = 0;
    s.askedSent = true;  // a request of the old view not sent yet is not sent
    s.lastEvent = State::Clock::now();
    if (!s.stream) return true;  // the job opens with this view
    ++s.viewsSent;
  }
  wire::ViewChange* view = request.mutable_view();
  ToWire(camera, *view->mutable_camera());
  view->set_width(static_cast<std::uint32_t>(width));
  view->set_height(static_cast<std::uint32_t>(height));
  s.stream->Write(request);
  return true;
}

void RemoteRender::Cancel() {
  std::lock_guard lock(state_->mutex);
  state_->cancelled = true;
  if (state_->context) state_->context->TryCancel();
  state_->changed.notify_all();
}

bool RemoteRender::Ended() const {
  std::lock_guard lock(state_->mutex);
  return state_->ended;
}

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
