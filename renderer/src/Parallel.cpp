// The pass scheduler: a oneTBB arena of the asked size, or our own small thread pool.
#include "Parallel.h"

#include "render/Renderer.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#ifdef RENDER_USE_TBB
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>
#endif

namespace render {

#ifdef RENDER_USE_TBB

// oneTBB caps its workers at the machine's cores; asking for more threads than that (as scripts
// do, for the same records everywhere) raises the cap while the runner lives, so the count
// stated is the count used.
struct TileRunner::Impl {
  explicit Impl(int threads) : arena(threads) {
    if (threads > tbb::info::default_concurrency())
      raise = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                                    static_cast<std::size_t>(threads));
  }
  std::unique_ptr<tbb::global_control> raise;
  tbb::task_arena arena;
  std::mutex turn;
};

TileRunner::TileRunner(int threads)
    : threads_(threads > 0 ? threads : CoreCount()), impl_(std::make_unique<Impl>(threads_)) {}
TileRunner::~TileRunner() = default;

void TileRunner::RunHeld(int count, const std::function<void(int)>& job) {
  impl_->arena.execute([&] {
    tbb::parallel_for(tbb::blocked_range<int>(0, count, 1),
                      [&](const tbb::blocked_range<int>& r) {
                        for (int i = r.begin(); i != r.end(); ++i) job(i);
                      },
                      tbb::simple_partitioner());
  });
}

#else

// Workers wait for a generation number to change, then take job numbers from a shared counter.
// Run waits until every worker has finished with the generation, so none can still be reading
// a job that is gone.
struct TileRunner::Impl {
  std::mutex turn;  // one Run at a time
  std::mutex m;
  std::condition_variable wake, done;
  const std::function<void(int)>* job = nullptr;
  int count = 0;
  std::atomic<int> next{0};
  std::size_t pending = 0;  // workers not yet through the current generation
  unsigned generation = 0;
  bool stopping = false;
  std::vector<std::thread> workers;

  void Drain(const std::function<void(int)>& f, int n) {
    for (int i = next.fetch_add(1); i < n; i = next.fetch_add(1)) f(i);
  }
  void Work() {
    unsigned seen = 0;
    std::unique_lock<std::mutex> lock(m);
    for (;;) {
      wake.wait(lock, [&] { return stopping || generation != seen; });
      if (stopping) return;
      seen = generation;
      const auto* f = job;
      const int n = count;
      lock.unlock();
      Drain(*f, n);
      lock.lock();
      if (--pending == 0) done.notify_all();
    }
  }
};

TileRunner::TileRunner(int threads)
    : threads_(threads > 0 ? threads : CoreCount()), impl_(std::make_unique<Impl>()) {
  for (int i = 1; i < threads_; ++i) impl_->workers.emplace_back([this] { impl_->Work(); });
}

TileRunner::~TileRunner() {
  {
    std::lock_guard<std::mutex> lock(impl_->m);
    impl_->stopping = true;
  }
  impl_->wake.notify_all();
  for (auto& w : impl_->workers) w.join();
}

void TileRunner::RunHeld(int count, const std::function<void(int)>& job) {
  Impl& s = *impl_;
  {
    std::lock_guard<std::mutex> lock(s.m);
    s.job = &job;
    s.count = count;
    s.next.store(0);
    s.pending = s.workers.size();
    ++s.generation;
  }
  s.wake.notify_all();
  s.Drain(job, count);
  std::unique_lock<std::mutex> lock(s.m);
  s.done.wait(lock, [&] { return s.pending == 0; });
}

#endif

void TileRunner::RunOrInline(int count, const std::function<void(int)>& job) {
  std::unique_lock<std::mutex> lock(impl_->turn, std::try_to_lock);
  if (!lock.owns_lock()) {
    for (int i = 0; i < count; ++i) job(i);
    return;
  }
  RunHeld(count, job);
}

void TileRunner::Run(int count, const std::function<void(int)>& job) {
  std::lock_guard<std::mutex> lock(impl_->turn);
  RunHeld(count, job);
}

}  // namespace render
