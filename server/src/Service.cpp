// Job handling of the render service: authorisation, validation, the job slots, and per job a
// render thread, a reader of the client's requests and the stream writer.
#include "Service.h"

#include "Validation.h"
#include "Wire.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <thread>

namespace korrender {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kSceneCacheSize = 4;
// How long a finished job waits for its client to close the stream before ending it itself.
constexpr auto kCloseGrace = std::chrono::seconds(5);
// Longest silence on a rendering job's stream (a long pass): then a heartbeat goes out.
constexpr auto kHeartbeat = std::chrono::seconds(2);
// How long a new call may take to send its job.
constexpr auto kOpenTimeout = std::chrono::seconds(10);

enum Level { kDebug = 0, kProgress = 3, kInfo = 4, kConfig = 5, kWarning = 6, kError = 7 };

wire::JobEvent Record(int level, std::string text, std::string d1 = {}, std::string d2 = {}, float progress = 0) {
  wire::JobEvent e;
  wire::LogRecord* r = e.mutable_log();
  r->set_level(level);
  r->set_text(std::move(text));
  r->set_detail1(std::move(d1));
  r->set_detail2(std::move(d2));
  r->set_progress(progress);
  return e;
}

// "HH:MM:SS.t", as the host's records give durations.
std::string Duration(double seconds) {
  const long long tenths = static_cast<long long>(std::max(0.0, seconds) * 10.0);
  char text[40];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%lld", tenths / 36000, tenths / 600 % 60, tenths / 10 % 60,
                tenths % 10);
  return text;
}

// Progress record after `passes` of `target` passes in `elapsed` seconds: time per pass,
// elapsed time, time still needed.
wire::JobEvent ProgressRecord(int passes, int target, double elapsed) {
  const double msPerSample = passes > 0 ? elapsed * 1000.0 / passes : 0.0;
  char text[48];
  std::snprintf(text, sizeof text, "%.1f ms", msPerSample);
  const int left = target > passes ? target - passes : 0;
  return Record(kProgress, text, Duration(elapsed), Duration(msPerSample * left / 1000.0),
                static_cast<float>(passes) / static_cast<float>(target));
}

// Events from the render thread to the stream writer; a timed image update still waiting is
// replaced by a newer one, records are never dropped.
class Outbox {
 public:
  void Push(wire::JobEvent event, bool coalesceImage = false) {
    std::lock_guard lock(mutex_);
    if (coalesceImage) {
      for (wire::JobEvent& waiting : events_) {
        if (waiting.has_image()) {
          waiting = std::move(event);
          return;
        }
      }
    }
    events_.push_back(std::move(event));
    wake_.notify_all();
  }
  void Close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    wake_.notify_all();
  }
  // False once closed and empty; `idle` true when nothing came within the wait.
  bool Pop(wire::JobEvent& event, bool& idle) {
    std::unique_lock lock(mutex_);
    idle = !wake_.wait_for(lock, std::chrono::milliseconds(100), [&] { return closed_ || !events_.empty(); });
    if (idle) return true;
    if (events_.empty()) return false;
    event = std::move(events_.front());
    events_.pop_front();
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<wire::JobEvent> events_;
  bool closed_ = false;
};

// What the client asked for since the job opened.
struct Requests {
  std::mutex mutex;
  std::condition_variable wake;
  bool cancelled = false;
  std::uint32_t passes = 0;
  std::uint64_t clockMs = 0;
  std::uint64_t sequence = 0;  // PassRequests received
  std::function<void()> abort;  // ends a pass in progress; set before any thread may cancel

  void Cancel() {
    {
      std::lock_guard lock(mutex);
      if (cancelled) return;
      cancelled = true;
      wake.notify_all();
    }
    if (abort) abort();
  }
  bool Cancelled() {
    std::lock_guard lock(mutex);
    return cancelled;
  }
};

// Where a job's time went, in seconds.
struct JobTimes {
  double render = 0.0;   // rendering passes (with the commands to the ranks)
  double collect = 0.0;  // gathering the ranks' shares and packing updates
  std::atomic<double> stream{0.0};  // writing image updates to the client (the writer's thread)
};

