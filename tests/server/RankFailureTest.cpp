// korrender under mpirun when a rank fails: a stopped rank fails its jobs within the rank
// timeout and leaves the server degraded until it answers again, a cancel ends a job whatever
// the ranks do, and a killed rank ends the server with every client told why.
#include "ServerProcess.h"
#include "korrender/Client.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using korrender::ServerProcess;

constexpr int kRankTimeoutMs = 1500;
// A cancel ends its job within a second; sanitizer builds run several times slower.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr auto kCancelBound = 3s;
#else
constexpr auto kCancelBound = 1s;
#endif

// A job that runs far longer than any test: passes keep the ranks busy until it is stopped.
class Job {
 public:
  explicit Job(int port) {
    korrender::ClientSettings settings;
    settings.connectTimeoutMs = 20000;
    settings.stallTimeoutMs = 30000;
    korrender::RemoteRenderOrder order;
    order.scene = render::BuiltInScene();
    order.settings.width = 96;
    order.settings.height = 64;
    order.settings.targetSamples = 1 << 20;
    order.updateIntervalMs = 200;
    korrender::RemoteRender::Handlers h;
    h.image = [this](render::Image&&, std::int64_t) { ++images_; };
    h.failed = [this](const std::string& why) {
      std::lock_guard lock(mutex_);
      failure_ = why;
      failedAt_ = Clock::now();
    };
    render_ = std::make_unique<korrender::RemoteRender>("127.0.0.1", port, settings, order, h);
  }
  int Images() const { return images_; }
  std::string Failure() {
    std::lock_guard lock(mutex_);
    return failure_;
  }
  Clock::time_point FailedAt() {
    std::lock_guard lock(mutex_);
    return failedAt_;
  }
  void Cancel() { render_->Cancel(); }
  bool Ended() const { return render_->Ended(); }

 private:
  std::atomic<int> images_{0};
  std::mutex mutex_;
  std::string failure_;
  Clock::time_point failedAt_;
  std::unique_ptr<korrender::RemoteRender> render_;
};

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

korrender::ServerStatus StatusOf(int port) {
  korrender::ClientSettings settings;
  settings.connectTimeoutMs = 20000;  // a loaded machine may be slow
  korrender::ServerStatus status;
  std::string error;
  EXPECT_TRUE(korrender::QueryServerStatus("127.0.0.1", port, settings, status, error)) << error;
  return status;
}

double MsSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }
double MsBetween(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

ServerProcess StartRanks(int ranks, int rankTimeoutMs = kRankTimeoutMs) {
  return ServerProcess(KORRENDER_PATH,
                       {"--threads", "1", "--band-rows", "4", "--rank-timeout-ms", std::to_string(rankTimeoutMs)},
                       ranks);
}

// The stopped rank goes on again whatever the test's outcome.
struct Continued {
  pid_t pid;
  ~Continued() { kill(pid, SIGCONT); }
};

TEST(RankFailureTest, AStoppedRankFailsItsJobsAndDegradesTheServerUntilItAnswers) {
  if (!korrender::MpiAvailable()) GTEST_SKIP() << "no mpirun";
  ServerProcess server = StartRanks(3);
  ASSERT_GT(server.Port(), 0) << server.Output();
  const std::vector<pid_t> ranks = server.RankPids();
  ASSERT_EQ(ranks.size(), 3u);
  ASSERT_EQ(ranks[0], server.ServerPid());

  // A cancel ends the job at once though a rank it waits for is stopped.
  {
    Job job(server.Port());
    ASSERT_TRUE(WaitUntil([&] { return job.Images() > 0; }, 30s)) << server.Output();
    Continued continued{ranks[1]};
    ASSERT_EQ(kill(ranks[1], SIGSTOP), 0);
    std::this_thread::sleep_for(200ms);
    const auto cancelled = Clock::now();
    job.Cancel();
    ASSERT_TRUE(WaitUntil([&] { return StatusOf(server.Port()).activeJobs == 0; }, kCancelBound)) << server.Output();
    std::printf("cancel with rank 1 stopped: slot free after %.0f ms\n", MsSince(cancelled));
  }
  ASSERT_TRUE(WaitUntil([&] { return StatusOf(server.Port()).degraded.empty(); }, 10s)) << server.Output();

  // A rank stopped mid-job: the job fails naming it within the rank timeout, and the server
  // says it is degraded and refuses new jobs until the rank answers again.
  Job job(server.Port());
  ASSERT_TRUE(WaitUntil([&] { return job.Images() > 0; }, 30s)) << server.Output();
  {
    Continued continued{ranks[2]};
    const auto stopped = Clock::now();
    ASSERT_EQ(kill(ranks[2], SIGSTOP), 0);
    ASSERT_TRUE(WaitUntil([&] { return !job.Failure().empty(); }, std::chrono::milliseconds(kRankTimeoutMs) + 5s))
        << server.Output();
    const double ms = MsBetween(stopped, job.FailedAt());
    std::printf("rank 2 stopped: the client's error after %.0f ms (rank timeout %d ms)\n", ms, kRankTimeoutMs);
    EXPECT_NE(job.Failure().find("rank 2 did not answer"), std::string::npos) << job.Failure();
    // Its last report may have come a moment before the stop.
    EXPECT_GE(ms, kRankTimeoutMs - 300);

    const korrender::ServerStatus status = StatusOf(server.Port());
    EXPECT_EQ(status.activeJobs, 0);
    EXPECT_EQ(status.degraded, "rank 2 does not answer");
    Job refused(server.Port());
    ASSERT_TRUE(WaitUntil([&] { return refused.Ended(); }, 10s));
    EXPECT_NE(refused.Failure().find("rank 2 does not answer"), std::string::npos) << refused.Failure();
  }
  // Going on again, the rank catches up and the server serves as before.
  ASSERT_TRUE(WaitUntil([&] { return StatusOf(server.Port()).degraded.empty(); }, 10s)) << server.Output();
  Job again(server.Port());
  EXPECT_TRUE(WaitUntil([&] { return again.Images() > 1; }, 30s)) << server.Output();
  again.Cancel();
  EXPECT_EQ(server.Stop(), 0) << server.Output();
}

TEST(RankFailureTest, AKilledRankEndsTheServerWithEveryClientTold) {
  if (!korrender::MpiAvailable()) GTEST_SKIP() << "no mpirun";
  // A long rank timeout: Open MPI's signal, not the dead rank's silence, ends these jobs.
  ServerProcess server = StartRanks(3, 20000);
  ASSERT_GT(server.Port(), 0) << server.Output();
  const std::vector<pid_t> ranks = server.RankPids();
  ASSERT_EQ(ranks.size(), 3u);
  Job first(server.Port()), second(server.Port());
  ASSERT_TRUE(WaitUntil([&] { return first.Images() > 0 && second.Images() > 0; }, 30s)) << server.Output();
  const auto killed = Clock::now();
  ASSERT_EQ(kill(ranks[1], SIGKILL), 0);
  for (Job* job : {&first, &second}) {
    ASSERT_TRUE(WaitUntil([&] { return !job->Failure().empty(); }, 10s)) << server.Output();
    EXPECT_NE(job->Failure().find("rank 1 was lost"), std::string::npos) << job->Failure();
  }
  std::printf("rank 1 killed: the clients' errors after %.0f ms\n", MsBetween(killed, first.FailedAt()));
  const int status = server.WaitExit(10000);
  EXPECT_NE(status, 0);
  EXPECT_NE(status, -1) << "the server did not end";
  EXPECT_NE(server.Output().find("korrender: the render server is ending: rank 1 was lost"), std::string::npos)
      << server.Output();
}

}  // namespace
