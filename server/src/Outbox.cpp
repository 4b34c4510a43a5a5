// The events waiting for the stream writer.
#include "Outbox.h"

#include <chrono>

namespace korrender {

void Outbox::Push(wire::JobEvent event) {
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
  wake_.notify_all();
}

void Outbox::Close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  wake_.notify_all();
}

bool Outbox::Pop(wire::JobEvent& event, bool& idle) {
  std::unique_lock lock(mutex_);
  idle = !wake_.wait_for(lock, std::chrono::milliseconds(100), [&] { return closed_ || !events_.empty(); });
  if (idle) return true;
  if (events_.empty()) return false;
  event = std::move(events_.front());
  events_.pop_front();
  return true;
}

}  // namespace korrender
