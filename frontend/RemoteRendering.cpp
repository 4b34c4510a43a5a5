// The remote backend the front ends install: sends the window's scene to the configured render
// server, shows its images and emits its records on the render thread. On the virtual clock it
// asks for exactly the passes granted and waits for them, so scripted sessions stay exact. A
// change of camera or size goes to the running job, which renders again from pass 0 on the
// scene it holds; after the job's target, or for another scene, a change opens the next job.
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

namespace korhost {
namespace {

using namespace std::chrono_literals;

// Longest text taken from a server's record; the rest is cut.
constexpr std::size_t kMaxRecordText = 4096;
// On real time, how soon a change of view is seen while the server's updates are awaited.
constexpr auto kViewPoll = 5ms;

// What the client's thread hands to the render thread.
struct Mailbox {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<renderlog::Record> records;
  std::optional<korrender::MeanRgb8> image;  // the newest not yet shown
  bool started = false;                // the job opened: its opening records are here
  bool ended = false;  // failed or finished
  bool finished = false;
  std::string failure;
};

koremu::LogRecord ToHost(renderlog::Record r) {
  for (std::string* text : {&r.text, &r.detail1, &r.detail2}) {
    if (text->size() > kMaxRecordText) text->resize(kMaxRecordText);
  }
  return koremu::ToLogRecord(r);
}

// How a job ended for the window.
enum class JobEnd {
  Over,     // stopped, failed, or done with no change of view to follow
  NextJob,  // a change of view the job could not take: the next job renders it
};

// What a change of view did to the running job.
enum class Followed { NoChange, Restarted, NextJob };

// One job on the server for one window, from its opening until it ends.
class ServerJob {
 public:
  ServerJob(const koremu::RenderRequest& request, koremu::RenderSink& sink, std::string address,
            koremu::Viewpoint& view, bool followUp)
      : request_(request), sink_(sink), address_(std::move(address)), view_(view),
        settings_(korrender::ClientSettings::FromEnvironment()),
        reportedWidth_(view.width), reportedHeight_(view.height), followUp_(followUp) {}

  JobEnd Run() {
    const koremu::RendererView& s = request_.settings;
    const bool onClock = !koremu::IsRealTime();
    korrender::RemoteRenderSpec spec;
    spec.scene = *view_.scene;
    spec.scene.camera = view_.camera;
    spec.settings = request_.render;
    spec.settings.width = view_.width;
    spec.settings.height = view_.height;
    spec.hardware = static_cast<int>(s.hardware);
    spec.onRequest = onClock;
    spec.updateIntervalMs = 250;
    // The host only shows and saves the image, and saves it from these very bytes.
    spec.meanRgb8 = true;
    korrender::RemoteRender remote(s.hostname, static_cast<int>(s.port), settings_, std::move(spec), Handlers());
    // `remote` goes before the mailbox's users: its thread is joined before this job is gone.
    const auto stall = std::chrono::milliseconds(settings_.stallTimeoutMs);
    if (onClock) {
      // The job's opening records, then one pass per pass the clock grants.
      WaitFor([&] { return box_.started; }, std::chrono::milliseconds(settings_.connectTimeoutMs) + stall);
      if (!Drain()) return JobEnd::Over;
      for (int passes = 0; passes < request_.render.targetSamples;) {
        if (!sink_.NextPass()) return Stop(remote);
        if (const Followed followed = FollowView(remote); followed != Followed::NoChange) {
          if (followed == Followed::NextJob) return JobEnd::NextJob;
          passes = 0;
          continue;
        }
        ReportSettledSize();
        ++passes;
        remote.RequestPasses(passes, static_cast<std::uint64_t>(sink_.ElapsedMs()));
        remote.WaitForPasses(passes, stall);
        if (!Drain()) return AfterEnd();
      }
      // The server's closing records.
      WaitFor([] { return false; }, stall);
      Drain();
      return AfterEnd();
    }
    for (;;) {
      WaitFor([&] { return !box_.records.empty() || box_.image.has_value(); }, kViewPoll);
      if (!Drain()) return AfterEnd();
      if (!sink_.NextPass()) return Stop(remote);
      if (FollowView(remote) == Followed::NextJob) return JobEnd::NextJob;
      ReportSettledSize();
    }
  }

 private:
  korrender::RemoteRender::Handlers Handlers() {
    korrender::RemoteRender::Handlers handlers;
    handlers.started = [this](const korrender::JobConfiguration&) {
      std::lock_guard lock(box_.mutex);
      box_.started = true;
      box_.changed.notify_all();
    };
    handlers.record = [this](const renderlog::Record& r) {
      std::lock_guard lock(box_.mutex);
      // A job that follows another says again only what changed: the window's log has the rest.
      if (followUp_ && !box_.started) return;
      box_.records.push_back(r);
      box_.changed.notify_all();
    };
    handlers.meanImage = [this](korrender::MeanRgb8&& image, std::int64_t) {
      std::lock_guard lock(box_.mutex);
      box_.image = std::move(image);
      box_.changed.notify_all();
    };
    handlers.failed = [this](const std::string& why) {
      std::lock_guard lock(box_.mutex);
      box_.failure = why;
      box_.ended = true;
      box_.changed.notify_all();
    };
    handlers.finished = [this] {
      std::lock_guard lock(box_.mutex);
      box_.ended = true;
      box_.finished = true;
      box_.changed.notify_all();
    };
    return handlers;
  }

