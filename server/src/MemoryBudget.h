// The server's memory budget: a job reserves its estimated cost before its scene is sent and
// gives it back at its end; a held scene keeps the share of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

namespace korrender {

class MemoryBudget {
 public:
  explicit MemoryBudget(std::int64_t total) : total_(total) {}
  std::int64_t Total() const { return total_; }
  std::int64_t Reserved() const { return reserved_.load(); }
  std::int64_t Free() const { return total_ - reserved_.load(); }

  // Bytes held for the lifetime of the holder; empty when they did not fit.
  class Reservation {
   public:
    Reservation() = default;
    Reservation(MemoryBudget& budget, std::int64_t bytes)
        : budget_(budget.TryTake(bytes) ? &budget : nullptr), bytes_(budget_ ? bytes : 0) {}
    ~Reservation() { Release(); }
    Reservation(Reservation&& other) noexcept
        : budget_(std::exchange(other.budget_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}
    Reservation& operator=(Reservation&& other) noexcept {
      Release();
      budget_ = std::exchange(other.budget_, nullptr);
      bytes_ = std::exchange(other.bytes_, 0);
      return *this;
    }
    explicit operator bool() const { return budget_ != nullptr; }
    std::int64_t Bytes() const { return bytes_; }
    // `more` bytes besides; false, nothing changed, when they do not fit.
    bool Grow(std::int64_t more) {
      if (!budget_ || !budget_->TryTake(more)) return false;
      bytes_ += more;
      return true;
    }
    // Up to `bytes` of this reservation, moved into one of their own.
    Reservation Split(std::int64_t bytes) {
      Reservation part;
      if (!budget_) return part;
      part.budget_ = budget_;
      part.bytes_ = bytes < bytes_ ? bytes : bytes_;
      bytes_ -= part.bytes_;
      return part;
    }
    void Release() {
      if (MemoryBudget* budget = std::exchange(budget_, nullptr)) budget->reserved_ -= std::exchange(bytes_, 0);
    }

   private:
    MemoryBudget* budget_ = nullptr;
    std::int64_t bytes_ = 0;
  };

 private:
  bool TryTake(std::int64_t bytes) {
    std::int64_t reserved = reserved_.load();
    do {
      if (bytes > total_ - reserved) return false;
    } while (!reserved_.compare_exchange_weak(reserved, reserved + bytes));
    return true;
  }

  const std::int64_t total_;
  std::atomic<std::int64_t> reserved_{0};
};

}  // namespace korrender
