// The remote backend the front ends install: sends the window's scene to the configured render
// server, shows its images and emits its records on the render thread. On the virtual clock it
// asks for exactly the passes granted and waits for them, so scripted sessions stay exact. A
// server lost mid-render is tried again with a growing pause, and the render starts over there
// once it answers. A change of camera or size goes to the running job, which renders again from
// pass 0 on the scene it holds; after the job's target, or for another scene, a change opens the
// next job.
#include "RemoteRendering.h"

#include "korrender/Client.h"
#include "koremu/Loop.h"
#include "koremu/MessageValue.h"
#include "koremu/RenderBackend.h"
#include "renderlog/RenderRecords.h"
#include "renderlog/ServerAddress.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace korhost {
namespace {

using namespace std::chrono_literals;

// Longest text taken from a server's record; the rest is cut.
constexpr std::size_t kMaxRecordText = 4096;
// On real time, how soon a change of view is seen while the server's updates are awaited.
constexpr auto kViewPoll = 5ms;

// What the client's handlers (on gRPC's threads) hand to the render thread.
struct Mailbox {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<renderlog::Record> records;
  std::optional<korrender::MeanRgb8> image;  // the newest not yet shown
  std::optional<korrender::CoarsePreview> preview;  // the same, of a view with no image yet
  bool started = false;                // the job opened: its opening records are here
  bool ended = false;  // failed or finished
  std::string failure;
};

// One job on the server: the client and what it hands over.
struct Job {
  Mailbox box;
  std::optional<korrender::RemoteRender> remote;  // after the mailbox: it ends first, no handler after
};

koremu::LogRecord ToHost(renderlog::Record r) {
  for (std::string* text : {&r.text, &r.detail1, &r.detail2}) {
    if (text->size() > kMaxRecordText) text->resize(kMaxRecordText);
  }
  return koremu::ToLogRecord(r);
}

// First wait after a loss, the longest between tries, and how long a loss is tried again.
constexpr std::int64_t kFirstRetryMs = 250;
constexpr std::int64_t kLongestRetryMs = 4000;

// What a change of view did to the running job.
enum class Followed { NoChange, Restarted, NextJob };

// One render of a window on the server, through as many jobs as losses of the server and
// changes of view it cannot take in place need.
// On the virtual clock every wait is one the clock grants, so retries happen only while it runs.
class ServerRender {
 public:
  ServerRender(const koremu::RenderRequest& request, koremu::RenderSink& sink)
      : request_(request),
        sink_(sink),
        settings_(korrender::ClientSettings::FromEnvironment()),
        onClock_(!koremu::IsRealTime()),
        address_(renderlog::ServerName(koremu::MessageValue(request.settings.hostname), request.settings.port)),
        stall_(settings_.stallTimeoutMs),
        view_{request.scene, request.camera, request.render.width, request.render.height},
        reportedWidth_(view_.width),
        reportedHeight_(view_.height) {}

  void Run() {
    sink_.Log(koremu::ToLogRecord(renderlog::ConnectingRecord(address_)));
    job_ = Open();
    WaitUntil([&] { return job_->box.started; }, std::chrono::milliseconds(settings_.connectTimeoutMs) + stall_);
    int passesOfJob = 0;  // asked of the job under way (virtual clock)
    for (;;) {
      if (!Drain()) {
        const korrender::RemoteRender::Ending how = job_->remote->HowEnded();
        if (how == korrender::RemoteRender::Ending::Finished) {
          if (!AwaitNextView()) return;
          passesOfJob = 0;
          continue;
        }
        // A server that never started the job is not retried: the next activation asks again.
        if (how != korrender::RemoteRender::Ending::Lost || !everStarted_) {
          TellFailure();
          return;
        }
        if (!Recover()) return;
        passesOfJob = 0;
        continue;
      }
      if (onClock_ && passesOfJob >= request_.render.targetSamples) {
        // The server's closing records.
        WaitUntil([] { return false; }, stall_);
        Drain();
        if (job_->remote->HowEnded() != korrender::RemoteRender::Ending::Finished) {
          TellFailure();
          return;
        }
        if (!AwaitNextView()) return;
        passesOfJob = 0;
        continue;
      }
      if (onClock_) {
        if (!NextPass()) return;
        if (const Followed followed = FollowView(); followed != Followed::NoChange) {
          if (followed == Followed::NextJob) OpenNext();
          passesOfJob = 0;
          continue;
        }
        ReportSettledSize();
        ++passesOfJob;
        job_->remote->RequestPasses(passesOfJob, static_cast<std::uint64_t>(sink_.ElapsedMs()));
        job_->remote->WaitForPasses(passesOfJob, stall_);
      } else {
        WaitUntil([&] { return !job_->box.records.empty() || job_->box.image || job_->box.preview; }, kViewPoll);
        if (!NextPass()) return;
        if (FollowView() == Followed::NextJob) OpenNext();
        ReportSettledSize();
      }
    }
  }

