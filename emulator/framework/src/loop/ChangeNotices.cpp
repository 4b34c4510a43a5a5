// Change notices: the listeners and their calls.
#include "loop/ChangeNotices.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace {

struct Listeners {
  std::mutex mutex;
  std::vector<std::pair<int, std::shared_ptr<koremu::ChangeListener>>> entries;
  int nextId = 1;
  std::atomic<int> count{0};  // lets a change skip the lock when nobody listens
};

Listeners& TheListeners() {
  static auto* listeners = new Listeners;  // changes happen during teardown at exit too
  return *listeners;
}

}  // namespace

namespace koremu {

int AddChangeListener(ChangeListener listener) {
  Listeners& all = TheListeners();
  std::lock_guard lock(all.mutex);
  const int id = all.nextId++;
  all.entries.emplace_back(id, std::make_shared<ChangeListener>(std::move(listener)));
  all.count.store(static_cast<int>(all.entries.size()));
  return id;
}

void RemoveChangeListener(int id) {
  Listeners& all = TheListeners();
  std::lock_guard lock(all.mutex);
  std::erase_if(all.entries, [id](const auto& entry) { return entry.first == id; });
  all.count.store(static_cast<int>(all.entries.size()));
}

namespace notices {

void Notify(ChangeKind kind, const void* subject, bool destroyed) {
  Listeners& all = TheListeners();
  if (all.count.load(std::memory_order_relaxed) == 0) return;
  std::vector<std::shared_ptr<ChangeListener>> listeners;
  {
    std::lock_guard lock(all.mutex);
    for (const auto& entry : all.entries) listeners.push_back(entry.second);
  }
  // Called without the lock: a listener may add or remove listeners.
  const Change change{kind, subject, destroyed};
  for (const auto& listener : listeners) (*listener)(change);
}

}  // namespace notices
}  // namespace koremu
