// The scenes the server holds for later jobs of the same scene, which then skip its upload: the
// few most recently used.
#pragma once

#include "Cluster.h"

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace korrender {

class SceneStore {
 public:
  explicit SceneStore(std::size_t capacity) : capacity_(capacity) {}
  // Null when not held; a scene found counts as used.
  std::shared_ptr<const HeldScene> Find(const std::string& digest);
  // Holds `scene` under `digest`, forgetting the least recently used beyond the capacity.
  void Keep(const std::string& digest, std::shared_ptr<const HeldScene> scene);
  // Forgets the least recently used scene no job renders, giving back its memory; false when
  // every held scene is in use.
  bool ForgetOneUnused();

 private:
  const std::size_t capacity_;
  std::mutex mutex_;
  std::list<std::pair<std::string, std::shared_ptr<const HeldScene>>> scenes_;  // most recent first
};

}  // namespace korrender
