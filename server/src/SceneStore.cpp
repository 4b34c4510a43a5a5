// The held scenes, most recently used first.
#include "SceneStore.h"

namespace korrender {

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

}  // namespace korrender
