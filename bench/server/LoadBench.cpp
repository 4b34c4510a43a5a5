// Sustained load on one korrender started on loopback: clients rendering timed jobs back to
// back, as korhost's interactive window asks for them, for a given time. Every period it prints
// the passes a second rendered for all clients and the server's resident memory, with their
// ratios to the first minute's figures of the same run, and the processor time the server got
// (on a shared machine its share moves the passes a second); a table of every period at the end.
//   korrender_load_bench [--seconds 300] [--clients 8] [--ranks 0] [--period 30]
// --ranks N: the server under mpirun with N ranks (memory: the sum of its ranks').
#include "ServerProcess.h"
#include "korrender/Client.h"
#include "render/Renderer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <sstream>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// What korhost's interactive window renders (its preset's size and target), on the built-in
// scene, with the window's update interval and encoding.
constexpr int kWidth = 480, kHeight = 270, kTargetSamples = 128, kUpdateIntervalMs = 250;

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "korrender_load_bench: %s\n", why.c_str());
  std::exit(1);
}

struct Options {
  int seconds = 300;
  int clients = 8;
  int ranks = 0;
  int periodSeconds = 30;
};

Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (i + 1 >= argc) Fail("no value after " + flag);
    const int value = std::atoi(argv[++i]);
    if (flag == "--seconds") o.seconds = value;
    else if (flag == "--clients") o.clients = value;
    else if (flag == "--ranks") o.ranks = value;
    else if (flag == "--period") o.periodSeconds = value;
    else Fail("unknown option " + flag);
  }
  if (o.seconds < 1 || o.clients < 1 || o.ranks < 0 || o.periodSeconds < 1) Fail("options out of range");
  return o;
}

