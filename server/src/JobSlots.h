// The cap on jobs at once: a job takes a slot before it renders and gives it back at its end.
#pragma once

#include <atomic>

namespace korrender {

class JobSlots {
 public:
  explicit JobSlots(int max) : max_(max) {}
  int Max() const { return max_; }
  int Active() const { return active_.load(); }

  // A slot held for the lifetime of the holder; empty when every slot was taken.
  class Slot {
   public:
    explicit Slot(JobSlots& slots) : slots_(slots.TryTake() ? &slots : nullptr) {}
    ~Slot() {
      if (slots_) --slots_->active_;
    }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    explicit operator bool() const { return slots_ != nullptr; }

   private:
    JobSlots* slots_;
  };

 private:
  bool TryTake() {
    int active = active_.load();
    do {
      if (active >= max_) return false;
    } while (!active_.compare_exchange_weak(active, active + 1));
    return true;
  }

  const int max_;
  std::atomic<int> active_{0};
};

}  // namespace korrender
