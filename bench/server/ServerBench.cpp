// Render server figures as ratios measured in one run: MPI ranks against the local renderer
// on the same cores, the share of communication in the render time, and the time from an
// update leaving the server to its picture in the host.
#include "ServerProcess.h"
#include "korrender/Client.h"
#include "render/Renderer.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "korrender_bench: %s\n", why.c_str());
  std::exit(1);
}

render::RenderSettings Settings(int width, int height, int samples) {
  render::RenderSettings s;
  s.width = width;
  s.height = height;
  s.targetSamples = samples;
  return s;
}

// Samples per second of the local renderer with `threads` threads over `passes` passes.
double LocalRate(const render::RenderSettings& settings, int threads, int passes) {
  render::RenderSettings s = settings;
  s.threads = threads;
  std::string error;
  auto engine = render::Engine::Create(render::BuiltInScene(), s, error);
  if (!engine) Fail(error);
  render::Image image = engine->NewImage();
  engine->RenderPass(image);  // warm-up
  const auto start = Clock::now();
  for (int p = 0; p < passes; ++p) engine->RenderPass(image);
  return static_cast<double>(passes) * s.width * s.height / Seconds(Clock::now() - start);
}

struct Job {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> debug;
  std::vector<double> latencyMs;
  render::Image shown;
  std::string failure;
  bool finished = false;

  korrender::RemoteRender::Handlers Handlers() {
    korrender::RemoteRender::Handlers h;
    h.record = [this](const renderlog::Record& r) {
      std::lock_guard lock(mutex);
      if (r.level == renderlog::Level::Debug) debug.push_back(r.detail1 + ", " + r.detail2);
    };
    h.image = [this](render::Image&& image, std::int64_t sent) {
      // What the host does with an update to show it: the window's render takes a copy of the
      // image (its picture is made from that when it is drawn or saved).
      std::lock_guard lock(mutex);
      shown = image;
      const std::int64_t now = std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count();
      latencyMs.push_back(static_cast<double>(now - sent) / 1000.0);
    };
    h.failed = [this](const std::string& why) {
      std::lock_guard lock(mutex);
      failure = why;
      changed.notify_all();
    };
    h.finished = [this] {
      std::lock_guard lock(mutex);
      finished = true;
      changed.notify_all();
    };
    return h;
  }
};

korrender::RemoteRenderOrder JobSpecOf(const render::RenderSettings& settings, bool onRequest, int intervalMs) {
  korrender::RemoteRenderOrder jobSpec;
  jobSpec.scene = render::BuiltInScene();
  jobSpec.settings = settings;
  jobSpec.onRequest = onRequest;
  jobSpec.updateIntervalMs = intervalMs;
  return jobSpec;
}

korrender::ServerProcess Start(int ranks, int threads) {
  std::vector<std::string> args = {"--threads", std::to_string(threads)};
  return korrender::ServerProcess(KORRENDER_PATH, args, ranks);
}

// Samples per second of a server: `passes` passes asked for at once, timed to their image.
double ServerRate(korrender::RemoteRender& remote, int& done, const render::RenderSettings& settings, int passes) {
  const auto start = Clock::now();
  done += passes;
  remote.RequestPasses(done, 0);
  if (!remote.WaitForPasses(done, 600s)) Fail("passes not rendered");
  return static_cast<double>(passes) * settings.width * settings.height / Seconds(Clock::now() - start);
}

// Local and server rounds in turn, so that a change in the machine's load touches both; the
// median of the rounds' ratios.
void Throughput() {
  const int cores = render::CoreCount();
  const auto settings = Settings(640, 360, 1 << 20);
  constexpr int kRounds = 5, kPasses = 24;
  std::printf("throughput (640x360, built-in scene, %d cores, median of %d rounds)\n", cores, kRounds);
  for (int ranks : {2, 3}) {
    const int threads = std::max(1, cores / ranks);
    korrender::ServerProcess server = Start(ranks, threads);
    if (server.Port() == 0) Fail("server did not start: " + server.Output());
    Job job;
    korrender::RemoteRender remote("127.0.0.1", server.Port(), {}, JobSpecOf(settings, true, 0), job.Handlers());
    int done = 0;
    ServerRate(remote, done, settings, 1);  // warm-up
    std::vector<double> ratios, local, served;
    for (int round = 0; round < kRounds; ++round) {
      local.push_back(LocalRate(settings, ranks * threads, kPasses));
      served.push_back(ServerRate(remote, done, settings, kPasses));
      ratios.push_back(served.back() / local.back());
    }
    std::sort(ratios.begin(), ratios.end());
    std::sort(local.begin(), local.end());
    std::sort(served.begin(), served.end());
    std::printf("  %d ranks x %d threads: %.3g samples/s, local %d threads: %.3g samples/s, ratio %.3f (aim >= 0.85)\n",
                ranks, threads, served[kRounds / 2], ranks * threads, local[kRounds / 2], ratios[kRounds / 2]);
  }
}

