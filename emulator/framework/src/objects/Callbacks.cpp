// The callback mechanism: registrations by publisher, and dispatches that keep the host's rules.
#include "objects/Lifetime.h"
#include "objects/Classes.h"
#include "objects/Subscriptions.h"
#include "objects/ObjectNames.h"
#include "KOREventSubscriber.h"
#include "KORMetaClass.h"
#include "koremu/Journal.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// One registration, shared between the registry and the dispatches that copied its pointer:
// removal takes it off the registry's list, yet a dispatch under way can still read `active`.
// Neither the subscriber nor the publisher is referenced here; their destructors take the
// registration out instead.
struct Registration {
  int id;
  KOREventSubscriber* subscriber;
  const KORBaseUnknown* publisher;
  std::string notification;
  KORSubscriberMethod method;
  void* clientData;
  bool active = true;  // false once removed; a dispatch under way checks it before each call
};

using RegistrationPtr = std::shared_ptr<Registration>;

// Registrations are made and removed on the interactive thread, but publishers (notification
// objects, for one) may be destroyed on any thread: the registry is locked, and never held
// while a callback runs.
struct Registry {
  std::mutex mutex;
  int lastId = 0;
  std::unordered_map<const KORBaseUnknown*, std::vector<RegistrationPtr>> byPublisher;
  // Active registrations per subscriber, raised by AddCallback and lowered by Deactivate.
  // DropSubscriber looks here first, so a subscriber without any costs no walk over the
  // publishers.
  std::unordered_map<const KOREventSubscriber*, int> perSubscriber;
  std::atomic<std::size_t> total{0};  // lets every destruction skip the lock when none exist

  // Needs the mutex held, as lastId is a plain int. After INT_MAX the ids restart at 1, because
  // AddCallback returns 0 for "none" and RemoveCallback ignores it.
  int NextId() {
    lastId = lastId == INT_MAX ? 1 : lastId + 1;  // positive, never 0
    return lastId;
  }

  // Called with the mutex held.
  void Deactivate(Registration& registration) {
    // Only marks and counts: the caller takes the registration off its list, and must do both
    // exactly once or the counts drift from the lists.
    registration.active = false;
    auto count = perSubscriber.find(registration.subscriber);
    // The entry goes with the last registration: a subscriber with two goes from 2 to 1, and the
    // next removal erases it.
    if (count != perSubscriber.end() && --count->second == 0) perSubscriber.erase(count);
    total.fetch_sub(1);
  }
};

Registry& TheRegistry() {
  static auto* registry = new Registry;  // subscribers and publishers die at exit too
  return *registry;
}

// Drops the registrations satisfying `match`; called with the mutex held.
template <typename Match>
void DropWhere(Registry& registry, Match match) {
  // Registrations are indexed by publisher only, so finding those of a subscriber means walking
  // all the lists.
  for (auto it = registry.byPublisher.begin(); it != registry.byPublisher.end();) {
    auto& list = it->second;
    std::erase_if(list, [&](const RegistrationPtr& r) {
      if (!match(*r)) return false;
      registry.Deactivate(*r);
      return true;
    });
    // A list left empty goes too. The erase returns the next position, since the erased iterator
    // can no longer be advanced.
    it = list.empty() ? registry.byPublisher.erase(it) : std::next(it);
  }
}

// The subscriber's reference for the length of one call, if someone holds it.
class DispatchHold {
 public:
  // A subscriber with count 0 is owned without references: AddRef and Release would take it from 0
  // to 1 and back to 0, and so delete it. With a count above 0, the extra reference keeps it alive
  // even if its callback lets go of the others; it is then destroyed when the hold ends.
  explicit DispatchHold(KOREventSubscriber* subscriber)
      : _subscriber(subscriber->GetRefCount() > 0 ? subscriber : nullptr) {
    if (_subscriber) _subscriber->AddRef();
  }
  ~DispatchHold() {
    if (_subscriber) _subscriber->Release();
  }
  DispatchHold(const DispatchHold&) = delete;
  DispatchHold& operator=(const DispatchHold&) = delete;

 private:
  KOREventSubscriber* _subscriber;
};

// Constant-initialized: the rendering room installs it while the library loads.
std::atomic<koremu::core::LogSubscriberDropper> logSubscriberDropper{nullptr};

}  // namespace

KORNotification::KORNotification() = default;
KORNotification::~KORNotification() = default;
KORMetaClass* KORNotification::GetMetaObject() const { return MetaObject(); }
const char* KORNotification::IsA() const { return MetaObject()->GetClassName(); }
int KORNotification::IsAKindOf(const char* className) const {
  return MetaObject()->IsAKindOf(className);
}
KORMetaClass* KORNotification::MetaObject() {
  static KORMetaClass* const meta = koremu::core::HostMeta(
      "KORNotification", Implementation, KORBaseUnknown::MetaObject(), sizeof(KORNotification));
  return meta;
}

KOREventSubscriber::KOREventSubscriber() = default;
KOREventSubscriber::~KOREventSubscriber() {
  // Removes the registrations in which this object is the subscriber. Those in which it is the
  // publisher go later, when ~KORBaseUnknown calls DropPublisher.
  koremu::core::DropSubscriber(this);
  if (koremu::core::LogSubscriberDropper drop = logSubscriberDropper.load()) drop(this);
}
KORMetaClass* KOREventSubscriber::GetMetaObject() const { return MetaObject(); }
const char* KOREventSubscriber::IsA() const { return MetaObject()->GetClassName(); }
int KOREventSubscriber::IsAKindOf(const char* className) const {
  return MetaObject()->IsAKindOf(className);
}
KORMetaClass* KOREventSubscriber::MetaObject() {
  static KORMetaClass* const meta = koremu::core::HostMeta(
      "KOREventSubscriber", Implementation, KORBaseUnknown::MetaObject(), sizeof(KOREventSubscriber));
  return meta;
}

