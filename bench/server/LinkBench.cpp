// A client's view of one link to a running korrender (bench/multihost starts the servers and
// the links): passes a second when every pass is asked for and awaited, and for a timed job;
// the time from an update leaving the server to the host's copy; and the bytes that arrive
// on this machine's interfaces per image update, beside the image's own size and what deflate
// (gRPC's gzip message compression) would make of the last update's image.
//   korrender_link_bench HOST PORT [WIDTH HEIGHT] [--mean-rgb8]   (TLS and token from KORHOST_RENDER_*)
// --mean-rgb8: updates as the host asks for them (the mean's 8-bit sRGB), else the float sums.
#include "korrender/Client.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <zlib.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "korrender_link_bench: %s\n", why.c_str());
  std::exit(1);
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::int64_t NowUnixMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Bytes received by every interface of this network namespace (/proc/net/dev is per namespace).
double ReceivedBytes() {
  std::ifstream in("/proc/net/dev");
  std::string line;
  double total = 0;
  for (int n = 0; std::getline(in, line); ++n) {
    const auto colon = line.find(':');
    if (n < 2 || colon == std::string::npos) continue;
    std::istringstream fields(line.substr(colon + 1));
    double bytes = 0;
    fields >> bytes;
    total += bytes;
  }
  return total;
}

// The size deflate at zlib's default level gives `bytes` (gRPC's gzip adds 18 bytes of header).
double DeflatedBytes(const std::string& bytes) {
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::vector<Bytef> out(size);
  if (compress2(out.data(), &size, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()),
                Z_DEFAULT_COMPRESSION) != Z_OK) {
    Fail("deflate failed");
  }
  return static_cast<double>(size);
}

struct Job {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<double> latencyMs;
  int passes = 0;
  double receivedAtLastUpdate = 0;  // what arrived until the newest update was in
  std::string failure;
  bool finished = false;
  std::string lastImage;  // the newest update's pixels as they travel

  void Took(int imagePasses, std::string pixels, std::int64_t sent) {
    const double received = ReceivedBytes();
    std::lock_guard lock(mutex);
    receivedAtLastUpdate = received;
    latencyMs.push_back(static_cast<double>(NowUnixMicros() - sent) / 1000.0);
    passes = imagePasses;
    lastImage = std::move(pixels);
  }

  korrender::RemoteRender::Handlers Handlers() {
    korrender::RemoteRender::Handlers h;
    h.record = [](const renderlog::Record&) {};
    // The host keeps a copy of each update for its window.
    h.image = [this](render::Image&& image, std::int64_t sent) {
      Took(image.passes, std::string(reinterpret_cast<const char*>(image.sum.data()), image.sum.size() * sizeof(float)),
           sent);
    };
    h.meanImage = [this](korrender::MeanRgb8&& image, std::int64_t sent) {
      Took(image.passes, std::string(image.rgb.begin(), image.rgb.end()), sent);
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

korrender::RemoteRenderOrder JobSpecOf(int width, int height, int samples, bool onRequest, int intervalMs,
                                      bool meanRgb8) {
  korrender::RemoteRenderOrder order;
  order.meanRgb8 = meanRgb8;
  order.scene = render::BuiltInScene();
  order.settings.width = width;
  order.settings.height = height;
  order.settings.targetSamples = samples;
  order.onRequest = onRequest;
  order.updateIntervalMs = intervalMs;
  return order;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const bool meanRgb8 = argc > 1 && std::string(argv[argc - 1]) == "--mean-rgb8";
  if (meanRgb8) --argc;
  if (argc != 3 && argc != 5) Fail("usage: korrender_link_bench HOST PORT [WIDTH HEIGHT] [--mean-rgb8]");
  const std::string host = argv[1];
  const int port = std::atoi(argv[2]);
  const int width = argc == 5 ? std::atoi(argv[3]) : 640;
  const int height = argc == 5 ? std::atoi(argv[4]) : 360;
  const korrender::ClientSettings settings = korrender::ClientSettings::FromEnvironment();
  const double imageBytes = static_cast<double>(width) * height * 3 * (meanRgb8 ? 1 : sizeof(float));

  // Each pass asked for and awaited before the next: one round trip and one update a pass.
  constexpr int kAsked = 20;
  double askedRate = 0, askedBytes = 0;
  {
    Job job;
    korrender::RemoteRender remote(host, port, settings, JobSpecOf(width, height, 1 << 20, true, 0, meanRgb8),
                                job.Handlers());
    remote.RequestPasses(1, 0);  // connection, scene and warm-up
    if (!remote.WaitForPasses(1, 60s)) Fail("no first pass: " + job.failure);
    const double before = ReceivedBytes();
    const auto start = Clock::now();
    for (int p = 2; p <= kAsked + 1; ++p) {
      remote.RequestPasses(p, 0);
      if (!remote.WaitForPasses(p, 60s)) Fail("pass not rendered: " + job.failure);
    }
    askedRate = kAsked / Seconds(Clock::now() - start);
    askedBytes = (ReceivedBytes() - before) / kAsked;
  }

  // A timed job with updates as often as the server allows, for about four seconds.
  Job job;
  const auto start = Clock::now();
  const double before = ReceivedBytes();
  {
    korrender::RemoteRender remote(host, port, settings, JobSpecOf(width, height, 1 << 20, false, 200, meanRgb8),
                                job.Handlers());
    std::unique_lock lock(job.mutex);
    job.changed.wait_for(lock, 4s, [&] { return job.finished || !job.failure.empty(); });
    if (!job.failure.empty()) Fail("timed job failed: " + job.failure);
  }
  const double seconds = Seconds(Clock::now() - start);
  // An update cut off by the end of the job would count its bytes but not itself.
  const double timedBytes = (job.receivedAtLastUpdate - before) / std::max<std::size_t>(1, job.latencyMs.size());
  std::vector<double> latency = job.latencyMs;
  std::sort(latency.begin(), latency.end());
  // One line of figures, read by bench/multihost.
  std::printf("asked_passes_per_s %.2f asked_bytes_per_update %.0f timed_passes_per_s %.2f updates %zu "
              "latency_median_ms %.1f latency_max_ms %.1f timed_bytes_per_update %.0f image_bytes %.0f "
              "deflated_image_bytes %.0f\n",
              askedRate, askedBytes, job.passes / seconds, latency.size(), Median(latency),
              latency.empty() ? 0.0 : latency.back(), timedBytes, imageBytes, DeflatedBytes(job.lastImage));
  return 0;
}
