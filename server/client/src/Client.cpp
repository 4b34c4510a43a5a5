// The render server's client: connection with deadlines, the job stream, pass requests and
// the hand-over of records and images on the client's thread.
#include "korrender/Client.h"

#include "Wire.h"
#include "korrender.grpc.pb.h"

#include <grpcpp/grpcpp.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace korrender {
namespace {

using Clock = std::chrono::steady_clock;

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

// Scenes each server said it holds, by "host:port" and digest.
std::mutex heldMutex;
std::set<std::pair<std::string, std::string>> held;

bool ServerHolds(const std::string& address, const std::string& digest) {
  std::lock_guard lock(heldMutex);
  return held.count({address, digest}) != 0;
}

void SetHeld(const std::string& address, const std::string& digest, bool holds) {
  std::lock_guard lock(heldMutex);
  if (holds) {
    held.insert({address, digest});
  } else {
    held.erase({address, digest});
  }
}

std::string Reason(const grpc::Status& status) {
  switch (status.error_code()) {
    case grpc::StatusCode::UNAVAILABLE:
      return "the server is not reachable or went away (" + status.error_message() + ")";
    case grpc::StatusCode::UNAUTHENTICATED:
      return "the server refused the job: " + status.error_message();
    case grpc::StatusCode::INVALID_ARGUMENT:
    case grpc::StatusCode::RESOURCE_EXHAUSTED:
    case grpc::StatusCode::INTERNAL:
    case grpc::StatusCode::NOT_FOUND:
      return "the server refused the job: " + status.error_message();
    case grpc::StatusCode::DEADLINE_EXCEEDED:
      return "the server did not answer in time";
    default:
      return "the job ended: " + status.error_message();
  }
}

// The channel to `host:port` with the settings' security; empty with `error` set when the
// settings do not allow it.
std::shared_ptr<grpc::Channel> MakeChannel(const std::string& host, int port, const ClientSettings& s,
                                           std::string& token, std::string& error) {
  std::shared_ptr<grpc::ChannelCredentials> credentials;
  if (!s.caFile.empty()) {
    std::ifstream in(s.caFile, std::ios::binary);
    if (!in) {
      error = "cannot read the CA file named by KORHOST_RENDER_CA";
      return nullptr;
    }
    std::ostringstream pem;
    pem << in.rdbuf();
    grpc::SslCredentialsOptions ssl;
    ssl.pem_root_certs = pem.str();
    credentials = grpc::SslCredentials(ssl);
  } else if (IsLoopbackHost(host)) {
    credentials = grpc::InsecureChannelCredentials();
  } else {
    error = "a server beyond loopback needs TLS: set KORHOST_RENDER_CA";
    return nullptr;
  }
  token.clear();
  if (!s.tokenFile.empty()) {
    token = ReadTokenFile(s.tokenFile, error);
    if (token.empty()) {
      error = "KORHOST_RENDER_TOKEN_FILE: " + error;
      return nullptr;
    }
  }
  grpc::ChannelArguments args;
  args.SetMaxReceiveMessageSize(-1);
  // Frame sizes and flow-control windows stay the transport's own (bandwidth probing): with
  // probing off, fixed wide windows and 16 MB frames, a loaded machine saw an image update stop
  // half-sent for good, the sender no longer reading its socket, so the job stalled.
  // A server whose machine vanished is noticed by its silence to pings; a busy one (every core
  // rendering, or a sanitizer build) may take seconds to answer one.
  args.SetInt(GRPC_ARG_KEEPALIVE_TIME_MS, 10000);
  args.SetInt(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, 20000);
  args.SetInt(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 1);
  args.SetInt(GRPC_ARG_HTTP2_MAX_PINGS_WITHOUT_DATA, 0);
  // Every job gets a connection of its own: a server that went away is not retried behind our back.
  args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
  if (!s.tlsName.empty()) args.SetSslTargetNameOverride(s.tlsName);
  const std::string target = (host.find(':') != std::string::npos && host.front() != '[')
                                 ? "[" + host + "]:" + std::to_string(port)
                                 : host + ":" + std::to_string(port);
  return grpc::CreateCustomChannel(target, credentials, args);
}

// Waits for the channel to connect; fails early when the server refuses the connection.
bool Connect(grpc::Channel& channel, int timeoutMs, std::string& error, const std::atomic<bool>& cancelled) {
  const auto deadline = std::chrono::system_clock::now() + std::chrono::milliseconds(timeoutMs);
  grpc_connectivity_state state = channel.GetState(true);
  while (state != GRPC_CHANNEL_READY) {
    if (cancelled) {
      error = "cancelled";
      return false;
    }
    if (state == GRPC_CHANNEL_TRANSIENT_FAILURE || state == GRPC_CHANNEL_SHUTDOWN) {
      error = "the server is not reachable (connection refused or failed)";
      return false;
    }
    const auto step = std::min(deadline, std::chrono::system_clock::now() + std::chrono::milliseconds(50));
    if (!channel.WaitForStateChange(state, step) && std::chrono::system_clock::now() >= deadline) {
      error = "no answer within " + std::to_string(timeoutMs) + " ms";
      return false;
    }
    state = channel.GetState(true);
  }
  return true;
}

}  // namespace

