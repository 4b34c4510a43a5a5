// What a job's client asked for since the job opened: the passes it wants (on request) and
// whether it cancelled. Written on the call's reactions, read by the pass loop.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace korrender {

struct ClientRequests {
  std::mutex mutex;
  std::condition_variable wake;
  bool cancelled = false;
  std::uint32_t passes = 0;
  std::uint64_t clockMs = 0;
  std::uint64_t sequence = 0;  // pass requests received

  void AskPasses(std::uint32_t asked, std::uint64_t atClockMs) {
    std::lock_guard lock(mutex);
    passes = asked;
    clockMs = atClockMs;
    ++sequence;
    wake.notify_all();
  }
  // `abort` ends a pass in progress (at once when the job is cancelled already); empty: the
  // render is gone. It is called under the lock, so it is never called after it was cleared.
  void SetAbort(std::function<void()> abort) {
    std::lock_guard lock(mutex);
    abort_ = std::move(abort);
    if (cancelled && abort_) abort_();
  }
  void Cancel() {
    std::lock_guard lock(mutex);
    if (cancelled) return;
    cancelled = true;
    wake.notify_all();
    if (abort_) abort_();
  }
  bool Cancelled() {
    std::lock_guard lock(mutex);
    return cancelled;
  }

 private:
  std::function<void()> abort_;
};

}  // namespace korrender
