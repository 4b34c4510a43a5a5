// The write deadline's watch thread.
#include "WriteWatch.h"

namespace korrender {

// The thread is the last member declared, so it starts after everything Watch uses exists.
WriteWatch::WriteWatch(std::chrono::milliseconds deadline, std::function<void()> tooSlow)
    : deadline_(deadline), tooSlow_(std::move(tooSlow)), thread_([this] { Watch(); }) {}

WriteWatch::~WriteWatch() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void WriteWatch::WriteStarted() {
  std::lock_guard lock(mutex_);
  writingSince_ = Clock::now();
  wake_.notify_all();
}

void WriteWatch::WriteEnded() {
  std::lock_guard lock(mutex_);
  // No wake is needed: the watch sleeps to the old due time, then finds no write.
  writingSince_.reset();
}

bool WriteWatch::Fired() {
  std::lock_guard lock(mutex_);
  return fired_;
}

void WriteWatch::Watch() {
  std::unique_lock lock(mutex_);
  while (!stopping_ && !fired_) {
    if (!writingSince_) {
      wake_.wait(lock, [&] { return stopping_ || writingSince_.has_value(); });
      continue;
    }
    // Worked out afresh each round, as a newer write may have begun meanwhile.
    const Clock::time_point due = *writingSince_ + deadline_;
    if (Clock::now() < due) {
      wake_.wait_until(lock, due);
      continue;
    }
    fired_ = true;
    // Released first, so the callback may call Fired without deadlock.
    lock.unlock();
    tooSlow_();
    return;
  }
}

}  // namespace korrender