ClientSettings ClientSettings::FromEnvironment() {
  ClientSettings s;
  s.caFile = Env("KORHOST_RENDER_CA");
  s.tlsName = Env("KORHOST_RENDER_TLS_NAME");
  s.tokenFile = Env("KORHOST_RENDER_TOKEN_FILE");
  s.connectTimeoutMs = EnvInt("KORHOST_RENDER_CONNECT_TIMEOUT_MS", s.connectTimeoutMs);
  s.stallTimeoutMs = EnvInt("KORHOST_RENDER_STALL_TIMEOUT_MS", s.stallTimeoutMs);
  return s;
}

struct RemoteJob::State {
  std::string host;
  int port = 0;
  std::string address;
  ClientSettings settings;
  RemoteJobSpec jobSpec;
  Handlers handlers;

  std::mutex mutex;
  std::condition_variable changed;
  std::atomic<bool> cancelled{false};
  bool ended = false;
  int passesShown = 0;           // passes of the last image handed over
  int passesAsked = 0;           // last request
  std::uint64_t clockAsked = 0;
  bool askedSent = true;         // the last request went out
  Clock::time_point lastEvent = Clock::now();
  grpc::ClientContext* context = nullptr;
  grpc::ClientReaderWriter<wire::JobRequest, wire::JobEvent>* stream = nullptr;
  std::mutex writeMutex;
  std::thread thread;

  void Run();
  // One attempt; NOT_FOUND from a server that forgot the scene makes the caller try again.
  grpc::Status Attempt(wire::RenderService::Stub& stub, const wire::Scene& scene, const std::string& digest,
                       const std::string& token, bool byDigest, bool& anyEvent);
  void SendRequestIfAny();
  void Fail(const std::string& reason) {
    if (!cancelled && handlers.failed) handlers.failed(reason);
  }
};

