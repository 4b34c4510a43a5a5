// The write deadline of a job's stream: a writer that waits longer than it for its client to take
// an update has the call ended, so that a client that stops reading cannot hold its job's slot.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace korrender {

class WriteWatch {
 public:
  // `tooSlow` runs once, on the watch's thread, when a write outlasts `deadline`.
  WriteWatch(std::chrono::milliseconds deadline, std::function<void()> tooSlow);
  ~WriteWatch();
  WriteWatch(const WriteWatch&) = delete;
  WriteWatch& operator=(const WriteWatch&) = delete;

  void WriteStarted();
  void WriteEnded();
  // The deadline passed during a write.
  bool Fired();

 private:
  using Clock = std::chrono::steady_clock;
  void Watch();

  const std::chrono::milliseconds deadline_;
  const std::function<void()> tooSlow_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<Clock::time_point> writingSince_;
  bool fired_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace korrender
