// The events waiting for the stream writer.
#include "Outbox.h"

namespace korrender {

void Outbox::Push(wire::JobEvent event) {
  {
    std::lock_guard lock(mutex_);
    if (event.has_image()) {
      // An image still waiting is older than this one (it holds fewer passes): only the newest goes.
      for (auto it = events_.begin(); it != events_.end(); ++it) {
        if (it->has_image()) {
          events_.erase(it);
          break;
        }
      }
    }
    events_.push_back(std::move(event));
  }
  queued_();
}

void Outbox::Close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  queued_();
}

bool Outbox::TryPop(wire::JobEvent& event) {
  std::lock_guard lock(mutex_);
  if (events_.empty()) return false;
  event = std::move(events_.front());
  events_.pop_front();
  return true;
}

bool Outbox::Drained() {
  std::lock_guard lock(mutex_);
  return closed_ && events_.empty();
}

}  // namespace korrender
