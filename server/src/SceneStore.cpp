// The held scenes, most recently used first.
#include "SceneStore.h"

namespace korrender {

// Keeps scenes in a list ordered by last use, guarded by one mutex. Find moves a hit to the front,
// where Keep also inserts. Eviction works from the back.
std::shared_ptr<const HeldScene> SceneStore::Find(const std::string& digest) {
  std::lock_guard lock(mutex_);
  for (auto it = scenes_.begin(); it != scenes_.end(); ++it) {
    if (it->first == digest) {
      scenes_.splice(scenes_.begin(), scenes_, it);
      return scenes_.front().second;
    }
  }
  return nullptr;
}

void SceneStore::Keep(const std::string& digest, std::shared_ptr<const HeldScene> scene) {
  std::lock_guard lock(mutex_);
  for (auto it = scenes_.begin(); it != scenes_.end(); ++it) {
    if (it->first == digest) {
      scenes_.erase(it);
      break;
    }
  }
  scenes_.emplace_front(digest, std::move(scene));
  if (scenes_.size() > capacity_) scenes_.pop_back();
}

bool SceneStore::ForgetOneUnused() {
  std::shared_ptr<const HeldScene> forgotten;  // freed outside the lock
  std::lock_guard lock(mutex_);
  for (auto it = scenes_.rbegin(); it != scenes_.rend(); ++it) {
    // A count of 1 means only the list holds the scene; Find cannot hand it out while the mutex is
    // held.
    if (it->second.use_count() == 1) {
      forgotten = std::move(it->second);
      // A reverse iterator's base() lies one element further back, hence the next().
      scenes_.erase(std::next(it).base());
      return true;
    }
  }
  return false;
}

}  // namespace korrender
