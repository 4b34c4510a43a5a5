// What a job's client asked for since the job opened: the passes it wants (on request), the
// view it wants now and whether it cancelled. Written on the call's reactions, read by the pass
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
  std::uint64_t sequence = 0;  // pass requests received
  std::optional<wire::ViewChange> view;  // the newest view change the pass loop has not taken
  std::uint32_t views = 0;               // view changes received
  std::uint64_t sequenceAtView = 0;      // pass requests received before the newest view change
  std::string refusal;                   // why the job ends, when the pass loop refused a view
  bool refusedForMemory = false;         // the refusal: a view the memory budget has no room for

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
    if (abort_) abort_();
  }
  // The job ends for `why` (the first reason counts).
  void Refuse(std::string why, bool forMemory = false) {
    {
      std::lock_guard lock(mutex);
      if (refusal.empty()) {
        refusal = std::move(why);
        refusedForMemory = forMemory;
      }
    }
    Cancel();
  }
  std::string Refusal() {
    std::lock_guard lock(mutex);
    return refusal;
  }
  bool RefusedForMemory() {
    std::lock_guard lock(mutex);
    return refusedForMemory;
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