// VmRSS of `pid` in KiB, 0 when it cannot be read.
long ResidentKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// Processor seconds `pid` has used (user and system), 0 when it cannot be read.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  const auto afterName = stat.rfind(')');  // the name may hold spaces
  if (afterName == std::string::npos) return 0;
  std::istringstream fields(stat.substr(afterName + 2));
  std::string skipped;
  for (int field = 3; field < 14; ++field) fields >> skipped;  // state to cmajflt; utime is the 14th
  double user = 0, system = 0;
  fields >> user >> system;
  return (user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// What every client adds to, read by the sampling thread.
struct Totals {
  std::atomic<long> passes{0};
  std::atomic<long> jobsDone{0};
  std::atomic<long> jobsFailed{0};
  std::mutex mutex;
  std::string firstFailure;
};

// One client: jobs to their target one after another until `stop`, the passes of each image
// update counted as they arrive.
void RunClient(int port, const std::atomic<bool>& stop, Totals& totals, long& ownPasses) {
  korrender::RemoteRenderOrder order;
  order.scene = render::BuiltInScene();
  order.settings.width = kWidth;
  order.settings.height = kHeight;
  order.settings.targetSamples = kTargetSamples;
  order.updateIntervalMs = kUpdateIntervalMs;
  order.meanRgb8 = true;
  while (!stop) {
    std::mutex mutex;
    std::condition_variable ended;
    bool over = false;
    int seen = 0;  // passes of this job's newest update
    korrender::RemoteRender::Handlers h;
    h.meanImage = [&](korrender::MeanRgb8&& image, std::int64_t) {
      const int added = image.passes - seen;
      if (added <= 0) return;
      seen = image.passes;
      ownPasses += added;
      totals.passes += added;
    };
    h.failed = [&](const std::string& why) {
      {
        std::lock_guard lock(totals.mutex);
        if (totals.firstFailure.empty()) totals.firstFailure = why;
      }
      ++totals.jobsFailed;
      std::lock_guard lock(mutex);
      over = true;
      ended.notify_all();
    };
    h.finished = [&] {
      ++totals.jobsDone;
      std::lock_guard lock(mutex);
      over = true;
      ended.notify_all();
    };
    korrender::RemoteRender remote("127.0.0.1", port, {}, order, h);
    std::unique_lock lock(mutex);
    while (!over && !stop) ended.wait_for(lock, 100ms);
  }  // a job still running when the time is up is cancelled as its render goes
}

struct Period {
  int endSeconds = 0;
  double passesPerSecond = 0;
  long residentKiB = 0;     // at the period's end
  long peakResidentKiB = 0;  // the highest of the period's samples, one a second
  long jobsDone = 0, jobsFailed = 0;
  double serverCpus = 0;  // processor seconds the server got per second of the period
};

void PrintRow(const Period& p, const Period* baseline) {
  const double mib = 1.0 / 1024;
  if (baseline) {
    std::printf("%5d s  %9.1f  %6.3f  %9.1f  %6.3f  %9.1f  %9ld  %6ld  %11.1f\n", p.endSeconds,
                p.passesPerSecond, p.passesPerSecond / baseline->passesPerSecond, p.residentKiB * mib,
                static_cast<double>(p.residentKiB) / baseline->residentKiB, p.peakResidentKiB * mib, p.jobsDone,
                p.jobsFailed, p.serverCpus);
  } else {
    std::printf("%5d s  %9.1f  %6s  %9.1f  %6s  %9.1f  %9ld  %6ld  %11.1f\n", p.endSeconds, p.passesPerSecond,
                "-", p.residentKiB * mib, "-", p.peakResidentKiB * mib, p.jobsDone, p.jobsFailed, p.serverCpus);
  }
  std::fflush(stdout);
}

void PrintHeader() {
  std::printf("%7s  %9s  %6s  %9s  %6s  %9s  %9s  %6s  %11s\n", "time", "passes/s", "ratio", "RSS MiB", "ratio",
              "peak MiB", "jobs done", "failed", "server CPUs");
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = Parse(argc, argv);
  if (o.ranks > 0 && !korrender::MpiAvailable()) Fail("mpirun is needed for --ranks");
  korrender::ServerProcess server(KORRENDER_PATH, {"--max-jobs", std::to_string(o.clients)}, o.ranks);
  if (server.Port() == 0) Fail("server did not start: " + server.Output());
  std::vector<pid_t> pids = {server.ServerPid()};
  if (o.ranks > 0) {
    for (int tries = 0; tries < 50 && static_cast<int>(server.RankPids().size()) < o.ranks; ++tries) {
      std::this_thread::sleep_for(100ms);
    }
    pids = server.RankPids();
    if (static_cast<int>(pids.size()) < o.ranks) Fail("the server's ranks were not found");
  }
  auto resident = [&] {
    long kib = 0;
    for (pid_t pid : pids) kib += ResidentKiB(pid);
    return kib;
  };
  auto cpuSeconds = [&] {
    double seconds = 0;
    for (pid_t pid : pids) seconds += CpuSeconds(pid);
    return seconds;
  };

  std::printf("korrender_load_bench: %d clients, timed jobs of %dx%d to %d samples back to back (built-in scene, "
              "updates every %d ms as 8-bit mean), %s, %d s; a row every %d s\n",
              o.clients, kWidth, kHeight, kTargetSamples, kUpdateIntervalMs,
              o.ranks ? (std::to_string(o.ranks) + " ranks").c_str() : "one process", o.seconds, o.periodSeconds);
  std::printf("server at start: %.1f MiB resident; ratios are to the first minute (its passes a second, the "
              "resident memory at its end)\n",
              resident() / 1024.0);
  PrintHeader();

  Totals totals;
  std::atomic<bool> stop{false};
  std::vector<long> perClient(o.clients, 0);
  std::vector<std::thread> clients;
  for (int c = 0; c < o.clients; ++c) {
    clients.emplace_back(RunClient, server.Port(), std::cref(stop), std::ref(totals), std::ref(perClient[c]));
  }

  const auto start = Clock::now();
  const int baselineSeconds = std::min(60, o.seconds);
  std::vector<Period> periods;
  long passesAtLast = 0, doneAtLast = 0, failedAtLast = 0, peak = 0;
  Period baseline;
  bool haveBaseline = false;
  auto lastEnd = start;
  double cpuAtLast = cpuSeconds();
  for (int second = 1; second <= o.seconds; ++second) {
    std::this_thread::sleep_until(start + std::chrono::seconds(second));
    const long kib = resident();
    peak = std::max(peak, kib);
    if (second == baselineSeconds) {
      baseline.passesPerSecond = static_cast<double>(totals.passes) / baselineSeconds;
      baseline.residentKiB = kib;
      haveBaseline = true;
    }
    if (second % o.periodSeconds != 0 && second != o.seconds) continue;
    const auto now = Clock::now();
    Period p;
    p.endSeconds = second;
    const long passes = totals.passes;
    const double periodSeconds = std::chrono::duration<double>(now - lastEnd).count();
    p.passesPerSecond = static_cast<double>(passes - passesAtLast) / periodSeconds;
    p.residentKiB = kib;
    p.peakResidentKiB = peak;
    p.jobsDone = totals.jobsDone - doneAtLast;
    p.jobsFailed = totals.jobsFailed - failedAtLast;
    const double cpu = cpuSeconds();
    p.serverCpus = (cpu - cpuAtLast) / periodSeconds;
    cpuAtLast = cpu;
    passesAtLast = passes;
    doneAtLast = totals.jobsDone;
    failedAtLast = totals.jobsFailed;
    peak = 0;
    lastEnd = now;
    periods.push_back(p);
    PrintRow(p, haveBaseline ? &baseline : nullptr);
  }
  const auto end = Clock::now();
  const long passes = totals.passes;
  stop = true;
  for (std::thread& t : clients) t.join();
  const auto [fewest, most] = std::minmax_element(perClient.begin(), perClient.end());

  std::printf("\nevery period against the first minute (%.1f passes/s, %.1f MiB resident at %d s):\n",
              baseline.passesPerSecond, baseline.residentKiB / 1024.0, baselineSeconds);
  PrintHeader();
  for (const Period& p : periods) PrintRow(p, &baseline);
  const double seconds = std::chrono::duration<double>(end - start).count();
  std::printf("whole run: %.1f passes/s (%.3f of the first minute), %ld jobs done, %ld failed; "
              "passes per client %ld to %ld\n",
              passes / seconds, passes / seconds / baseline.passesPerSecond, totals.jobsDone.load(),
              totals.jobsFailed.load(), *fewest, *most);
  if (!totals.firstFailure.empty()) std::printf("first failure: %s\n", totals.firstFailure.c_str());
  const int status = server.Stop();
  if (status != 0) std::printf("the server's exit status: %d\n", status);
  return totals.jobsFailed > 0 ? 1 : 0;
}