double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Renders the job's passes and feeds the outbox until the target, a cancel or the client's end.
void RenderJob(ClusterJob& job, const wire::OpenJob& open, Requests& requests, Outbox& outbox,
               const Limits& limits, JobTimes& times) {
  const int target = static_cast<int>(open.target_samples());
  const bool onRequest = open.update_mode() == wire::ON_REQUEST;
  const auto interval = std::chrono::milliseconds(
      std::max<std::uint32_t>(open.update_interval_ms(), static_cast<std::uint32_t>(limits.minUpdateIntervalMs)));
  const Clock::time_point start = Clock::now();
  Clock::time_point lastUpdate = start;
  std::uint64_t lastClockMs = 0;
  std::uint64_t answered = 0;
  render::Image image;

  auto sendUpdate = [&](double elapsed) {
    const Clock::time_point begin = Clock::now();
    job.Collect(image);
    outbox.Push(ProgressRecord(image.passes, target, elapsed));
    wire::JobEvent e;
    ToWire(image, *e.mutable_image());
    times.collect += Since(begin);
    outbox.Push(std::move(e), !onRequest);
  };

  for (;;) {
    int goal = target;
    std::uint64_t sequence = 0, clockMs = 0;
    {
      std::unique_lock lock(requests.mutex);
      if (requests.cancelled) break;
      if (onRequest) {
        goal = std::min<int>(target, static_cast<int>(std::min<std::uint32_t>(requests.passes, 1u << 30)));
        sequence = requests.sequence;
        clockMs = requests.clockMs;
        if (job.Passes() >= goal && answered == sequence) {
          if (job.Passes() >= target) break;
          requests.wake.wait(lock, [&] { return requests.cancelled || requests.sequence != answered; });
          continue;
        }
      }
    }
    if (job.Passes() < goal) {
      const Clock::time_point begin = Clock::now();
      job.RenderPass();
      const Clock::time_point now = Clock::now();
      times.render += std::chrono::duration<double>(now - begin).count();
      if (!onRequest && (now - lastUpdate >= interval || job.Passes() == target)) {
        sendUpdate(std::chrono::duration<double>(now - start).count());
        lastUpdate = now;
      }
      if (!onRequest && job.Passes() >= target) break;
      continue;
    }
    // Every pass asked for is there: answer the request with the image.
    sendUpdate(static_cast<double>(clockMs) / 1000.0);
    lastClockMs = clockMs;
    answered = sequence;
  }
  if (job.Passes() >= target) {
    const double seconds = onRequest ? static_cast<double>(lastClockMs) / 1000.0 : Since(start);
    outbox.Push(Record(kInfo, "Target quality reached", std::to_string(target) + " samples", "in " + Duration(seconds)));
  }
  outbox.Close();
}

grpc::Status Refuse(grpc::ServerReaderWriter<wire::JobEvent, wire::JobRequest>* stream, grpc::StatusCode code,
                    const std::string& why) {
  stream->Write(Record(kError, "Job refused", why));
  return grpc::Status(code, why);
}

}  // namespace

RenderService::RenderService(const Options& options, Cluster& cluster, std::string token)
    : options_(options), cluster_(cluster), token_(std::move(token)) {}

bool RenderService::Authorized(const grpc::ServerContext& context) const {
  if (token_.empty()) return true;
  const auto& metadata = context.client_metadata();
  const auto found = metadata.find(kTokenMetadataKey);
  if (found == metadata.end()) return false;
  return ConstantTimeEquals(std::string_view(found->second.data(), found->second.size()), token_);
}

bool RenderService::TakeSlot() {
  int active = active_.load();
  do {
    if (active >= options_.maxJobs) return false;
  } while (!active_.compare_exchange_weak(active, active + 1));
  return true;
}

void RenderService::ReleaseSlot() { --active_; }

std::shared_ptr<const render::Scene> RenderService::FindScene(const std::string& digest) {
  std::lock_guard lock(scenesMutex_);
  for (auto it = scenes_.begin(); it != scenes_.end(); ++it) {
    if (it->first == digest) {
      scenes_.splice(scenes_.begin(), scenes_, it);
      return scenes_.front().second;
    }
  }
  return nullptr;
}

