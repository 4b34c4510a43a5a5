// Names the journal uses for host objects; an object without one is named by its class.
#include "objects/ObjectNames.h"
#include "KORBaseUnknown.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace {

struct Names {
  std::mutex mutex;
  std::unordered_map<const KORBaseUnknown*, std::string> byObject;
  std::atomic<std::size_t> count{0};  // lets every destruction skip the lock when none is named
};

Names& TheNames() {
  static auto* names = new Names;
  return *names;
}

}  // namespace

namespace koremu::detail {

void SetObjectName(const KORBaseUnknown* object, const std::string& name) {
  if (!object) return;
  Names& names = TheNames();
  std::lock_guard lock(names.mutex);
  names.byObject[object] = name;
  names.count.store(names.byObject.size());
}

void ForgetObjectName(const KORBaseUnknown* object) {
  Names& names = TheNames();
  if (names.count.load() == 0) return;
  std::lock_guard lock(names.mutex);
  names.byObject.erase(object);
  names.count.store(names.byObject.size());
}

std::string ObjectName(const KORBaseUnknown* object) {
  if (!object) return "null";
  Names& names = TheNames();
  {
    std::lock_guard lock(names.mutex);
    auto found = names.byObject.find(object);
    if (found != names.byObject.end()) return found->second;
  }
  const char* className = object->IsA();
  return className ? className : "KORBaseUnknown";
}

}  // namespace koremu::detail

namespace koremu::core {

// A destroyed object's address may be reused: its name must not pass to the next object.
void ForgetNameOnDestruction(const KORBaseUnknown* object) { koremu::detail::ForgetObjectName(object); }

}  // namespace koremu::core
