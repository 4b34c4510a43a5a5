// The pass scheduler: every job exactly once, on the asked number of threads, run after run.
#include "../../renderer/src/Parallel.h"
#include "render/Renderer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

TEST(EngineTileRunnerThreads, EveryJobRunsOnceOnAtMostTheAskedThreads) {
  for (int threads : {1, 3, 8}) {
    render::TileRunner runner(threads);
    EXPECT_EQ(runner.Threads(), threads);
    for (int count : {0, 1, 7, 500}) {
      std::vector<std::atomic<int>> seen(static_cast<std::size_t>(count));
      std::mutex m;
      std::set<std::thread::id> ids;
      runner.Run(count, [&](int i) {
        seen[static_cast<std::size_t>(i)].fetch_add(1);
        std::lock_guard<std::mutex> lock(m);
        ids.insert(std::this_thread::get_id());
      });
      for (int i = 0; i < count; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i)].load(), 1) << i;
      EXPECT_LE(ids.size(), static_cast<std::size_t>(threads));
    }
  }
  EXPECT_EQ(render::TileRunner(0).Threads(), render::CoreCount());
  EXPECT_GE(render::CoreCount(), 1);
}

// As many threads as asked really run at once, even beyond the machine's cores: each job
// waits until all have started.
TEST(EngineTileRunnerThreads, TheAskedThreadsRunAtOnce) {
  const int threads = render::CoreCount() + 2;
  render::TileRunner runner(threads);
  std::atomic<int> arrived{0};
  std::atomic<bool> all{true};
  runner.Run(threads, [&](int) {
    arrived.fetch_add(1);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (arrived.load() < threads) {
      if (std::chrono::steady_clock::now() > deadline) {
        all = false;
        return;
      }
      std::this_thread::yield();
    }
  });
  EXPECT_TRUE(all.load()) << arrived.load() << " of " << threads << " threads started";
}

// Two callers at once take turns; neither loses or repeats a job.
TEST(EngineTileRunnerThreads, CallsFromTwoThreadsTakeTurns) {
  render::TileRunner runner(4);
  std::atomic<long> total{0};
  auto caller = [&] {
    for (int round = 0; round < 50; ++round) runner.Run(40, [&](int i) { total.fetch_add(i + 1); });
  };
  std::thread other(caller);
  caller();
  other.join();
  EXPECT_EQ(total.load(), 2L * 50 * (40 * 41 / 2));
}

}  // namespace