void RenderService::KeepScene(const std::string& digest, std::shared_ptr<const render::Scene> scene) {
  std::lock_guard lock(scenesMutex_);
  for (auto it = scenes_.begin(); it != scenes_.end(); ++it) {
    if (it->first == digest) {
      scenes_.erase(it);
      break;
    }
  }
  scenes_.emplace_front(digest, std::move(scene));
  if (scenes_.size() > kSceneCacheSize) scenes_.pop_back();
}

grpc::Status RenderService::Status(grpc::ServerContext* context, const wire::StatusRequest*,
                                   wire::StatusReply* reply) {
  if (!Authorized(*context)) return grpc::Status(grpc::StatusCode::UNAUTHENTICATED, "missing or wrong token");
  reply->set_active_jobs(static_cast<std::uint32_t>(active_.load()));
  reply->set_max_jobs(static_cast<std::uint32_t>(options_.maxJobs));
  reply->set_ranks(static_cast<std::uint32_t>(cluster_.Ranks()));
  reply->set_threads_per_rank(static_cast<std::uint32_t>(cluster_.ThreadsPerRank()));
  reply->set_jobs_served(served_.load());
  return grpc::Status::OK;
}

grpc::Status RenderService::Render(grpc::ServerContext* context,
                                   grpc::ServerReaderWriter<wire::JobEvent, wire::JobRequest>* stream) {
  using grpc::StatusCode;
  if (!Authorized(*context)) return Refuse(stream, StatusCode::UNAUTHENTICATED, "missing or wrong token");
  wire::JobRequest first;
  bool read = false;
  {
    // A call that opens no job within the time-out is ended: it holds one of the server's threads.
    std::mutex mutex;
    std::condition_variable opened;
    bool done = false;
    std::thread guard([&] {
      std::unique_lock lock(mutex);
      if (!opened.wait_for(lock, kOpenTimeout, [&] { return done; })) context->TryCancel();
    });
    read = stream->Read(&first);
    {
      std::lock_guard lock(mutex);
      done = true;
    }
    opened.notify_all();
    guard.join();
  }
  if (!read) return grpc::Status(StatusCode::CANCELLED, "the client left before opening a job");
  if (!first.has_open()) return Refuse(stream, StatusCode::INVALID_ARGUMENT, "a job stream starts with an open request");
  wire::OpenJob& open = *first.mutable_open();

  if (std::string why = ValidateJobSettings(open, options_.limits); !why.empty()) {
    return Refuse(stream, StatusCode::INVALID_ARGUMENT, why);
  }
  std::shared_ptr<const render::Scene> scene;
  std::string digest;
  if (open.has_scene()) {
    if (std::string why = ValidateWireScene(open.scene(), options_.limits); !why.empty()) {
      return Refuse(stream, StatusCode::INVALID_ARGUMENT, why);
    }
    auto converted = std::make_shared<render::Scene>();
    FromWire(open.scene(), *converted);
    if (std::string why = render::ValidateScene(*converted); !why.empty()) {
      return Refuse(stream, StatusCode::INVALID_ARGUMENT, why);
    }
    digest = SceneDigest(open.scene());
    open.clear_scene();
    scene = std::move(converted);
  } else if (open.scene_source_case() == wire::OpenJob::kSceneDigest) {
    digest = open.scene_digest();
    scene = FindScene(digest);
    if (!scene) return grpc::Status(StatusCode::NOT_FOUND, "the server does not hold that scene");
  } else {
    return Refuse(stream, StatusCode::INVALID_ARGUMENT, "the job has no scene");
  }

  if (!TakeSlot()) {
    return Refuse(stream, StatusCode::RESOURCE_EXHAUSTED,
                  "the server is busy (" + std::to_string(options_.maxJobs) + " jobs at once)");
  }
  struct Slot {
    RenderService* service;
    ~Slot() { service->ReleaseSlot(); }
  } slot{this};
  const std::uint64_t id = ++served_;
  std::fprintf(stderr, "korrender: job %llu from %s: %ux%u, %u samples; %d active\n",
               static_cast<unsigned long long>(id), context->peer().c_str(), open.width(), open.height(),
               open.target_samples(), active_.load());

  render::Scene withCamera = *scene;
  withCamera.camera = FromWire(open.camera());
  render::RenderSettings settings;
  settings.width = static_cast<int>(open.width());
  settings.height = static_cast<int>(open.height());
  settings.targetSamples = static_cast<int>(open.target_samples());
  std::string error;
  std::unique_ptr<ClusterJob> job = cluster_.Open(withCamera, settings, error);
  if (!job) return Refuse(stream, StatusCode::INTERNAL, "the scene cannot be prepared: " + error);
  KeepScene(digest, scene);

  wire::JobEvent held;
  held.set_scene_digest(digest);
  stream->Write(held);
  stream->Write(Record(kProgress, "Initialization", Duration(0), "--", 0.0f));
  stream->Write(Record(kConfig, "Config:", "renderer:", DescribeCluster(cluster_)));
  stream->Write(Record(kConfig, "Config:", "resolution:", std::to_string(open.width()) + "x" + std::to_string(open.height())));
  stream->Write(Record(kConfig, "Config:", "quality:", std::to_string(open.target_samples()) + " samples"));
  if (open.hardware() == wire::GPU) {
    stream->Write(Record(kWarning, "GPU rendering asked, but the server has no GPU device: rendering on the CPU"));
  }

  Requests requests;
  requests.abort = [&job] { job->Abort(); };
  Outbox outbox;
  std::atomic<bool> readerDone{false};
  std::thread reader([&] {
    wire::JobRequest request;
    while (stream->Read(&request)) {
      if (request.has_cancel()) break;
      if (request.has_passes()) {
        std::lock_guard lock(requests.mutex);
        requests.passes = request.passes().passes();
        requests.clockMs = request.passes().clock_ms();
        ++requests.sequence;
        requests.wake.notify_all();
      }
    }
    // A cancel, the client closing its side or leaving all end the job.
    requests.Cancel();
    readerDone = true;
  });
  JobTimes times;
  std::thread renderer([&] { RenderJob(*job, open, requests, outbox, options_.limits, times); });

  bool writable = true;
  wire::JobEvent event;
  bool idle = false;
  Clock::time_point lastWrite = Clock::now();
  while (outbox.Pop(event, idle)) {
    if (context->IsCancelled()) requests.Cancel();
    if (!writable) continue;
    if (idle) {
      if (Clock::now() - lastWrite < kHeartbeat) continue;
      event.Clear();
      event.mutable_heartbeat();
    }
    lastWrite = Clock::now();
    const Clock::time_point begin = Clock::now();
    if (event.has_image()) {
      event.mutable_image()->set_sent_unix_us(std::chrono::duration_cast<std::chrono::microseconds>(
                                                  std::chrono::system_clock::now().time_since_epoch())
                                                  .count());
    }
    if (!stream->Write(event)) {
      writable = false;
      requests.Cancel();
    }
    if (event.has_image()) times.stream = times.stream + Since(begin);
  }
  renderer.join();
  const double commands = job->CommunicationSeconds();
  if (writable && times.render > commands && job->Passes() >= static_cast<int>(open.target_samples())) {
    // Where the time went besides rendering, as shares of the render time (waiting for the
    // other ranks to finish their passes counts as rendering).
    const double waiting = job->WaitSeconds();
    const double rendering = times.render - commands + waiting;
    char gather[48], streamed[48];
    std::snprintf(gather, sizeof gather, "gather %.2f%%", 100.0 * (times.collect - waiting + commands) / rendering);
    std::snprintf(streamed, sizeof streamed, "stream %.2f%%", 100.0 * times.stream / rendering);
    stream->Write(Record(kDebug, "Communication", gather, streamed));
  }
  // The job is over; give the client a moment to close its side, then end the call ourselves.
  const Clock::time_point deadline = Clock::now() + kCloseGrace;
  while (!readerDone && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (!readerDone) context->TryCancel();
  reader.join();
  const bool cancelled = job->Passes() < static_cast<int>(open.target_samples());
  job.reset();
  std::fprintf(stderr, "korrender: job %llu %s; %d active\n", static_cast<unsigned long long>(id),
               cancelled ? "cancelled" : "finished", active_.load() - 1);
  return grpc::Status::OK;
}

}  // namespace korrender
