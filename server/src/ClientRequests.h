// What a job's client asked for since the job opened: the passes it wants (on request) and
// whether it cancelled. Written by the stream reader, read by the pass loop.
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
  std::uint64_t sequence = 0;   // pass requests received
  std::function<void()> abort;  // ends a pass in progress; set before any thread may cancel

  void AskPasses(std::uint32_t asked, std::uint64_t atClockMs) {
    std::lock_guard lock(mutex);
    passes = asked;
    clockMs = atClockMs;
    ++sequence;
    wake.notify_all();
  }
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

}  // namespace korrender
