// A job's life on its stream.
#include "JobSession.h"

#include "JobEvents.h"
#include "Validation.h"
#include "renderlog/RenderRecords.h"

#include <chrono>
#include <thread>

namespace korrender {
namespace {

using Clock = std::chrono::steady_clock;
// How long a finished job waits for its client to close the stream before ending it itself.
constexpr auto kCloseGrace = std::chrono::seconds(5);
// Longest silence on a rendering job's stream (a long pass): then a heartbeat goes out.
constexpr auto kHeartbeat = std::chrono::seconds(2);

double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

std::int64_t UnixMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

JobSession::JobSession(grpc::ServerContext& context, Stream& stream, const wire::OpenJob& open,
                       std::unique_ptr<ClusterRender> render, const Limits& limits,
                       std::chrono::milliseconds writeTimeout)
    : context_(context),
      stream_(stream),
      open_(open),
      render_(std::move(render)),
      limits_(limits),
      watch_(writeTimeout, [this] {
        // The job goes at once; the blocked write fails with the call.
        requests_.Cancel();
        context_.TryCancel();
      }) {
  requests_.abort = [this] { render_->Abort(); };
}

std::string JobSession::Refusal() {
  std::lock_guard lock(requests_.mutex);
  return requests_.refusal;
}

bool JobSession::Finished() const { return render_->Passes() >= static_cast<int>(open_.target_samples()); }

void JobSession::SendOpening(const std::string& sceneDigest, const std::string& renderer) {
  stream_.Write(SceneHeldEvent(sceneDigest));
  stream_.Write(LogEvent(renderlog::InitializationRecord(0, 0.0f)));
  stream_.Write(LogEvent(renderlog::RendererConfigRecord(renderer)));
  stream_.Write(LogEvent(renderlog::ResolutionConfigRecord(static_cast<int>(open_.width()),
                                                           static_cast<int>(open_.height()))));
  stream_.Write(LogEvent(renderlog::QualityConfigRecord(static_cast<int>(open_.target_samples()))));
  if (open_.hardware() == wire::GPU) {
    stream_.Write(LogEvent(renderlog::GpuFallbackRecord(renderlog::GpuMissingOn::Server)));
  }
  // Last of the opening: a client that waits for it has every opening record.
  stream_.Write(StartedEvent(renderer, open_));
}

void JobSession::ReadRequests() {
  wire::JobRequest request;
  while (stream_.Read(&request)) {
    if (request.has_cancel()) break;
    if (request.has_passes()) requests_.AskPasses(request.passes().passes(), request.passes().clock_ms());
    if (request.has_view()) {
      const wire::ViewChange& view = request.view();
      if (std::string why = ValidateView(view.camera(), view.width(), view.height(), limits_); !why.empty()) {
        requests_.Refuse(why);
        break;
      }
      requests_.ChangeView(view);
    }
  }
  // A cancel, the client closing its side or leaving all end the job.
  requests_.Cancel();
  readerDone_ = true;
}

void JobSession::WriteEvents() {
  wire::JobEvent event;
  bool idle = false;
  Clock::time_point lastWrite = Clock::now();
  while (outbox_.Pop(event, idle)) {
    if (context_.IsCancelled()) requests_.Cancel();
    if (!writable_) continue;
    if (idle) {
      if (Clock::now() - lastWrite < kHeartbeat) continue;
      event = HeartbeatEvent();
    }
    lastWrite = Clock::now();
    const Clock::time_point begin = Clock::now();
    if (event.has_image()) event.mutable_image()->set_sent_unix_us(UnixMicros());
    watch_.WriteStarted();
    const bool written = stream_.Write(event);
    watch_.WriteEnded();
    if (!written) {
      writable_ = false;
      requests_.Cancel();
    }
    if (event.has_image()) times_.stream = times_.stream + Since(begin);
  }
}

void JobSession::ReportCommunication() {
  const double commands = render_->CommunicationSeconds();
  if (!writable_ || times_.render <= commands || !Finished()) return;
  // Where the time went besides rendering, as shares of the render time (waiting for the other
  // ranks to finish their passes counts as rendering).
  const double waiting = render_->WaitSeconds();
  const double rendering = times_.render - commands + waiting;
  stream_.Write(LogEvent(renderlog::CommunicationRecord(100.0 * (times_.collect - waiting + commands) / rendering,
                                                        100.0 * times_.stream / rendering)));
}

void JobSession::AwaitClientClose() {
  const Clock::time_point deadline = Clock::now() + kCloseGrace;
  while (!readerDone_ && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (!readerDone_) context_.TryCancel();
}

void JobSession::Run(const std::string& sceneDigest, const std::string& renderer) {
  SendOpening(sceneDigest, renderer);
  std::thread reader([this] { ReadRequests(); });
  PassLoop passes(*render_, open_, requests_, outbox_, limits_, times_);
  std::thread passThread([&passes] { passes.Run(); });
  WriteEvents();
  passThread.join();
  ReportCommunication();
  AwaitClientClose();
  reader.join();
}

}  // namespace korrender
