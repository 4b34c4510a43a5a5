// A Render call's reactions and its job thread.
#include "JobCall.h"

#include "Endpoint.h"
#include "JobEvents.h"
#include "Validation.h"
#include "renderlog/RenderRecords.h"

namespace korrender {
namespace {

using grpc::StatusCode;
// How long a new call may take to send its job.
// How long a finished job waits for its client to close the stream before ending it itself.
constexpr auto kCloseGrace = std::chrono::seconds(5);
// Longest silence on a rendering job's stream (a long pass): then a heartbeat goes out.
constexpr auto kHeartbeat = std::chrono::seconds(2);

double Since(JobCall::Clock::time_point t) {
  return std::chrono::duration<double>(JobCall::Clock::now() - t).count();
}

std::int64_t UnixMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

JobCall::JobCall(grpc::CallbackServerContext& context, Endpoint& endpoint)
    : context_(context), endpoint_(endpoint), outbox_([this] { Pump(); }) {
  endpoint_.Register(this);
  if (endpoint_.Stopping()) {
    EndWith(grpc::Status(StatusCode::UNAVAILABLE, endpoint_.StopReason()));
    return;
  }
  if (!endpoint_.Authorized(context_)) {
    Refuse(grpc::Status(StatusCode::UNAUTHENTICATED, "missing or wrong token"));
    return;
  }
  Read();
}

// The library's own ordering of a call's operations is invisible to the thread checker and to
// the endpoint's reaper: each one is counted while it runs, and a call is deleted only once it
// is done and none runs.
void JobCall::Read() {
  Enter();
  StartRead(&request_);
  Leave();
}

void JobCall::End(const grpc::Status& status) {
  Enter();
  Finish(status);
  Leave();
}

void JobCall::Enter() {
  std::lock_guard lock(mutex_);
  ++inLibrary_;
}

void JobCall::Leave() {
  std::lock_guard lock(mutex_);
  --inLibrary_;
}

bool JobCall::Deletable() {
  std::lock_guard lock(mutex_);
  return done_ && inLibrary_ == 0;
}

void JobCall::EndWith(const grpc::Status& status, bool event) {
  {
    std::lock_guard lock(mutex_);
    if (finishing_ || closedAt_) return;  // the first ending counts
    status_ = status;
    closedAt_ = Clock::now();
  }
  requests_.Cancel();
  ReleaseUnstarted();
  if (event) outbox_.Push(FailedEvent(status.error_message()));
  outbox_.Close();
}

void JobCall::ReleaseUnstarted() {
  Endpoint::Admission admission;
  MemoryBudget::Reservation images;
  std::lock_guard lock(mutex_);
  if (phase_ == Phase::Running) return;
  admission = std::move(admission_);
  images = std::move(viewImages_);
}

void JobCall::Refuse(const grpc::Status& status) {
  Endpoint::LogRefusal(context_.peer(), status.error_message());
  EndWith(status);
}

void JobCall::ReleaseViews() {
  MemoryBudget::Reservation images;
  std::lock_guard lock(mutex_);
  images = std::move(viewImages_);
}

void JobCall::Pump() {
  bool write = false;
  grpc::Status status;
  {
    std::lock_guard lock(mutex_);
    if (finishing_ || writeOutstanding_ || inStartWrite_) return;
    if (!writable_) {
      wire::JobEvent dropped;
      while (outbox_.TryPop(dropped)) {
      }
    } else if (outbox_.TryPop(writing_)) {
      if (writing_.has_image()) writing_.mutable_image()->set_sent_unix_us(UnixMicros());
      writeOutstanding_ = true;
      inStartWrite_ = true;
      writeStarted_ = Clock::now();
      write = true;
    }
    if (!write) {
      // Everything was written: a failed or abandoned job ends now, a finished one once its client
      // closed its side or the grace is over.
      if (!outbox_.Drained() || (status_.ok() && writable_ && !clientGone_ && !graceOver_)) return;
      finishing_ = true;
      status = status_;
    }
  }
  if (!write) {
    End(status);
    return;
  }
  // The write may be done before StartWrite returns, but the library still reads the message
  // then: the next one waits until it returned, and so does the call's end.
  Enter();
  StartWrite(&writing_);
  {
    std::lock_guard lock(mutex_);
    inStartWrite_ = false;
    --inLibrary_;
  }
  Pump();
}

void JobCall::OnWriteDone(bool ok) {
  {
    std::lock_guard lock(mutex_);
    writeOutstanding_ = false;
    lastWrite_ = Clock::now();
    if (writing_.has_image()) times_.stream = times_.stream + Since(writeStarted_);
    if (!ok) writable_ = false;
  }
  if (!ok) requests_.Cancel();
  Pump();
}

void JobCall::OnReadDone(bool ok) {
  Phase phase = Phase::Opening;
  {
    std::lock_guard lock(mutex_);
    phase = phase_;
    if (!ok && phase == Phase::Running) clientGone_ = true;
  }
  if (phase == Phase::Opening) {
    if (!ok) {
      EndWith(grpc::Status(StatusCode::CANCELLED, "the client left before opening a job"), false);
      return;
    }
    Open();
    return;
  }
  if (phase == Phase::Receiving) {
    if (!ok) {
      EndWith(grpc::Status(StatusCode::CANCELLED, "the client left before its scene arrived"), false);
      return;
    }
    TakeWhileReceiving();
    return;
  }
  if (!ok) {
    // The client closed its side or left: the job ends.
    requests_.Cancel();
    Pump();
    return;
  }
  TakeRequest();
}

void JobCall::Open() {
  if (!request_.has_open()) {
    Refuse(grpc::Status(StatusCode::INVALID_ARGUMENT, "a job stream starts with an open request"));
    return;
  }
  open_ = std::move(*request_.mutable_open());
  if (std::optional<Endpoint::Refusal> refusal = endpoint_.CheckOpening(open_)) {
    Refuse(grpc::Status(refusal->code, refusal->why));
    return;
  }
  // The slot and the memory come before the scene: a job refused now never has it sent.
  Endpoint::Admission admission;
  if (std::optional<Endpoint::Refusal> refusal = endpoint_.Reserve(open_, admission)) {
    Refuse(grpc::Status(refusal->code, refusal->why));
    return;
  }
  const bool held = admission.scene != nullptr;
  {
    std::lock_guard lock(mutex_);
    if (closedAt_) return;  // stopped meanwhile: the admission goes
    admission_ = std::move(admission);
    phase_ = held ? Phase::Running : Phase::Receiving;
    lastChunk_ = Clock::now();
  }
  if (held) {
    StartJob();
  } else {
    sceneBytes_.reserve(static_cast<std::size_t>(open_.scene().bytes()));
    outbox_.Push(SceneWantedEvent(endpoint_.ChunkBytes()));
  }
  Read();
}

void JobCall::TakeWhileReceiving() {
  if (request_.has_cancel()) {
    EndWith(grpc::Status(StatusCode::CANCELLED, "the job was cancelled before its scene arrived"), false);
    return;
  }
  if (request_.has_passes()) requests_.AskPasses(request_.passes().passes(), request_.passes().clock_ms());
  if (request_.has_view() && !TakeView()) return;
  if (request_.has_scene_chunk()) {
    const std::string& data = request_.scene_chunk().data();
    const std::uint64_t declared = open_.scene().bytes();
    if (sceneBytes_.size() + data.size() > declared) {
      Refuse(grpc::Status(StatusCode::INVALID_ARGUMENT, "the scene differs from its declaration: more than its " +
                                                            std::to_string(declared) + " bytes"));
      return;
    }
    sceneBytes_ += data;
    bool complete = sceneBytes_.size() == declared;
    {
      std::lock_guard lock(mutex_);
      lastChunk_ = Clock::now();
      sceneReceived_ = sceneBytes_.size();
      if (complete && closedAt_) return;
      if (complete) phase_ = Phase::Running;
    }
    if (complete) StartJob();
  }
  Read();
}

void JobCall::StartJob() {
  job_ = std::thread([this] { RunJob(); });
}

bool JobCall::TakeView() {
  const wire::ViewChange& view = request_.view();
  std::string why = ValidateView(view.camera(), view.width(), view.height(), endpoint_.Settings().limits);
  bool forMemory = false;
  if (why.empty()) {
    std::lock_guard lock(mutex_);
    why = endpoint_.ReserveView(open_, view.width(), view.height(), viewImages_);
    forMemory = !why.empty();
  }
  // A view the server may not render ends the job, once its pass loop stopped.
  if (!why.empty()) {
    requests_.Refuse(why, forMemory);
    bool running = false;
    {
      std::lock_guard lock(mutex_);
      running = phase_ == Phase::Running;
    }
    // Before the job started there is no pass loop to stop: the call ends now.
    if (!running) Refuse(grpc::Status(forMemory ? StatusCode::RESOURCE_EXHAUSTED : StatusCode::INVALID_ARGUMENT, why));
    return false;
  }
  requests_.ChangeView(request_.view());
  return true;
}

void JobCall::TakeRequest() {
  if (request_.has_cancel()) {
    {
      std::lock_guard lock(mutex_);
      clientGone_ = true;
    }
    requests_.Cancel();
    Pump();
    return;
  }
  if (request_.has_passes()) requests_.AskPasses(request_.passes().passes(), request_.passes().clock_ms());
  if (request_.has_view() && !TakeView()) return;
  if (request_.has_scene_chunk()) {
    // More scene than was declared, or a scene the server held already.
    requests_.Refuse("the scene differs from its declaration: more than its " +
                     std::to_string(open_.scene().bytes()) + " bytes");
    return;
  }
  Read();
}

void JobCall::RunJob() {
  Endpoint::Admission admission;
  {
    std::lock_guard lock(mutex_);
    admission = std::move(admission_);
  }
  Endpoint::AdmittedJob job;
  if (std::optional<Endpoint::Refusal> refusal =
          endpoint_.Prepare(open_, std::move(sceneBytes_), admission, context_.peer(), job)) {
    admission.Release();
    ReleaseViews();
    Refuse(grpc::Status(refusal->code, refusal->why));
    return;
  }
  ClusterRender& render = *job.render;
  requests_.SetAbort([&render] { render.Abort(); });
  const std::string renderer = endpoint_.Renderer();
  outbox_.Push(SceneHeldEvent(job.digest));
  outbox_.Push(LogEvent(renderlog::InitializationRecord(0, 0.0f)));
  outbox_.Push(LogEvent(renderlog::RendererConfigRecord(renderer)));
  outbox_.Push(LogEvent(renderlog::ResolutionConfigRecord(static_cast<int>(open_.width()),
                                                          static_cast<int>(open_.height()))));
  outbox_.Push(LogEvent(renderlog::QualityConfigRecord(static_cast<int>(open_.target_samples()))));
  if (open_.hardware() == wire::GPU) {
    outbox_.Push(LogEvent(renderlog::GpuFallbackRecord(renderlog::GpuMissingOn::Server)));
  }
  // Last of the opening: a client that waits for it has every opening record.
  outbox_.Push(StartedEvent(renderer, open_));

  PassLoop(render, open_, requests_, outbox_, endpoint_.Settings().limits, times_).Run();
  const bool finished = render.Passes() >= static_cast<int>(open_.target_samples());
  // Its ranks failed: the client has the failure event, the call ends with the same reason.
  const std::string ranksFailed = render.Failure();
  if (!ranksFailed.empty()) {
    std::lock_guard lock(mutex_);
    if (status_.ok()) status_ = grpc::Status(StatusCode::UNAVAILABLE, ranksFailed);
  }
  if (finished) {
    // Where the time went besides rendering, as shares of the render time (a pass's time less
    // its commands to the ranks; waiting for the other ranks to finish the pass is rendering).
    const double commands = render.CommunicationSeconds();
    const double rendering = times_.render - commands;
    if (rendering > 0) {
      outbox_.Push(LogEvent(renderlog::CommunicationRecord(100.0 * (times_.collect + commands) / rendering,
                                                           100.0 * times_.stream / rendering)));
    }
  }
  // Slot and renderers go at once; what is left to write waits for the client.
  requests_.SetAbort({});
  job.render.reset();
  admission.Release();
  ReleaseViews();
  bool tooSlow = false;
  {
    std::lock_guard lock(mutex_);
    tooSlow = tooSlow_;
  }
  endpoint_.LogEnd(job.id, !ranksFailed.empty() ? "failed: " + ranksFailed
                           : finished  ? "finished"
                           : tooSlow ? "ended: its client took no update within " +
                                           std::to_string(endpoint_.Settings().writeTimeoutMs) + " ms"
                                     : "cancelled");
  if (const std::string why = requests_.Refusal(); !why.empty()) {
    Refuse(grpc::Status(requests_.RefusedForMemory() ? StatusCode::RESOURCE_EXHAUSTED : StatusCode::INVALID_ARGUMENT,
                        why));
    return;
  }
  {
    std::lock_guard lock(mutex_);
    closedAt_ = Clock::now();
  }
  outbox_.Close();
}

void JobCall::Tick(Clock::time_point now) {
  enum class Act { None, OpenTimeout, SceneTimeout, Heartbeat, TooSlow, Grace } act = Act::None;
  const auto writeTimeout = std::chrono::milliseconds(endpoint_.Settings().writeTimeoutMs);
  const auto openTimeout = std::chrono::milliseconds(endpoint_.Settings().openTimeoutMs);
  bool receiving = false;
  std::uint64_t received = 0;
  grpc::Status tooSlow;
  {
    std::lock_guard lock(mutex_);
    receiving = phase_ == Phase::Receiving;
    received = sceneReceived_;
    if (finishing_) {
      return;
    } else if (phase_ == Phase::Opening) {
      if (!closedAt_ && now - created_ > openTimeout) act = Act::OpenTimeout;
    } else if (phase_ == Phase::Receiving && !closedAt_ && now - lastChunk_ > openTimeout) {
      act = Act::SceneTimeout;
    } else if (writeOutstanding_ && !inStartWrite_ && writable_ && now - writeStarted_ > writeTimeout) {
      writable_ = false;
      tooSlow_ = true;
      status_ = grpc::Status(StatusCode::DEADLINE_EXCEEDED,
                             "the client took no update within " +
                                 std::to_string(endpoint_.Settings().writeTimeoutMs) + " ms: its job was ended");
      tooSlow = status_;
      act = Act::TooSlow;
    } else if (closedAt_) {
      if (!graceOver_ && now - *closedAt_ > kCloseGrace) {
        graceOver_ = true;
        act = Act::Grace;
      }
    } else if (!writeOutstanding_ && writable_ && now - lastWrite_ >= kHeartbeat) {
      lastWrite_ = now;
      act = Act::Heartbeat;
    }
  }
  switch (act) {
    case Act::None:
      break;
    case Act::OpenTimeout:
      EndWith(grpc::Status(StatusCode::DEADLINE_EXCEEDED,
                           "no job was opened within " + std::to_string(endpoint_.Settings().openTimeoutMs) + " ms"),
              false);
      break;
    case Act::SceneTimeout:
      Refuse(grpc::Status(StatusCode::DEADLINE_EXCEEDED,
                          "the scene did not arrive: no chunk of it within " +
                              std::to_string(endpoint_.Settings().openTimeoutMs) + " ms (" +
                              std::to_string(received) + " of " + std::to_string(open_.scene().bytes()) +
                              " bytes came)"));
      break;
    case Act::Heartbeat:
      outbox_.Push(HeartbeatEvent());
      break;
    case Act::TooSlow:
      // The job goes now; the call ends with the reason once the client took the update on
      // its way (nothing more is written). A job still waiting for its scene has no job thread
      // to end it: its slot and memory go here.
      requests_.Cancel();
      if (receiving) EndWith(tooSlow, false);
      break;
    case Act::Grace:
      Pump();
      break;
  }
}

void JobCall::Stop() {
  {
    std::lock_guard lock(mutex_);
    graceOver_ = true;  // a finished job's call ends once its last events are written
  }
  EndWith(grpc::Status(StatusCode::UNAVAILABLE, endpoint_.StopReason()));
  Pump();
}

void JobCall::OnCancel() {
  {
    std::lock_guard lock(mutex_);
    clientGone_ = true;
  }
  requests_.Cancel();
  Pump();
}

void JobCall::OnDone() {
  // This may run on any thread, the job thread included (inside its last Finish).
  requests_.Cancel();
  {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  endpoint_.Retire(this);
}

JobCall::~JobCall() {
  if (job_.joinable()) job_.join();
}

}  // namespace korrender
