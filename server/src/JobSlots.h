// The cap on jobs at once: a job takes a slot before it renders and gives it back at its end.
#pragma once

#include <atomic>
#include <utility>

namespace korrender {

class JobSlots {
 public:
  explicit JobSlots(int max) : max_(max) {}
  int Max() const { return max_; }
  int Active() const { return active_.load(); }

  // A slot held for the lifetime of the holder; empty when every slot was taken.
  class Slot {
   public:
    Slot() = default;
    explicit Slot(JobSlots& slots) : slots_(slots.TryTake() ? &slots : nullptr) {}
    ~Slot() { Release(); }
    Slot(Slot&& other) noexcept : slots_(std::exchange(other.slots_, nullptr)) {}
    Slot& operator=(Slot&& other) noexcept {
      Release();
      slots_ = std::exchange(other.slots_, nullptr);
      return *this;
    }
    void Release() {
      if (JobSlots* slots = std::exchange(slots_, nullptr)) --slots->active_;
    }
    explicit operator bool() const { return slots_ != nullptr; }

   private:
    JobSlots* slots_ = nullptr;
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
