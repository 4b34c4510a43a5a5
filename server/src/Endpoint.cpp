// The endpoint's checks and answers: a job is refused, with the reason in a failed event and the
// call's status, until it is authorised, of this protocol's version, valid and given a slot.
#include "Endpoint.h"

#include "JobCall.h"
#include "MemoryLimit.h"
#include "MessageFit.h"
#include "ProtocolVersion.h"
#include "Validation.h"
#include "Wire.h"

#include <chrono>
#include <cstdio>

namespace korrender {
namespace {

using grpc::StatusCode;

// Admits jobs in stages, each of which can refuse, and owns the calls until they are deleted.
// CheckOpening looks only at the message, Reserve then fills an Admission with a held scene, a
// slot and memory, and Prepare turns that into renderers, parsing the scene first when it was not
// held. Calls move from calls_ to retired_ under callsMutex_, and the ticker thread ticks or stops
// them and deletes the retired ones. Shutdown goes through StopCalls, which needs the ticker
// running, and then Drain, which ends it.
constexpr std::size_t kHeldScenes = 4;
// How often every open call is looked at for its deadlines.
constexpr auto kTick = std::chrono::milliseconds(100);

}  // namespace

// The ticker starts inside the constructor and uses the mutex, the flags and the call lists at
// once, so ticker_ has to stay the last member declared.
Endpoint::Endpoint(const Options& options, Cluster& cluster, std::string token)
    : options_(options),
      cluster_(cluster),
      token_(std::move(token)),
      slots_(options.maxJobs),
      budget_(JobsBudget(options.maxMemory, options.maxMessageMb)),
      scenes_(kHeldScenes),
      ticker_([this] { TickCalls(); }) {}

// Destroying a std::thread that is still joinable ends the program, so the ticker is joined here
// even when nobody called Drain. A second Drain finds nothing to join and only reaps.
Endpoint::~Endpoint() { Drain(); }

void Endpoint::Drain() {
  {
    std::lock_guard lock(callsMutex_);
    stopping_ = true;
  }
  stopTicking_.notify_all();
  if (ticker_.joinable()) ticker_.join();
  // A call's last library call may still be returning on another thread.
  for (int tries = 0; tries < 5000; ++tries) {
    // With the ticker joined, this thread is the only one that reaps. The tries bound the wait to
    // roughly five seconds, and calls still in calls_ are not waited for.
    Reap();
    {
      std::lock_guard lock(callsMutex_);
      if (retired_.empty()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void Endpoint::StopCalls(std::chrono::milliseconds patience, std::string reason) {
  std::unique_lock lock(callsMutex_);
  stoppingCalls_ = true;
  stopReason_ = std::move(reason);
  stopTicking_.notify_all();
  // Both conditions count: the ticker has finished its round of Stop, and every registered call
  // has retired. Retired calls may still await deletion, which is left to Reap.
  callsGone_.wait_for(lock, patience, [&] { return callsStopped_ && calls_.empty(); });
}

bool Endpoint::Stopping() {
  std::lock_guard lock(callsMutex_);
  return stoppingCalls_;
}

std::string Endpoint::StopReason() {
  std::lock_guard lock(callsMutex_);
  return stopReason_;
}

void Endpoint::TickCalls() {
  std::unique_lock lock(callsMutex_);
  for (;;) {
    // stoppingCalls_ stays true for good, so without the test of callsStopped_ the wait would
    // return at once on every round after the stop and the loop would spin.
    stopTicking_.wait_for(lock, kTick, [&] { return stopping_ || (stoppingCalls_ && !callsStopped_); });
    if (stopping_) return;
    // Decided once per round under the lock. A StopCalls that arrives while calls are being ticked
    // gets a full round of its own next, instead of a round where some were ticked and others
    // stopped.
    const bool stopCalls = stoppingCalls_ && !callsStopped_;
    // Calls are deleted on this thread only, so each one looked at outlives the look; the lock
    // is not held meanwhile, as a call's end may retire it at once.
    const std::vector<JobCall*> calls(calls_.begin(), calls_.end());
    lock.unlock();
    const auto now = JobCall::Clock::now();
    for (JobCall* call : calls) {
      if (stopCalls) {
        call->Stop();
      } else {
        call->Tick(now);
      }
    }
    Reap();
    lock.lock();
    if (stopCalls) callsStopped_ = true;
    // Needed besides the notice in Retire: when the last call retires during the stop round,
    // callsStopped_ is still false there and Retire stays silent.
    if (callsStopped_ && calls_.empty()) callsGone_.notify_all();
  }
}

// Takes the whole retired list, so that calls are queried and deleted without the lock. Those not
// yet deletable are put back behind any that retired meanwhile, and the next round tries them
// again.
void Endpoint::Reap() {
  std::vector<JobCall*> retired;
  {
    std::lock_guard lock(callsMutex_);
    retired.swap(retired_);
  }
  std::vector<JobCall*> later;
  for (JobCall* call : retired) {
    if (call->Deletable()) {
      delete call;
    } else {
      later.push_back(call);
    }
  }
  std::lock_guard lock(callsMutex_);
  retired_.insert(retired_.end(), later.begin(), later.end());
}

void Endpoint::Register(JobCall* call) {
  std::lock_guard lock(callsMutex_);
  calls_.insert(call);
}

// The call changes lists under one lock, so it is never missing from both. It is not deleted here,
// since its own code may still be running.
void Endpoint::Retire(JobCall* call) {
  std::lock_guard lock(callsMutex_);
  calls_.erase(call);
  retired_.push_back(call);
  if (callsStopped_ && calls_.empty()) callsGone_.notify_all();
}

bool Endpoint::Authorized(const grpc::ServerContextBase& context) const {
  if (token_.empty()) return true;
  const auto& metadata = context.client_metadata();
  const auto found = metadata.find(kTokenMetadataKey);
  if (found == metadata.end()) return false;
  // Metadata values are not null-terminated, so the view is built from pointer and size.
  return ConstantTimeEquals(std::string_view(found->second.data(), found->second.size()), token_);
}

// Ownership is not with gRPC: the call lives until Reap deletes it, which requires that Retire was
// called for it.
grpc::ServerBidiReactor<wire::JobRequest, wire::JobEvent>* Endpoint::Render(grpc::CallbackServerContext* context) {
  return new JobCall(*context, *this);
}

// The token is checked first, so a caller without it is told neither the version nor the load. The
// reply is complete before Finish, which hands it to gRPC for sending.
grpc::ServerUnaryReactor* Endpoint::Status(grpc::CallbackServerContext* context, const wire::StatusRequest* request,
                                           wire::StatusReply* reply) {
  grpc::ServerUnaryReactor* reactor = context->DefaultReactor();
  if (!Authorized(*context)) {
    reactor->Finish(grpc::Status(StatusCode::UNAUTHENTICATED, "missing or wrong token"));
  } else if (std::string why = ProtocolMismatch(request->protocol_version()); !why.empty()) {
    reactor->Finish(grpc::Status(StatusCode::FAILED_PRECONDITION, why));
  } else {
    reply->set_active_jobs(static_cast<std::uint32_t>(slots_.Active()));
    reply->set_max_jobs(static_cast<std::uint32_t>(slots_.Max()));
    reply->set_ranks(static_cast<std::uint32_t>(cluster_.Ranks()));
    reply->set_threads_per_rank(static_cast<std::uint32_t>(cluster_.ThreadsPerRank()));
    reply->set_jobs_served(served_.load());
    reply->set_protocol_version(wire::PROTOCOL_VERSION);
    reply->set_degraded(cluster_.Degraded());
    reactor->Finish(grpc::Status::OK);
  }
  return reactor;
}

std::optional<Endpoint::Refusal> Endpoint::CheckOpening(const wire::OpenJob& open) const {
  if (std::string why = ProtocolMismatch(open.protocol_version()); !why.empty()) {
    return Refusal{StatusCode::FAILED_PRECONDITION, why};
  }
  if (std::string why = ValidateJobSettings(open, options_.limits); !why.empty()) {
    return Refusal{StatusCode::INVALID_ARGUMENT, why};
  }
  // Without this test, open.scene() would yield an empty default message, and the declaration
  // check would judge that instead of reporting a scene that is absent.
  if (!open.has_scene()) return Refusal{StatusCode::INVALID_ARGUMENT, "the job declares no scene"};
  if (std::string why = ValidateDeclaration(open.scene(), options_.limits, LargestSceneBytes(options_.limits));
      !why.empty()) {
    return Refusal{StatusCode::INVALID_ARGUMENT, why};
  }
  return std::nullopt;
}

namespace {

SceneCounts CountsOf(const wire::SceneDeclaration& d) {
  return {static_cast<std::int64_t>(d.meshes()), static_cast<std::int64_t>(d.vertices()),
          static_cast<std::int64_t>(d.indices()), static_cast<std::int64_t>(d.materials()),
          static_cast<std::int64_t>(d.bytes())};
}

// The reverse of CountsOf, so that a held scene can be compared with a new declaration. It leaves
// the digest unset, and the caller fills it in.
wire::SceneDeclaration DeclarationOf(const SceneCounts& c) {
  wire::SceneDeclaration d;
  d.set_meshes(static_cast<std::uint32_t>(c.meshes));
  d.set_vertices(static_cast<std::uint64_t>(c.vertices));
  d.set_indices(static_cast<std::uint64_t>(c.indices));
  d.set_materials(static_cast<std::uint32_t>(c.materials));
  d.set_bytes(static_cast<std::uint64_t>(c.bytes));
  return d;
}

// Widened before the multiplication: 70000 x 70000 is 4,900,000,000, which does not fit 32 bits.
std::int64_t Pixels(std::uint32_t width, std::uint32_t height) { return std::int64_t{width} * height; }

}  // namespace

// Tries again after each scene forgotten, so no more are dropped than the request needs. When none
// is left to forget, the result is an empty reservation, which callers must test.
MemoryBudget::Reservation Endpoint::ReserveMemory(std::int64_t bytes) {
  MemoryBudget::Reservation memory(budget_, bytes);
  while (!memory && scenes_.ForgetOneUnused()) memory = MemoryBudget::Reservation(budget_, bytes);
  return memory;
}

// A refusal can leave the scene and the slot in `admission`, where they stay taken until its owner
// releases or destroys it.
std::optional<Endpoint::Refusal> Endpoint::Reserve(const wire::OpenJob& open, Admission& admission) {
  if (std::string why = cluster_.Degraded(); !why.empty()) {
    return Refusal{StatusCode::UNAVAILABLE, "the server is degraded: " + why};
  }
  const wire::SceneDeclaration& declared = open.scene();
  admission.scene = scenes_.Find(declared.digest());
  if (admission.scene) {
    // A scene held is taken only as what it was declared to be: the estimate rests on it.
    wire::SceneDeclaration held = DeclarationOf(admission.scene->counts);
    held.set_digest(declared.digest());
    if (std::string why = DeclarationMismatch(declared, held); !why.empty()) {
      return Refusal{StatusCode::INVALID_ARGUMENT, why};
    }
  }
  admission.slot = JobSlots::Slot(slots_);
  if (!admission.slot) {
    return Refusal{StatusCode::RESOURCE_EXHAUSTED,
                   "the server is busy (" + std::to_string(slots_.Max()) + " jobs at once)"};
  }
  // The scene is looked up before this point because the estimate depends on whether it is held
  // already.
  admission.cost = EstimateJobCost(CountsOf(declared), Pixels(open.width(), open.height()),
                                   admission.scene != nullptr, cluster_.TakesWireBytes());
  admission.memory = ReserveMemory(admission.cost.Total());
  if (!admission.memory) {
    return Refusal{StatusCode::RESOURCE_EXHAUSTED,
                   "the job needs an estimated " + admission.cost.Describe() + " of memory, and the server's budget "
                   "has " + MiB(budget_.Free()) + " free of " + MiB(budget_.Total()) + " (--max-memory)"};
  }
  return std::nullopt;
}

std::string Endpoint::ReserveView(const wire::OpenJob& open, std::uint32_t width, std::uint32_t height,
                                  MemoryBudget::Reservation& images) {
  // Measured against the job's first view, which its admission paid for, and never shrunk. If that
  // view's images cost 10 MiB, one of 30 reserves 20, a later one of 40 grows this to 30, and one
  // of 15 then changes nothing.
  const std::int64_t more = ImagesCost(Pixels(width, height)) - ImagesCost(Pixels(open.width(), open.height()));
  if (more <= images.Bytes()) return {};
  if (!images) {
    images = ReserveMemory(more);
    if (images) return {};
  } else if (images.Grow(more - images.Bytes())) {
    return {};
  }
  return "the view of " + std::to_string(width) + "x" + std::to_string(height) + " needs " +
         MiB(more - images.Bytes()) + " more memory, and the server's budget has " + MiB(budget_.Free()) +
         " free of " + MiB(budget_.Total()) + " (--max-memory)";
}

std::int64_t Endpoint::ChunkBytes() const { return SceneChunkBytes(options_); }

std::optional<Endpoint::Refusal> Endpoint::ParseScene(const wire::OpenJob& open, std::string bytes,
                                                      Admission& admission, std::shared_ptr<const HeldScene>& scene) {
  const wire::SceneDeclaration& declared = open.scene();
  if (Sha256(bytes) != declared.digest()) {
    return Refusal{StatusCode::INVALID_ARGUMENT, "the scene differs from its declaration: its SHA-256 digest"};
  }
  auto held = std::make_shared<HeldScene>();
  {
    // Scoped so that the parsed message is freed once converted, before the engine's own
    // validation runs.
    wire::Scene parsed;
    if (!parsed.ParseFromString(bytes)) {
      return Refusal{StatusCode::INVALID_ARGUMENT, "the scene's bytes are not a Scene message"};
    }
    wire::SceneDeclaration received = CountScene(parsed, bytes.size());
    // The digest was compared with the bytes above, so it is copied and the comparison below is
    // about the counts.
    received.set_digest(declared.digest());
    if (std::string why = DeclarationMismatch(declared, received); !why.empty()) {
      return Refusal{StatusCode::INVALID_ARGUMENT, why};
    }
    if (std::string why = ValidateWireScene(parsed, options_.limits); !why.empty()) {
      return Refusal{StatusCode::INVALID_ARGUMENT, why};
    }
    FromWire(parsed, held->scene);
  }
  if (std::string why = render::ValidateScene(held->scene); !why.empty()) {
    return Refusal{StatusCode::INVALID_ARGUMENT, why};
  }
  // Moved only after the last use of `bytes`; when no other process needs them, they go as this
  // function returns.
  if (cluster_.TakesWireBytes()) held->wireBytes = std::move(bytes);
  held->counts = CountsOf(declared);
  // The scene's share goes with it into the store; what its receiving took is free again.
  held->memory = admission.memory.Split(admission.cost.scene);
  scene = std::move(held);
  return std::nullopt;
}

std::optional<Endpoint::Refusal> Endpoint::Prepare(const wire::OpenJob& open, std::string bytes, Admission& admission,
                                                   const std::string& peer, AdmittedJob& job) {
  std::shared_ptr<const HeldScene> scene = admission.scene;
  if (!scene) {
    if (std::optional<Refusal> refusal = ParseScene(open, std::move(bytes), admission, scene)) return refusal;
    // What remains reserved is the job's own part. Of an estimate of 35 MiB with 10 for the scene
    // and 20 for receiving, ParseScene moved 10 to the held scene, this frees 20, and 5 stay until
    // the job ends.
    admission.memory.Split(admission.cost.receiving).Release();
  }
  job.digest = open.scene().digest();
  // The atomic increment gives each job its own number, from 1 on. Status reports the same
  // counter, so a job whose renderers then fail to open is counted too.
  job.id = ++served_;
  std::fprintf(stderr, "korrender: job %llu from %s: %ux%u, %u samples, estimated %s; %d active, %s of %s reserved\n",
               static_cast<unsigned long long>(job.id), peer.c_str(), open.width(), open.height(),
               open.target_samples(), admission.cost.Describe().c_str(), slots_.Active(),
               MiB(budget_.Reserved()).c_str(), MiB(budget_.Total()).c_str());
  RenderOrder order;
  order.scene = scene;
  order.camera = FromWire(open.camera());
  order.settings.width = static_cast<int>(open.width());
  order.settings.height = static_cast<int>(open.height());
  order.settings.targetSamples = static_cast<int>(open.target_samples());
  std::string error;
  job.render = cluster_.Open(order, error);
  if (!job.render) return Refusal{StatusCode::INTERNAL, "the scene cannot be prepared: " + error};
  // Kept only after the cluster opened it, so a newly received scene that cannot be prepared does
  // not enter the store and its memory share goes with its last reference.
  scenes_.Keep(job.digest, scene);
  return std::nullopt;
}

void Endpoint::LogRefusal(const std::string& peer, const std::string& why) {
  std::fprintf(stderr, "korrender: job from %s refused: %s\n", peer.c_str(), why.c_str());
}

// The active count is read now, so it includes the ending job unless its slot was released before
// this call.
void Endpoint::LogEnd(std::uint64_t id, const std::string& ending) const {
  std::fprintf(stderr, "korrender: job %llu %s; %d active\n", static_cast<unsigned long long>(id), ending.c_str(),
               slots_.Active());
}

}  // namespace korrender
