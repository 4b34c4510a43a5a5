// A deadline for a client that has no thread of its own: its action runs on the library's
// threads at the time it was last armed for, one run at a time, and never once Close returned.
#pragma once

#include <grpcpp/alarm.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace korrender {

class CallTimer {
 public:
  explicit CallTimer(std::function<void()> action);
  ~CallTimer();
  CallTimer(const CallTimer&) = delete;
  CallTimer& operator=(const CallTimer&) = delete;

  // The action runs at `when`, and not at any time armed before.
  void ArmAt(std::chrono::steady_clock::time_point when);
  // Waits for a run under way; no run follows. Not from within the action.
  void Close();

 private:
  // What an alarm that fires reaches, whether or not the timer is still there.
  struct Gate {
    std::mutex mutex;
    std::function<void()> action;
    bool open = true;
  };
  const std::shared_ptr<Gate> gate_;
  std::mutex alarmMutex_;
  std::unique_ptr<grpc::Alarm> alarm_;  // the one arming that counts
};

}  // namespace korrender