// Registers `method` for one notification name of one publisher and returns the id that
// RemoveCallback needs. Repeating the same arguments makes a second registration with its own id,
// and the method then runs twice per notification. A null subscriber, publisher or method, or an
// empty name, registers nothing and returns 0.
KORCallback KOREventSubscriber::AddCallback(KOREventSubscriber* subscriber, KORBaseUnknown* publisher,
                                            const char* notificationName, KORSubscriberMethod method,
                                            void* clientData) {
  const std::string notification = notificationName ? notificationName : "";
  int id = 0;  // a registration that cannot be made is "none"
  if (subscriber && publisher && method && !notification.empty()) {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    id = registry.NextId();
    registry.byPublisher[publisher].push_back(std::make_shared<Registration>(
        Registration{id, subscriber, publisher, notification, method, clientData}));
    ++registry.perSubscriber[subscriber];
    registry.total.fetch_add(1);
  }
  // Written once the lock is released, and also for a refused registration, which shows id 0.
  koremu::Journal([&] { return "AddCallback " + koremu::detail::ObjectName(publisher) + " " +
                        (notification.empty() ? "-" : notification) + " " + std::to_string(id); });
  return id;
}

// Both the id and the subscriber must match, so a subscriber cannot remove another's registration
// by its id. Called from within a callback, it also stops a dispatch under way from reaching the
// removed registration.
void KOREventSubscriber::RemoveCallback(KOREventSubscriber* subscriber, KORBaseUnknown* publisher,
                                        KORCallback id) {
  koremu::Journal([&] { return "RemoveCallback " + koremu::detail::ObjectName(publisher) + " " +
                        std::to_string(id); });
  if (!publisher || id == 0) return;
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  auto found = registry.byPublisher.find(publisher);
  if (found == registry.byPublisher.end()) return;
  auto& list = found->second;
  std::erase_if(list, [&](const RegistrationPtr& r) {
    if (r->id != id || r->subscriber != subscriber) return false;
    registry.Deactivate(*r);
    return true;
  });
  if (list.empty()) registry.byPublisher.erase(found);
}

namespace koremu::detail {

// Calls the matching subscribers in registration order, on the calling thread. The targets are
// copied under the lock and called without it, so a callback may add or remove registrations,
// publish again or destroy the publisher: DropPublisher deactivates what is left, and the loop
// skips it.
void Publish(KORBaseUnknown* publisher, const char* notification, void* data,
             KORNotification* notificationObject) {
  if (!publisher || !notification) return;
  Registry& registry = TheRegistry();
  // Those registered now; one added while the dispatch runs waits for the next notification.
  std::vector<RegistrationPtr> targets;
  {
    std::lock_guard lock(registry.mutex);
    auto found = registry.byPublisher.find(publisher);
    if (found == registry.byPublisher.end()) return;
    for (const RegistrationPtr& r : found->second) {
      // Compares the text, not the pointer: the caller's string need not be the one registered.
      if (r->notification == notification) targets.push_back(r);
    }
  }
  for (const RegistrationPtr& r : targets) {
    {
      // The lock covers this check alone; held during the call, it would deadlock a callback that
      // calls AddCallback, as the mutex is not recursive.
      std::lock_guard lock(registry.mutex);
      if (!r->active) continue;  // removed by an earlier callback of this dispatch
    }
    // A subscriber in its last Release on this thread may already have lost its derived parts, so
    // its method must not run.
    if (koremu::core::IsBeingReleased(r->subscriber)) continue;
    DispatchHold hold(r->subscriber);
    (r->subscriber->*(r->method))(notification, data, notificationObject, r->clientData, r->id);
  }
}

void DropPublisher(KORBaseUnknown* publisher) {
  Registry& registry = TheRegistry();
  // ~KORBaseUnknown comes here for every object, so the usual case of no registrations at all must
  // not cost a lock.
  if (registry.total.load() == 0) return;
  std::lock_guard lock(registry.mutex);
  auto found = registry.byPublisher.find(publisher);
  if (found == registry.byPublisher.end()) return;
  // Deactivated before the list is erased, since a dispatch may still hold copies of these
  // pointers.
  for (const RegistrationPtr& r : found->second) registry.Deactivate(*r);
  registry.byPublisher.erase(found);
}

int RegistrationCount(const KORBaseUnknown* publisher) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  auto found = registry.byPublisher.find(publisher);
  return found == registry.byPublisher.end() ? 0 : static_cast<int>(found->second.size());
}

}  // namespace koremu::detail

namespace koremu::core {

void DropSubscriber(const KOREventSubscriber* subscriber) {
  Registry& registry = TheRegistry();
  if (registry.total.load() == 0) return;
  std::lock_guard lock(registry.mutex);
  if (registry.perSubscriber.find(subscriber) == registry.perSubscriber.end()) return;
  DropWhere(registry, [subscriber](const Registration& r) { return r.subscriber == subscriber; });
}

// `match` runs with the mutex held, once per registration rather than once per subscriber; it must
// not call back into the registry.
void DropSubscribersIf(const std::function<bool(const KOREventSubscriber*)>& match) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  DropWhere(registry, [&](const Registration& r) { return match(r.subscriber); });
}

// Replaces the previous dropper; with null, ~KOREventSubscriber calls none.
void InstallLogSubscriberDropper(LogSubscriberDropper dropper) { logSubscriberDropper = dropper; }

}  // namespace koremu::core
