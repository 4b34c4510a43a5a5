// A job's events on their way from its pass loop to the stream writer. At most one picture (an
// image or a coarse preview) waits: a newer one replaces it, behind the records queued since;
// records are never dropped.
#pragma once

#include "korrender.pb.h"

#include <deque>
#include <functional>
#include <mutex>

namespace korrender {

class Outbox {
 public:
  // `queued` runs after each event pushed, outside the outbox's lock: the writer's wake-up.
  explicit Outbox(std::function<void()> queued) : queued_(std::move(queued)) {}
  void Push(wire::JobEvent event);
  // No more events will come.
  void Close();
  // The oldest event waiting, if any.
  bool TryPop(wire::JobEvent& event);
  // Closed, and every event taken.
  bool Drained();

 private:
  const std::function<void()> queued_;
  std::mutex mutex_;
  std::deque<wire::JobEvent> events_;
  bool closed_ = false;
};

}  // namespace korrender
