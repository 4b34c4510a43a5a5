// The held scenes, shared by every render of the process.
#include "HeldScenes.h"

#include <mutex>
#include <set>
#include <utility>

namespace korrender {
namespace {

std::mutex heldMutex;
std::set<std::pair<std::string, std::string>> held;

}  // namespace

bool ServerHolds(const std::string& server, const std::string& digest) {
  std::lock_guard lock(heldMutex);
  return held.count({server, digest}) != 0;
}

void SetHeld(const std::string& server, const std::string& digest, bool holds) {
  std::lock_guard lock(heldMutex);
  if (holds) {
    held.insert({server, digest});
  } else {
    held.erase({server, digest});
  }
}

}  // namespace korrender
