// The endpoint's calls: a job is refused, with the reason in a failed event and the call's
// status, until it is authorised, of this protocol's version, valid and given a slot.
#include "Endpoint.h"

#include "JobEvents.h"
#include "JobSession.h"
#include "ProtocolVersion.h"
#include "Validation.h"
#include "Wire.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace korrender {
namespace {

using grpc::StatusCode;
using JobStream = grpc::ServerReaderWriter<wire::JobEvent, wire::JobRequest>;

constexpr std::size_t kHeldScenes = 4;
// How long a new call may take to send its job.
constexpr auto kOpenTimeout = std::chrono::seconds(10);

// A job refused is told to its client and written in the server's own log.
grpc::Status Refuse(const grpc::ServerContext& context, JobStream& stream, StatusCode code, const std::string& why) {
  std::fprintf(stderr, "korrender: job from %s refused: %s\n", context.peer().c_str(), why.c_str());
  stream.Write(FailedEvent(why));
  return grpc::Status(code, why);
}

// Reads the call's first request; a call that sends none within the time-out is ended, as it
// holds one of the server's threads.
bool ReadOpening(grpc::ServerContext& context, JobStream& stream, wire::JobRequest& first) {
  std::mutex mutex;
  std::condition_variable opened;
  bool done = false;
  std::thread guard([&] {
    std::unique_lock lock(mutex);
    if (!opened.wait_for(lock, kOpenTimeout, [&] { return done; })) context.TryCancel();
  });
  const bool read = stream.Read(&first);
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  opened.notify_all();
  guard.join();
  return read;
}

}  // namespace

Endpoint::Endpoint(const Options& options, Cluster& cluster, std::string token)
    : options_(options), cluster_(cluster), token_(std::move(token)), slots_(options.maxJobs), scenes_(kHeldScenes) {}

bool Endpoint::Authorized(const grpc::ServerContext& context) const {
  if (token_.empty()) return true;
  const auto& metadata = context.client_metadata();
  const auto found = metadata.find(kTokenMetadataKey);
  if (found == metadata.end()) return false;
  return ConstantTimeEquals(std::string_view(found->second.data(), found->second.size()), token_);
}

grpc::Status Endpoint::Status(grpc::ServerContext* context, const wire::StatusRequest* request,
                              wire::StatusReply* reply) {
  if (!Authorized(*context)) return grpc::Status(StatusCode::UNAUTHENTICATED, "missing or wrong token");
  if (std::string why = ProtocolMismatch(request->protocol_version()); !why.empty()) {
    return grpc::Status(StatusCode::FAILED_PRECONDITION, why);
  }
  reply->set_active_jobs(static_cast<std::uint32_t>(slots_.Active()));
  reply->set_max_jobs(static_cast<std::uint32_t>(slots_.Max()));
  reply->set_ranks(static_cast<std::uint32_t>(cluster_.Ranks()));
  reply->set_threads_per_rank(static_cast<std::uint32_t>(cluster_.ThreadsPerRank()));
  reply->set_jobs_served(served_.load());
  reply->set_protocol_version(wire::PROTOCOL_VERSION);
  return grpc::Status::OK;
}

std::optional<Endpoint::Refusal> Endpoint::ResolveScene(wire::OpenJob& open, std::shared_ptr<const HeldScene>& scene,
                                                        std::string& digest) {
  if (open.scene_source_case() == wire::OpenJob::kSceneDigest) {
    digest = open.scene_digest();
    scene = scenes_.Find(digest);
    if (!scene) return Refusal{StatusCode::NOT_FOUND, "the server does not hold that scene"};
    return std::nullopt;
  }
  if (!open.has_scene()) return Refusal{StatusCode::INVALID_ARGUMENT, "the job has no scene"};
  if (std::string why = ValidateWireScene(open.scene(), options_.limits); !why.empty()) {
    return Refusal{StatusCode::INVALID_ARGUMENT, why};
  }
  auto held = std::make_shared<HeldScene>();
  FromWire(open.scene(), held->scene);
  if (std::string why = render::ValidateScene(held->scene); !why.empty()) {
    return Refusal{StatusCode::INVALID_ARGUMENT, why};
  }
  std::string bytes = SceneBytes(open.scene());
  digest = Sha256(bytes);
  if (cluster_.TakesWireBytes()) held->wireBytes = std::move(bytes);
  open.clear_scene();
  scene = std::move(held);
  return std::nullopt;
}

