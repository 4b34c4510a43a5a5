// A deadline on the library's alarms.
#include "CallTimer.h"

#include <utility>

namespace korrender {

CallTimer::CallTimer(std::function<void()> action) : gate_(std::make_shared<Gate>()) {
  gate_->action = std::move(action);
}

CallTimer::~CallTimer() { Close(); }

void CallTimer::ArmAt(std::chrono::steady_clock::time_point when) {
  // An alarm is set once: each arming is an alarm of its own. The library keeps a fired alarm
  // alive until its function returned, so the one replaced may be the one running this.
  auto alarm = std::make_unique<grpc::Alarm>();
  const auto wall = std::chrono::system_clock::now() +
                    std::chrono::duration_cast<std::chrono::system_clock::duration>(
                        when - std::chrono::steady_clock::now());
  alarm->Set(wall, [gate = gate_](bool fired) {
    if (!fired) return;  // replaced or closed
    std::lock_guard lock(gate->mutex);
    if (gate->open) gate->action();
  });
  std::unique_ptr<grpc::Alarm> replaced;
  {
    std::lock_guard lock(alarmMutex_);
    replaced = std::exchange(alarm_, std::move(alarm));
  }
}

void CallTimer::Close() {
  {
    std::lock_guard lock(gate_->mutex);
    gate_->open = false;
  }
  std::unique_ptr<grpc::Alarm> last;
  std::lock_guard lock(alarmMutex_);
  last = std::move(alarm_);
}

}  // namespace korrender
