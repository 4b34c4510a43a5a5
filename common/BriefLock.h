// Locking a mutex that is only ever held for a short copy: a few tries before the wait.
#pragma once

#include <mutex>

namespace vrttc {

// Locks `mutex` as its lock() does, after trying it a few times first: a thread that finds it
// held for a copy of a few tens of nanoseconds has it again within those tries, instead of
// being put to sleep by the system and woken up by the holder, which costs both of them far
// more than the copy. The tries are bounded, so a holder that was preempted costs only them.
inline void LockBriefly(std::mutex& mutex) {
  constexpr int kTries = 256;
  for (int i = 0; i < kTries; ++i) {
    if (mutex.try_lock()) return;
  }
  mutex.lock();
}

}  // namespace vrttc
