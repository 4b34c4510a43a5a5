// The remote backend the front ends install: sends the window's scene to the configured render
// server, shows its images and emits its records on the render thread. On the virtual clock it
// asks for exactly the passes granted and waits for them, so scripted sessions stay exact.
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

// What the client's thread hands to the render thread.
struct Mailbox {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<renderlog::Record> records;
  std::optional<korrender::MeanRgb8> image;  // the newest not yet shown
  bool started = false;                // the job opened: its opening records are here
  bool ended = false;  // failed or finished
  std::string failure;
};

koremu::LogRecord ToHost(renderlog::Record r) {
  for (std::string* text : {&r.text, &r.detail1, &r.detail2}) {
    if (text->size() > kMaxRecordText) text->resize(kMaxRecordText);
  }
  return koremu::ToLogRecord(r);
}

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

    const korrender::ClientSettings settings = korrender::ClientSettings::FromEnvironment();
    const bool onClock = !koremu::IsRealTime();
    korrender::RemoteRenderSpec spec;
    spec.scene = *request.scene;
    spec.settings = request.render;
    spec.hardware = static_cast<int>(s.hardware);
    spec.onRequest = onClock;
    spec.updateIntervalMs = 250;
    // The host only shows and saves the image, and saves it from these very bytes.
    spec.meanRgb8 = true;

    Mailbox box;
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
    korrender::RemoteRender remote(s.hostname, static_cast<int>(s.port), settings, std::move(spec), handlers);
    // `remote` goes before the mailbox: its thread is joined before anything it writes to is gone.

    // Hands what arrived to the host; false once the job is over (failed or done).
    auto drain = [&]() -> bool {
      std::deque<renderlog::Record> records;
      std::optional<korrender::MeanRgb8> image;
      std::string failure;
      bool over = false;
      {
        std::lock_guard lock(box.mutex);
        records.swap(box.records);
        image.swap(box.image);
        over = box.ended;
        if (over) failure = box.failure;
      }
      for (renderlog::Record& r : records) sink.Log(ToHost(std::move(r)));
      if (image) sink.ImageRgb8(image->width, image->height, image->passes, std::move(image->rgb));
      if (!failure.empty()) sink.Log(koremu::ToLogRecord(renderlog::ServerFailedRecord(address, failure)));
      return !over;
    };
    auto waitFor = [&](const std::function<bool()>& ready, std::chrono::milliseconds timeout) {
      std::unique_lock lock(box.mutex);
      box.changed.wait_for(lock, timeout, [&] { return ready() || box.ended; });
    };
    const auto stall = std::chrono::milliseconds(settings.stallTimeoutMs);

    if (onClock) {
      // The job's opening records, then one pass per pass the clock grants.
      waitFor([&] { return box.started; }, std::chrono::milliseconds(settings.connectTimeoutMs) + stall);
      if (!drain()) return;
      for (int passes = 1; passes <= request.render.targetSamples; ++passes) {
        if (!sink.NextPass()) {
          remote.Cancel();
          sink.Log(koremu::StoppedRecord(sink.ElapsedMs()));
          return;
        }
        remote.RequestPasses(passes, static_cast<std::uint64_t>(sink.ElapsedMs()));
        remote.WaitForPasses(passes, stall);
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
        remote.Cancel();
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
