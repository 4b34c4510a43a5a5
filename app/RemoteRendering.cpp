// The remote backend korhost installs: sends the window's scene to the configured render server,
// shows its images and emits its records on the render thread. On the virtual clock it asks for
// exactly the passes granted and waits for them, so scripted sessions stay exact.
#include "RemoteRendering.h"

#include "korrender/Client.h"
#include "koremu/Loop.h"
#include "koremu/RenderBackend.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace korhost {
namespace {

using Notification = KORVisRayTracingLogNotification;
using namespace std::chrono_literals;

// Longest text taken from a server's record; the rest is cut.
constexpr std::size_t kMaxRecordText = 4096;

// What the client's thread hands to the render thread.
struct Mailbox {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<korrender::RemoteRecord> records;
  std::optional<render::Image> image;  // the newest not yet shown
  bool configured = false;             // the server stated its configuration
  bool ended = false;  // failed or finished
  std::string failure;
};

koremu::LogRecord ToHost(const korrender::RemoteRecord& r) {
  auto cut = [](const std::string& s) { return s.size() > kMaxRecordText ? s.substr(0, kMaxRecordText) : s; };
  const int level = r.level >= Notification::LevelDebug && r.level <= Notification::LevelError
                        ? r.level
                        : Notification::LevelInfo;
  koremu::LogRecord record = koremu::MessageRecord(static_cast<Notification::LogLevel>(level), cut(r.text),
                                                   cut(r.detail1), cut(r.detail2));
  record.progress = r.progress;
  return record;
}

class ServerBackend final : public koremu::RenderBackend {
 public:
  void Render(const koremu::RenderRequest& request, koremu::RenderSink& sink) override {
    const koremu::RendererView& s = request.settings;
    if (s.hostname.empty() || s.port < 1 || s.port > 65535 || !request.scene) {
      sink.Log(koremu::MessageRecord(
          Notification::LevelError, "Distributed rendering needs a render server: a host name and a port from 1 to 65535",
          "host: " + (s.hostname.empty() ? std::string("(none)") : koremu::MessageValue(s.hostname)), "port: " + std::to_string(s.port)));
      return;
    }
    const std::string address = koremu::MessageValue(s.hostname) + ":" + std::to_string(s.port);
    sink.Log(koremu::MessageRecord(Notification::LevelInfo, "Connecting to render server " + address));

    const korrender::ClientSettings settings = korrender::ClientSettings::FromEnvironment();
    const bool onClock = !koremu::IsRealTime();
    korrender::RemoteJobSpec jobSpec;
    jobSpec.scene = *request.scene;
    jobSpec.settings = request.render;
    jobSpec.hardware = static_cast<int>(s.hardware);
    jobSpec.onRequest = onClock;
    jobSpec.updateIntervalMs = 250;

    Mailbox box;
    korrender::RemoteJob::Handlers handlers;
    handlers.record = [&box](const korrender::RemoteRecord& r) {
      std::lock_guard lock(box.mutex);
      box.records.push_back(r);
      if (r.level == Notification::LevelConfig && r.text == "Config:" && r.detail1 == "quality:") box.configured = true;
      box.changed.notify_all();
    };
    handlers.image = [&box](render::Image&& image, std::int64_t) {
      std::lock_guard lock(box.mutex);
      box.image = std::move(image);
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
    korrender::RemoteJob job(s.hostname, static_cast<int>(s.port), settings, std::move(jobSpec), handlers);
    // `job` goes before the mailbox: its thread is joined before anything it writes to is gone.

    // Hands what arrived to the host; false once the job is over (failed or done).
    auto drain = [&]() -> bool {
      std::deque<korrender::RemoteRecord> records;
      std::optional<render::Image> image;
      std::string failure;
      bool over = false;
      {
        std::lock_guard lock(box.mutex);
        records.swap(box.records);
        image.swap(box.image);
        over = box.ended;
        if (over) failure = box.failure;
      }
      for (const korrender::RemoteRecord& r : records) sink.Log(ToHost(r));
      if (image) sink.Image(*image);
      if (!failure.empty()) {
        // The text already names the server and the reason: details would print them twice.
        sink.Log(koremu::MessageRecord(Notification::LevelError, "Render server " + address + " failed: " + failure));
      }
      return !over;
    };
    auto waitFor = [&](const std::function<bool()>& ready, std::chrono::milliseconds timeout) {
      std::unique_lock lock(box.mutex);
      box.changed.wait_for(lock, timeout, [&] { return ready() || box.ended; });
    };
    const auto stall = std::chrono::milliseconds(settings.stallTimeoutMs);

    if (onClock) {
      // The server's configuration at the start, then one pass per pass the clock grants.
      waitFor([&] { return box.configured; }, std::chrono::milliseconds(settings.connectTimeoutMs) + stall);
      if (!drain()) return;
      for (int passes = 1; passes <= request.render.targetSamples; ++passes) {
        if (!sink.NextPass()) {
          job.Cancel();
          sink.Log(koremu::StoppedRecord(sink.ElapsedMs()));
          return;
        }
        job.RequestPasses(passes, static_cast<std::uint64_t>(sink.ElapsedMs()));
        job.WaitForPasses(passes, stall);
        if (!drain()) return;
      }
      // The server's closing records.
      waitFor([] { return false; }, stall);
      drain();
      return;
    }
    for (;;) {
      waitFor([&] { return !box.records.empty() || box.image.has_value(); }, 50ms);
      if (!drain()) return;
      if (!sink.NextPass()) {
        job.Cancel();
        sink.Log(koremu::StoppedRecord(sink.ElapsedMs()));
        return;
      }
    }
  }
};

}  // namespace

void InstallRemoteRendering() {
  koremu::SetRemoteBackendFactory([] { return std::make_unique<ServerBackend>(); });
}

}  // namespace korhost