// A timed job at 1280x720 with two updates a second to its end: the server's own account of
// gathering and streaming, and the latency of each update.
void UpdatesAt720p(bool lightLoad) {
  const int cores = render::CoreCount();
  const auto probe = Settings(1280, 720, 1);
  for (int ranks : {0, 2}) {
    // Light load: one render thread a rank, so that the transport has the cores to itself.
    const int threads = lightLoad ? 1 : ranks ? std::max(1, cores / ranks) : cores;
    // About five seconds of rendering.
    const double rate = LocalRate(probe, ranks ? ranks * threads : threads, 3);
    const int samples = std::max(4, static_cast<int>(5.0 * rate / (1280.0 * 720.0)));
    korrender::ServerProcess server = Start(ranks, threads);
    if (server.Port() == 0) Fail("server did not start: " + server.Output());
    Job job;
    {
      korrender::RemoteRender remote("127.0.0.1", server.Port(), {}, JobSpecOf(Settings(1280, 720, samples), false, 500),
                                  job.Handlers());
      std::unique_lock lock(job.mutex);
      job.changed.wait_for(lock, 120s, [&] { return job.finished || !job.failure.empty(); });
      if (!job.finished) Fail("timed job did not finish: " + job.failure);
    }
    std::vector<double> l = job.latencyMs;
    std::sort(l.begin(), l.end());
    const std::string where = ranks ? std::to_string(ranks) + " ranks" : std::string("one process");
    std::printf("1280x720, updates every 500 ms, %s x %d threads, %d samples:\n", where.c_str(), threads, samples);
    std::printf("  communication: %s of the render time (aim < 5%%)\n",
                job.debug.empty() ? "(not reported)" : job.debug.back().c_str());
    if (!l.empty()) {
      std::printf("  update left server -> picture in host: median %.1f ms, max %.1f ms over %zu updates (aim < 50 ms)\n",
                  l[l.size() / 2], l.back(), l.size());
    }
  }
}

// The threads of this process now.
int ThreadCount() {
  int n = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// What open jobs cost the client in threads: the process's threads with N on-request jobs open
// at once (each with one pass in) against those before the first job.
void ClientThreads() {
  korrender::ServerProcess server(KORRENDER_PATH, {"--threads", "1", "--max-jobs", "64"});
  if (server.Port() == 0) Fail("server did not start: " + server.Output());
  const int before = ThreadCount();
  std::printf("client threads (on-request jobs open at once, one pass in each; %d threads before the first)\n",
              before);
  for (int jobs : {1, 8, 32}) {
    std::vector<std::unique_ptr<Job>> collected;
    std::vector<std::unique_ptr<korrender::RemoteRender>> open;
    for (int i = 0; i < jobs; ++i) {
      collected.push_back(std::make_unique<Job>());
      open.push_back(std::make_unique<korrender::RemoteRender>("127.0.0.1", server.Port(), korrender::ClientSettings{},
                                                               JobSpecOf(Settings(32, 32, 1000), true, 0),
                                                               collected.back()->Handlers()));
      open.back()->RequestPasses(1, 0);
    }
    for (auto& remote : open) {
      if (!remote->WaitForPasses(1, 60s)) Fail("a job did not render its pass");
    }
    const int added = ThreadCount() - before;
    std::printf("  %2d jobs: %d threads more than before (%.2f a job)\n", jobs, added,
                static_cast<double>(added) / jobs);
  }
}

}  // namespace

// No argument: every figure; "throughput", "updates" or "clients": that part alone.
int main(int argc, char** argv) {
  if (!korrender::MpiAvailable()) Fail("mpirun is needed");
  const std::string only = argc > 1 ? argv[1] : "";
  if (only.empty() || only == "throughput") Throughput();
  if (only.empty() || only == "updates") UpdatesAt720p(false);
  if (only.empty() || only == "updates") UpdatesAt720p(true);
  if (only.empty() || only == "clients") ClientThreads();
  return 0;
}
