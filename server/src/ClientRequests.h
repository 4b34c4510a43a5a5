// What a job's client asked for since the job opened: the passes it wants (on request), the
// view it wants now and whether it cancelled. Written by the stream reader, read by the pass
// loop.
#pragma once

#include "korrender.pb.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace korrender {

struct ClientRequests {
  std::mutex mutex;
  std::condition_variable wake;
  bool cancelled = false;
  std::uint32_t passes = 0;
  std::uint64_t clockMs = 0;
  std::uint64_t sequence = 0;   // pass requests received
  std::function<void()> abort;  // ends a pass in progress; set before any thread may cancel
  std::optional<wire::ViewChange> view;  // the newest view change the pass loop has not taken
  std::uint32_t views = 0;               // view changes received
  std::uint64_t sequenceAtView = 0;      // pass requests received before the newest view change
  std::string refusal;                   // why the job ends, when a request was refused

  void AskPasses(std::uint32_t asked, std::uint64_t atClockMs) {
    std::lock_guard lock(mutex);
    passes = asked;
    clockMs = atClockMs;
    ++sequence;
    wake.notify_all();
  }
  // The passes asked so far were of the old view: the pass in progress is dropped at once, and
  // only requests that follow count.
  void ChangeView(wire::ViewChange change) {
    std::lock_guard lock(mutex);
    if (cancelled) return;
    view = std::move(change);
    ++views;
    passes = 0;
    sequenceAtView = sequence;
    wake.notify_all();
    // Under the lock: the pass loop resumes the render only once it took this view.
    if (abort) abort();
  }
  void Refuse(std::string why) {
    {
      std::lock_guard lock(mutex);
      if (refusal.empty()) refusal = std::move(why);
    }
    Cancel();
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