void RemoteJob::State::SendRequestIfAny() {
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

grpc::Status RemoteJob::State::Attempt(wire::RenderService::Stub& stub, const wire::Scene& scene,
                                       const std::string& digest, const std::string& token, bool byDigest,
                                       bool& anyEvent) {
  grpc::ClientContext ctx;
  if (!token.empty()) ctx.AddMetadata(kTokenMetadataKey, token);
  auto rw = stub.Render(&ctx);
  {
    std::lock_guard lock(mutex);
    if (cancelled) {
      ctx.TryCancel();
    }
    context = &ctx;
    lastEvent = Clock::now();
  }
  wire::JobRequest request;
  wire::OpenJob* open = request.mutable_open();
  if (byDigest) {
    open->set_scene_digest(digest);
  } else {
    *open->mutable_scene() = scene;
  }
  ToWire(jobSpec.scene.camera, *open->mutable_camera());
  open->set_width(static_cast<std::uint32_t>(jobSpec.settings.width));
  open->set_height(static_cast<std::uint32_t>(jobSpec.settings.height));
  open->set_target_samples(static_cast<std::uint32_t>(jobSpec.settings.targetSamples));
  open->set_hardware(jobSpec.hardware == 1 ? wire::GPU : wire::CPU);
  open->set_update_mode(jobSpec.onRequest ? wire::ON_REQUEST : wire::TIMED);
  open->set_update_interval_ms(static_cast<std::uint32_t>(std::max(0, jobSpec.updateIntervalMs)));
  {
    std::lock_guard write(writeMutex);
    rw->Write(request);
    std::lock_guard lock(mutex);
    stream = rw.get();
  }
  SendRequestIfAny();

  // Nothing heard from a server that should be rendering for too long: give up on it.
  std::atomic<bool> reading{true};
  std::thread watch([&] {
    std::unique_lock lock(mutex);
    while (reading) {
      changed.wait_for(lock, std::chrono::milliseconds(50));
      const bool waiting = !jobSpec.onRequest || passesShown < std::min(passesAsked, jobSpec.settings.targetSamples);
      if (reading && waiting && Clock::now() - lastEvent > std::chrono::milliseconds(settings.stallTimeoutMs)) {
        ctx.TryCancel();
        break;
      }
    }
  });

  bool stalled = false;
  bool done = false;
  wire::JobEvent event;
  std::string serverError;
  while (rw->Read(&event)) {
    {
      std::lock_guard lock(mutex);
      lastEvent = Clock::now();
    }
    anyEvent = true;
    if (event.has_log()) {
      const wire::LogRecord& r = event.log();
      // The server's own error records come back as the one failure of the job.
      if (r.level() == 7) {
        serverError = r.detail1().empty() ? r.text() : r.detail1();
        continue;
      }
      if (handlers.record) handlers.record({r.level(), r.text(), r.detail1(), r.detail2(), r.progress()});
    } else if (event.has_image()) {
      render::Image image;
      if (!FromWire(event.image(), image) || image.width != jobSpec.settings.width ||
          image.height != jobSpec.settings.height) {
        ctx.TryCancel();
        serverError = "an image update of the wrong size";
        break;
      }
      const int passes = image.passes;
      if (handlers.image) handlers.image(std::move(image), event.image().sent_unix_us());
      {
        std::lock_guard lock(mutex);
        passesShown = passes;
        changed.notify_all();
      }
      if (passes >= jobSpec.settings.targetSamples && !done) {
        // Every pass is here: our side closes, the server sends what is left and ends the call.
        done = true;
        std::lock_guard write(writeMutex);
        rw->WritesDone();
      }
    } else if (event.body_case() == wire::JobEvent::kSceneDigest) {
      SetHeld(address, event.scene_digest(), true);
    }
  }
  {
    std::lock_guard lock(mutex);
    reading = false;
    stalled = !cancelled && !done && Clock::now() - lastEvent > std::chrono::milliseconds(settings.stallTimeoutMs);
    changed.notify_all();
  }
  watch.join();
  {
    std::lock_guard write(writeMutex);
    std::lock_guard lock(mutex);
    stream = nullptr;
  }
  grpc::Status status = rw->Finish();
  {
    std::lock_guard lock(mutex);
    context = nullptr;
  }
  if (stalled) return grpc::Status(grpc::StatusCode::DEADLINE_EXCEEDED, "stalled");
  if (status.ok() && !done && !cancelled) {
    return grpc::Status(grpc::StatusCode::UNKNOWN, serverError.empty() ? "the server ended the job early" : serverError);
  }
  if (!status.ok() && !serverError.empty() && status.error_message().empty()) {
    return grpc::Status(status.error_code(), serverError);
  }
  return done ? grpc::Status::OK : status;
}

void RemoteJob::State::Run() {
  std::string token, error;
  std::shared_ptr<grpc::Channel> channel = MakeChannel(host, port, settings, token, error);
  if (!channel || !Connect(*channel, settings.connectTimeoutMs, error, cancelled)) {
    Fail(error);
  } else {
    auto stub = wire::RenderService::NewStub(channel);
    wire::Scene scene;
    ToWire(jobSpec.scene, scene);
    const std::string digest = SceneDigest(scene);
    bool byDigest = ServerHolds(address, digest);
    for (;;) {
      bool anyEvent = false;
      grpc::Status status = Attempt(*stub, scene, digest, token, byDigest, anyEvent);
      if (byDigest && status.error_code() == grpc::StatusCode::NOT_FOUND && !anyEvent && !cancelled) {
        SetHeld(address, digest, false);
        byDigest = false;
        continue;
      }
      if (status.ok()) {
        if (handlers.finished) handlers.finished();
      } else if (!cancelled) {
        Fail(Reason(status));
      }
      break;
    }
  }
  std::lock_guard lock(mutex);
  ended = true;
  changed.notify_all();
}

RemoteJob::RemoteJob(std::string host, int port, ClientSettings settings, RemoteJobSpec jobSpec, Handlers handlers)
    : state_(std::make_shared<State>()) {
  State& s = *state_;
  s.host = std::move(host);
  s.port = port;
  s.address = s.host + ":" + std::to_string(port);
  s.settings = std::move(settings);
  s.jobSpec = std::move(jobSpec);
  s.handlers = std::move(handlers);
  s.thread = std::thread([state = state_] { state->Run(); });
}

RemoteJob::~RemoteJob() {
  Cancel();
  if (state_->thread.joinable()) state_->thread.join();
}

void RemoteJob::RequestPasses(int passes, std::uint64_t clockMs) {
  {
    std::lock_guard lock(state_->mutex);
    state_->passesAsked = passes;
    state_->clockAsked = clockMs;
    state_->askedSent = false;
    state_->lastEvent = Clock::now();
  }
  state_->SendRequestIfAny();
}

bool RemoteJob::WaitForPasses(int passes, std::chrono::milliseconds timeout) {
  std::unique_lock lock(state_->mutex);
  state_->changed.wait_for(lock, timeout, [&] { return state_->ended || state_->passesShown >= passes; });
  return state_->passesShown >= passes;
}

void RemoteJob::Cancel() {
  std::lock_guard lock(state_->mutex);
  state_->cancelled = true;
  if (state_->context) state_->context->TryCancel();
  state_->changed.notify_all();
}

bool RemoteJob::Ended() const {
  std::lock_guard lock(state_->mutex);
  return state_->ended;
}

const std::string& RemoteJob::Address() const { return state_->address; }

bool QueryServerStatus(const std::string& host, int port, const ClientSettings& settings, ServerStatus& status,
                       std::string& error) {
  std::string token;
  std::shared_ptr<grpc::Channel> channel = MakeChannel(host, port, settings, token, error);
  if (!channel) return false;
  auto stub = wire::RenderService::NewStub(channel);
  grpc::ClientContext ctx;
  ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::milliseconds(settings.connectTimeoutMs));
  if (!token.empty()) ctx.AddMetadata(kTokenMetadataKey, token);
  wire::StatusReply reply;
  const grpc::Status s = stub->Status(&ctx, wire::StatusRequest(), &reply);
  if (!s.ok()) {
    error = Reason(s);
    return false;
  }
  status.activeJobs = static_cast<int>(reply.active_jobs());
  status.maxJobs = static_cast<int>(reply.max_jobs());
  status.ranks = static_cast<int>(reply.ranks());
  status.threadsPerRank = static_cast<int>(reply.threads_per_rank());
  status.jobsServed = reply.jobs_served();
  return true;
}

}  // namespace korrender