  // Hands what arrived to the host; false once the job is over (failed or done).
  bool Drain() {
    std::deque<renderlog::Record> records;
    std::optional<korrender::MeanRgb8> image;
    std::string failure;
    bool over = false;
    {
      std::lock_guard lock(box_.mutex);
      records.swap(box_.records);
      image.swap(box_.image);
      over = box_.ended;
      if (over) failure = box_.failure;
    }
    for (renderlog::Record& r : records) sink_.Log(ToHost(std::move(r)));
    if (image) sink_.ImageRgb8(image->width, image->height, image->passes, std::move(image->rgb));
    if (!failure.empty()) sink_.Log(koremu::ToLogRecord(renderlog::ServerFailedRecord(address_, failure)));
    return !over;
  }

  void WaitFor(const std::function<bool()>& ready, std::chrono::milliseconds timeout) {
    std::unique_lock lock(box_.mutex);
    box_.changed.wait_for(lock, timeout, [&] { return ready() || box_.ended; });
  }

  JobEnd Stop(korrender::RemoteRender& remote) {
    remote.Cancel();
    sink_.Log(koremu::StoppedRecord(sink_.ElapsedMs()));
    return JobEnd::Over;
  }

  // Takes a change of view: nothing when there was none, a restart of this job on the scene
  // the server holds, or the next job for another scene or a job that can take no change.
  Followed FollowView(korrender::RemoteRender& remote) {
    koremu::Viewpoint next;
    if (!sink_.TakeView(next)) return Followed::NoChange;
    const bool sameScene = next.scene == view_.scene;
    view_ = next;
    {
      // An image of the view left behind is not shown any more.
      std::lock_guard lock(box_.mutex);
      box_.image.reset();
    }
    if (sameScene && remote.ChangeView(next.camera, next.width, next.height)) return Followed::Restarted;
    remote.Cancel();
    return Followed::NextJob;
  }

  // A new size says so in one record once no other change followed it for a while.
  void ReportSettledSize() {
    if ((view_.width == reportedWidth_ && view_.height == reportedHeight_) || !sink_.ViewSettled()) return;
    sink_.Log(koremu::ToLogRecord(renderlog::ResolutionConfigRecord(view_.width, view_.height)));
    reportedWidth_ = view_.width;
    reportedHeight_ = view_.height;
  }

  // A job that rendered every pass waits, as a local render at its target does, for the change
  // of view the next job renders.
  JobEnd AfterEnd() {
    {
      std::lock_guard lock(box_.mutex);
      if (!box_.finished) return JobEnd::Over;
    }
    for (;;) {
      ReportSettledSize();
      const bool resized = view_.width != reportedWidth_ || view_.height != reportedHeight_;
      if (!sink_.AwaitChange(resized)) return JobEnd::Over;
      koremu::Viewpoint next;
      if (sink_.TakeView(next)) {
        view_ = next;
        return JobEnd::NextJob;
      }
    }
  }

  const koremu::RenderRequest& request_;
  koremu::RenderSink& sink_;
  const std::string address_;
  koremu::Viewpoint& view_;
  const korrender::ClientSettings settings_;
  int reportedWidth_, reportedHeight_;  // the size the window's log states
  const bool followUp_;
  Mailbox box_;
};

class ServerBackend final : public koremu::RenderBackend {
 public:
  void Render(const koremu::RenderRequest& request, koremu::RenderSink& sink) override {
    const koremu::RendererView& s = request.settings;
    if (!renderlog::IsServerAddress(s.hostname, s.port) || !request.scene) {
      sink.Log(koremu::ToLogRecord(renderlog::MissingServerRecord(koremu::MessageValue(s.hostname), s.port)));
      return;
    }
    const std::string address = renderlog::ServerName(koremu::MessageValue(s.hostname), s.port);
    sink.Log(koremu::ToLogRecord(renderlog::ConnectingRecord(address)));
    koremu::Viewpoint view{request.scene, request.camera, request.render.width, request.render.height};
    for (bool followUp = false; ServerJob(request, sink, address, view, followUp).Run() == JobEnd::NextJob;) {
      followUp = true;
    }
  }
};

}  // namespace

void InstallRemoteRendering() {
  koremu::SetRemoteBackendFactory([] { return std::make_unique<ServerBackend>(); });
}

}  // namespace korhost
