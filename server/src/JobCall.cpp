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
constexpr auto kOpenTimeout = std::chrono::seconds(10);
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
  if (event) outbox_.Push(FailedEvent(status.error_message()));
  outbox_.Close();
}

void JobCall::Refuse(const grpc::Status& status) {
  // A client that sent only a digest sends its scene again: nothing to tell it but the status.
  if (status.error_code() == StatusCode::NOT_FOUND) {
    EndWith(status, false);
    return;
  }
  Endpoint::LogRefusal(context_.peer(), status.error_message());
  EndWith(status);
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
  bool opening = false;
  {
    std::lock_guard lock(mutex_);
    opening = phase_ == Phase::Opening;
    if (!ok && !opening) clientGone_ = true;
  }
  if (opening) {
    if (!ok) {
      EndWith(grpc::Status(StatusCode::CANCELLED, "the client left before opening a job"), false);
      return;
    }
    Open();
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
  {
    std::lock_guard lock(mutex_);
    phase_ = Phase::Running;
  }
  job_ = std::thread([this] { RunJob(); });
  Read();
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
  if (request_.has_view()) {
    const wire::ViewChange& view = request_.view();
    const std::string why = ValidateView(view.camera(), view.width(), view.height(), endpoint_.Settings().limits);
    // A view the server may not render ends the job, once its pass loop stopped.
    if (!why.empty()) {
      requests_.Refuse(why);
      return;
    }
    requests_.ChangeView(view);
  }
  Read();
}

void JobCall::RunJob() {
  Endpoint::AdmittedJob job;
  if (std::optional<Endpoint::Refusal> refusal = endpoint_.Admit(open_, context_.peer(), job)) {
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
    // Where the time went besides rendering, as shares of the render time (waiting for the
    // other ranks to finish their passes counts as rendering).
    const double commands = render.CommunicationSeconds(), waiting = render.WaitSeconds();
    const double rendering = times_.render - commands + waiting;
    if (times_.render > commands) {
      outbox_.Push(LogEvent(renderlog::CommunicationRecord(100.0 * (times_.collect - waiting + commands) / rendering,
                                                           100.0 * times_.stream / rendering)));
    }
  }
  // Slot and renderers go at once; what is left to write waits for the client.
  requests_.SetAbort({});
  job.render.reset();
  job.slot.Release();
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
    Refuse(grpc::Status(StatusCode::INVALID_ARGUMENT, why));
    return;
  }
  {
    std::lock_guard lock(mutex_);
    closedAt_ = Clock::now();
  }
  outbox_.Close();
}

void JobCall::Tick(Clock::time_point now) {
  enum class Act { None, OpenTimeout, Heartbeat, TooSlow, Grace } act = Act::None;
  const auto writeTimeout = std::chrono::milliseconds(endpoint_.Settings().writeTimeoutMs);
  {
    std::lock_guard lock(mutex_);
    if (finishing_) {
      return;
    } else if (phase_ == Phase::Opening) {
      if (!closedAt_ && now - created_ > kOpenTimeout) act = Act::OpenTimeout;
    } else if (writeOutstanding_ && !inStartWrite_ && writable_ && now - writeStarted_ > writeTimeout) {
      writable_ = false;
      tooSlow_ = true;
      status_ = grpc::Status(StatusCode::DEADLINE_EXCEEDED,
                             "the client took no update within " +
                                 std::to_string(endpoint_.Settings().writeTimeoutMs) + " ms: its job was ended");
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
      EndWith(grpc::Status(StatusCode::DEADLINE_EXCEEDED, "no job was opened within 10 s"), false);
      break;
    case Act::Heartbeat:
      outbox_.Push(HeartbeatEvent());
      break;
    case Act::TooSlow:
      // The job goes now; the call ends with the reason once the client took the update on
      // its way (nothing more is written).
      requests_.Cancel();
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
