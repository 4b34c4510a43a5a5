// Runs numbered jobs (a pass's tiles) on a fixed number of threads: oneTBB or a plain pool.
#pragma once

#include <functional>
#include <memory>

namespace render {

class TileRunner {
 public:
  // threads <= 0: the cores the process may use (CoreCount).
  explicit TileRunner(int threads);
  ~TileRunner();
  TileRunner(const TileRunner&) = delete;
  TileRunner& operator=(const TileRunner&) = delete;

  int Threads() const { return threads_; }
  // Calls job(i) once for every i in [0, count), on up to Threads() threads (the caller's
  // included), and returns when all are done. Calls from several threads are taken in turn.
  void Run(int count, const std::function<void(int)>& job);
  // The same, but while another call holds the threads, runs every job on the calling thread
  // at once instead of waiting for them.
  void RunOrInline(int count, const std::function<void(int)>& job);

 private:
  void RunHeld(int count, const std::function<void(int)>& job);  // with the turn taken
  struct Impl;
  int threads_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace render