grpc::Status Endpoint::Render(grpc::ServerContext* context, JobStream* stream) {
  if (!Authorized(*context)) return Refuse(*context, *stream, StatusCode::UNAUTHENTICATED, "missing or wrong token");
  wire::JobRequest first;
  if (!ReadOpening(*context, *stream, first)) {
    return grpc::Status(StatusCode::CANCELLED, "the client left before opening a job");
  }
  if (!first.has_open()) return Refuse(*context, *stream, StatusCode::INVALID_ARGUMENT, "a job stream starts with an open request");
  wire::OpenJob& open = *first.mutable_open();
  if (std::string why = ProtocolMismatch(open.protocol_version()); !why.empty()) {
    return Refuse(*context, *stream, StatusCode::FAILED_PRECONDITION, why);
  }
  if (std::string why = ValidateJobSettings(open, options_.limits); !why.empty()) {
    return Refuse(*context, *stream, StatusCode::INVALID_ARGUMENT, why);
  }
  std::shared_ptr<const HeldScene> scene;
  std::string digest;
  if (std::optional<Refusal> refusal = ResolveScene(open, scene, digest)) {
    // A client that sent only a digest sends its scene again: nothing to tell it but the status.
    if (refusal->code == StatusCode::NOT_FOUND) return grpc::Status(refusal->code, refusal->why);
    return Refuse(*context, *stream, refusal->code, refusal->why);
  }

  JobSlots::Slot slot(slots_);
  if (!slot) {
    return Refuse(*context, *stream, StatusCode::RESOURCE_EXHAUSTED,
                  "the server is busy (" + std::to_string(slots_.Max()) + " jobs at once)");
  }
  const std::uint64_t id = ++served_;
  std::fprintf(stderr, "korrender: job %llu from %s: %ux%u, %u samples; %d active\n",
               static_cast<unsigned long long>(id), context->peer().c_str(), open.width(), open.height(),
               open.target_samples(), slots_.Active());

  RenderOrder order;
  order.scene = scene;
  order.camera = FromWire(open.camera());
  order.settings.width = static_cast<int>(open.width());
  order.settings.height = static_cast<int>(open.height());
  order.settings.targetSamples = static_cast<int>(open.target_samples());
  std::string error;
  std::unique_ptr<ClusterRender> render = cluster_.Open(order, error);
  if (!render) return Refuse(*context, *stream, StatusCode::INTERNAL, "the scene cannot be prepared: " + error);
  scenes_.Keep(digest, scene);

  bool finished = false, tooSlow = false;
  std::string refusal;
  {
    JobSession session(*context, *stream, open, std::move(render), options_.limits,
                       std::chrono::milliseconds(options_.writeTimeoutMs));
    session.Run(digest, DescribeCluster(cluster_));
    finished = session.Finished();
    tooSlow = session.TooSlow();
    refusal = session.Refusal();
  }
  if (!refusal.empty()) return Refuse(*context, *stream, StatusCode::INVALID_ARGUMENT, refusal);
  const std::string ending = finished ? "finished"
                             : tooSlow ? "ended: its client took no update within " +
                                             std::to_string(options_.writeTimeoutMs) + " ms"
                                       : "cancelled";
  std::fprintf(stderr, "korrender: job %llu %s; %d active\n", static_cast<unsigned long long>(id), ending.c_str(),
               slots_.Active() - 1);
  return grpc::Status::OK;
}

}  // namespace korrender