 private:
  std::unique_ptr<Job> Open() {
    const koremu::RendererView& s = request_.settings;
    korrender::RemoteRenderOrder order;
    order.scene = *view_.scene;
    order.scene.camera = view_.camera;
    order.settings = request_.render;
    order.settings.width = view_.width;
    order.settings.height = view_.height;
    order.hardware = static_cast<int>(s.hardware);
    order.onRequest = onClock_;
    order.updateIntervalMs = 250;
    // The host only shows and saves the image, and saves it from these very bytes.
    order.meanRgb8 = true;
    // On real time the window shows a new view coarse first, as a local render does.
    order.previews = !onClock_;

    auto job = std::make_unique<Job>();
    Mailbox& box = job->box;
    korrender::RemoteRender::Handlers handlers;
    handlers.started = [&box](const korrender::JobConfiguration&) {
      std::lock_guard lock(box.mutex);
      box.started = true;
      box.changed.notify_all();
    };
    handlers.record = [&box](const renderlog::Record& r) {
      std::lock_guard lock(box.mutex);
      box.records.push_back(r);
      box.changed.notify_all();
    };
    handlers.meanImage = [&box](korrender::MeanRgb8&& image, std::int64_t) {
      std::lock_guard lock(box.mutex);
      box.preview.reset();  // the image supersedes it
      box.image = std::move(image);
      box.changed.notify_all();
    };
    handlers.preview = [&box](korrender::CoarsePreview&& preview) {
      std::lock_guard lock(box.mutex);
      box.preview = std::move(preview);
      box.changed.notify_all();
    };
    handlers.failed = [&box](const std::string& why) {
      std::lock_guard lock(box.mutex);
      box.failure = why;
      box.ended = true;
      box.changed.notify_all();
    };
    handlers.finished = [&box] {
      std::lock_guard lock(box.mutex);
      box.ended = true;
      box.changed.notify_all();
    };
    job->remote.emplace(s.hostname, static_cast<int>(s.port), settings_, std::move(order), handlers);
    return job;
  }

  // Waits for `ready`, the job's end or the time-out; on the wall clock a stop ends it sooner.
  void WaitUntil(const std::function<bool()>& ready, std::chrono::milliseconds timeout) {
    Mailbox& box = job_->box;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(box.mutex);
    while (!ready() && !box.ended) {
      const auto slice = std::min(deadline, std::chrono::steady_clock::now() + 50ms);
      box.changed.wait_until(lock, slice);
      if (std::chrono::steady_clock::now() >= deadline) return;
      if (!onClock_) {
        lock.unlock();
        const bool stop = sink_.StopRequested();
        lock.lock();
        if (stop) return;
      }
    }
  }

  // Hands what arrived to the host; false once the job is over (failed or done).
  bool Drain() {
    Mailbox& box = job_->box;
    std::deque<renderlog::Record> records;
    std::optional<korrender::MeanRgb8> image;
    std::optional<korrender::CoarsePreview> preview;
    bool over = false;
    {
      std::lock_guard lock(box.mutex);
      records.swap(box.records);
      image.swap(box.image);
      preview.swap(box.preview);
      over = box.ended;
      everStarted_ = everStarted_ || box.started;
    }
    for (renderlog::Record& r : records) sink_.Log(ToHost(std::move(r)));
    if (preview) sink_.PreviewRgb8(preview->width, preview->height, std::move(preview->rgb));
    if (image) {
      shown_ = *image;
      sink_.ImageRgb8(image->width, image->height, image->passes, std::move(image->rgb));
    }
    return !over;
  }

  void TellFailure() {
    std::string failure;
    {
      std::lock_guard lock(job_->box.mutex);
      failure = job_->box.failure;
    }
    if (!failure.empty()) sink_.Log(koremu::ToLogRecord(renderlog::ServerFailedRecord(address_, failure)));
  }

  // False (the stop told) once the render is to end.
  bool NextPass() {
    if (sink_.NextPass()) return true;
    if (job_) job_->remote->Cancel();
    sink_.Log(koremu::StoppedRecord(sink_.ElapsedMs()));
    return false;
  }

  // Waits `ms` on the render's clock; false once the render is to end.
  bool Pause(std::int64_t ms) {
    const std::int64_t until = sink_.ElapsedMs() + ms;
    while (sink_.ElapsedMs() < until) {
      if (!onClock_) std::this_thread::sleep_for(std::min<std::int64_t>(50, until - sink_.ElapsedMs()) * 1ms);
      if (!NextPass()) return false;
    }
    return true;
  }

