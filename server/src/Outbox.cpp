// The events waiting for the stream writer.
#include "Outbox.h"

namespace korrender {

void Outbox::Push(wire::JobEvent event) {
  {
    std::lock_guard lock(mutex_);
    if (event.has_image() || event.has_preview()) {
      // A picture still waiting (an image of fewer passes, a coarser preview, or either of an
      // earlier view) is older than this one: only the newest goes.
      for (auto it = events_.begin(); it != events_.end(); ++it) {
        if (it->has_image() || it->has_preview()) {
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