  // After the loss of a started job: new jobs with a growing pause between them until one
  // starts or the retry time is over. True with the new job under way.
  bool Recover() {
    std::string reason;
    {
      std::lock_guard lock(job_->box.mutex);
      reason = job_->box.failure;
    }
    const int retrySeconds = (settings_.retryForMs + 999) / 1000;
    sink_.Log(koremu::ToLogRecord(renderlog::ServerLostRecord(address_, reason, retrySeconds)));
    const std::int64_t lostAt = sink_.ElapsedMs();
    std::int64_t pause = kFirstRetryMs;
    for (;;) {
      job_.reset();
      if (!Pause(pause)) return false;
      job_ = Open();
      WaitUntil([&] { return job_->box.started; }, std::chrono::milliseconds(settings_.connectTimeoutMs) + stall_);
      bool started = false;
      {
        std::lock_guard lock(job_->box.mutex);
        started = job_->box.started;
        // The new job's opening records restate the render the host already told of.
        if (started) job_->box.records.clear();
        if (!started && job_->box.ended) reason = job_->box.failure;
      }
      if (started) {
        sink_.Log(koremu::ToLogRecord(renderlog::ServerResumedRecord(address_, sink_.ElapsedMs() - lostAt)));
        // The window's last error goes with the loss it told of; its last image stays shown.
        if (shown_) sink_.ImageRgb8(shown_->width, shown_->height, shown_->passes, shown_->rgb);
        return true;
      }
      if (!onClock_ && sink_.StopRequested()) {
        job_->remote->Cancel();
        return false;
      }
      const korrender::RemoteRender::Ending how =
          job_->remote->Ended() ? job_->remote->HowEnded() : korrender::RemoteRender::Ending::Lost;
      const bool mayAnswer = how == korrender::RemoteRender::Ending::Lost || how == korrender::RemoteRender::Ending::Busy;
      if (!mayAnswer || sink_.ElapsedMs() - lostAt >= settings_.retryForMs) {
        job_->remote->Cancel();
        sink_.Log(koremu::ToLogRecord(renderlog::ServerFailedRecord(
            address_, "no job started again within " + std::to_string(retrySeconds) + " s (" + reason + ")")));
        return false;
      }
      pause = std::min(pause * 2, kLongestRetryMs);
    }
  }

  // Takes a change of view: nothing when there was none, a restart of this job on the scene
  // the server holds, or the next job for another scene or a job that can take no change.
  Followed FollowView() {
    koremu::Viewpoint next;
    if (!sink_.TakeView(next)) return Followed::NoChange;
    const bool sameScene = next.scene == view_.scene;
    view_ = next;
    {
      // An image of the view left behind is not shown any more.
      std::lock_guard lock(job_->box.mutex);
      job_->box.image.reset();
      job_->box.preview.reset();
    }
    if (sameScene && job_->remote->ChangeView(next.camera, next.width, next.height)) return Followed::Restarted;
    job_->remote->Cancel();
    return Followed::NextJob;
  }

  // The next job, of the window's view now; one that does not start is told of by the loop.
  void OpenNext() {
    job_.reset();
    job_ = Open();
    WaitUntil([&] { return job_->box.started; }, std::chrono::milliseconds(settings_.connectTimeoutMs) + stall_);
    std::lock_guard lock(job_->box.mutex);
    // Its opening records restate the render the host already told of.
    if (job_->box.started) job_->box.records.clear();
  }

  // A new size says so in one record once no other change followed it for a while.
  void ReportSettledSize() {
    if ((view_.width == reportedWidth_ && view_.height == reportedHeight_) || !sink_.ViewSettled()) return;
    sink_.Log(koremu::ToLogRecord(renderlog::ResolutionConfigRecord(view_.width, view_.height)));
    reportedWidth_ = view_.width;
    reportedHeight_ = view_.height;
  }

  // A job that rendered every pass waits, as a local render at its target does, for a change of
  // view, then opens the next job for it; false once the render is to end.
  bool AwaitNextView() {
    for (;;) {
      ReportSettledSize();
      const bool resized = view_.width != reportedWidth_ || view_.height != reportedHeight_;
      if (!sink_.AwaitChange(resized)) return false;
      koremu::Viewpoint next;
      if (sink_.TakeView(next)) {
        view_ = next;
        OpenNext();
        return true;
      }
    }
  }

  const koremu::RenderRequest& request_;
  koremu::RenderSink& sink_;
  const korrender::ClientSettings settings_;
  const bool onClock_;
  const std::string address_;
  const std::chrono::milliseconds stall_;
  std::unique_ptr<Job> job_;
  bool everStarted_ = false;
  std::optional<korrender::MeanRgb8> shown_;  // the last image handed over
  koremu::Viewpoint view_;              // what the job renders now
  int reportedWidth_, reportedHeight_;  // the size the window's log states
};

class ServerBackend final : public koremu::RenderBackend {
 public:
  void Render(const koremu::RenderRequest& request, koremu::RenderSink& sink) override {
    const koremu::RendererView& s = request.settings;
    if (!renderlog::IsServerAddress(s.hostname, s.port) || !request.scene) {
      sink.Log(koremu::ToLogRecord(renderlog::MissingServerRecord(koremu::MessageValue(s.hostname), s.port)));
      return;
    }
    ServerRender(request, sink).Run();
  }
};

}  // namespace

void InstallRemoteRendering() {
  koremu::SetRemoteBackendFactory([] { return std::make_unique<ServerBackend>(); });
}

}  // namespace korhost
