// The renderer's log manager: registrations, and delivery of records on the renderer's thread.
//
// One persistent renderer thread carries out each EmitLog while the emitting thread waits.
// Subscribers are not counted from the renderer thread (a Release there could destroy an
// object on the wrong thread); instead RemoveCallback waits until no call of the removed
// registration is running on another thread. A subscriber destroyed without removing itself
// loses its registrations in its event-subscriber destructor, which waits the same way; the
// weak reference taken at registration is a second guard. All registration state, weak
// references included, is touched only under the manager's mutex; a delivering thread works
// from its own view of it and marks its calls in a slot of its own (see Deliver).
#include "RenderInternal.h"

#include "objects/HostAllocation.h"

#include "KORVisRayTracingLog.h"
#include "koremu/Journal.h"
#include "koremu/LogManager.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

const char* const kNotificationName = "KORVisRayTracingLogNotification";

struct Registration {
  int id;
  KOREventSubscriber* subscriber;
  KORSubscriberMethod method;
  KORBaseUnknown_WR alive;
};

// A callback under way: which registration, on which thread.
struct Call {
  int id;
  std::thread::id thread;
};

// A registration as a delivering thread sees it.
struct Entry {
  int id;
  KOREventSubscriber* subscriber;
  KORSubscriberMethod method;
};

// The call a thread is making at its outermost delivery (0 when none), read by the threads that
// remove registrations. Each on a cache line of its own: every delivery writes its thread's
// slot twice, and slots of threads delivering side by side must not share a line.
struct alignas(64) CallSlot {
  std::atomic<int> active{0};
  std::thread::id thread;
};

struct Manager {
  std::mutex mutex;
  std::condition_variable changed;  // a record was handed off or delivered, a call ended, stop asked
  std::vector<Registration> registrations;
  // Changes with every change of the registrations; a thread whose view was taken at another
  // value looks again.
  std::atomic<std::uint64_t> generation{1};
  std::vector<Call> calls;       // calls of nested deliveries
  std::vector<CallSlot*> slots;  // every thread's outermost call
  std::atomic<int> callWaiters{0};  // threads waiting for a call to end, told by `changed`
  int nextId = 1;

  std::thread renderer;
  std::thread::id rendererId;
  bool stop = false;
  // EmitLog's hand-off of one record to the renderer thread.
  bool handOffPosted = false;
  bool handOffDone = false;
  KORVisRayTracingLogNotification* handedOff = nullptr;
  std::exception_ptr handOffError;

  std::mutex emitting;  // one emission at a time
};

Manager& TheManager() {
  static auto* manager = new Manager;  // never destroyed: the exit hook below joins its thread
  return *manager;
}

// What each thread keeps from one delivery to the next, so that a steady flow of records takes
// no lock and allocates nothing in the manager: its view of the registrations, the slot where
// it marks its call, and for records emitted on its own account a notification that no
// subscriber kept (counted; null when there is none).
struct ThreadDeliveries {
  int depth = 0;
  KORVisRayTracingLogNotification* spare = nullptr;
  // The live registrations as this thread last saw them, at `viewGeneration`, and the ones a
  // delivery started with once the view changed under it.
  std::vector<Entry> view;
  std::vector<Entry> starting;
  std::uint64_t viewGeneration = 0;
  CallSlot* slot = nullptr;
  // A thread that ends leaves its spare to the others: releasing it here could reach the
  // object model's own per-thread state, already gone at this point of the thread's exit.
  ~ThreadDeliveries();
  void DropSpare() {
    if (spare) spare->Release();
    spare = nullptr;
  }
};

// Spares of threads that ended, taken up by the next thread that needs one (counted).
struct Orphans {
  std::mutex mutex;
  std::vector<KORVisRayTracingLogNotification*> spares;
  std::atomic<int> count{0};
};
Orphans& TheOrphans() {
  static auto* orphans = new Orphans;  // reached from threads ending after the library's exit
  return *orphans;
}

ThreadDeliveries::~ThreadDeliveries() {
  if (slot) {
    Manager& m = TheManager();
    {
      std::lock_guard<std::mutex> lock(m.mutex);
      std::erase(m.slots, slot);
    }
    delete slot;
    slot = nullptr;
  }
  if (!spare) return;
  Orphans& orphans = TheOrphans();
  std::lock_guard<std::mutex> lock(orphans.mutex);
  try {
    orphans.spares.push_back(spare);
    orphans.count.fetch_add(1);
  } catch (...) {
    // Memory exhausted: one notification is lost rather than the thread's exit.
  }
  spare = nullptr;
}

KORVisRayTracingLogNotification* TakeOrphan() {
  Orphans& orphans = TheOrphans();
  if (orphans.count.load(std::memory_order_relaxed) == 0) return nullptr;
  std::lock_guard<std::mutex> lock(orphans.mutex);
  if (orphans.spares.empty()) return nullptr;
  KORVisRayTracingLogNotification* spare = orphans.spares.back();
  orphans.spares.pop_back();
  orphans.count.fetch_sub(1);
  return spare;
}

void ReleaseOrphans() {
  Orphans& orphans = TheOrphans();
  std::vector<KORVisRayTracingLogNotification*> spares;
  {
    std::lock_guard<std::mutex> lock(orphans.mutex);
    spares.swap(orphans.spares);
    orphans.count.store(0);
  }
  for (KORVisRayTracingLogNotification* spare : spares) spare->Release();
}
// Initial-exec: the library is loaded with the program, and a delivery must not pay for a look-up.
__attribute__((tls_model("initial-exec"))) thread_local ThreadDeliveries threadDeliveries;

// A delivery from inside a callback (a record emitted there): the thread's slot holds the
// outer call, so this one is marked in the shared list of calls, under the mutex.
std::exception_ptr DeliverNested(KORNotification* notification, ThreadDeliveries& thread) {
  Manager& m = TheManager();
  const std::thread::id self = std::this_thread::get_id();
  std::vector<int> ids;
  struct Depth {
    int& depth;
    explicit Depth(int& d) : depth(d) { ++depth; }
    ~Depth() { --depth; }
  } depth(thread.depth);
  std::exception_ptr error;
  // One lock per registration called and one at the end: ending a call and looking up the
  // next share a lock.
  std::unique_lock<std::mutex> lock(m.mutex);
  for (const Registration& r : m.registrations) ids.push_back(r.id);
  for (int id : ids) {
    auto it = std::find_if(m.registrations.begin(), m.registrations.end(),
                           [id](const Registration& r) { return r.id == id; });
    if (it == m.registrations.end() || !it->alive.Get()) continue;
    KOREventSubscriber* subscriber = it->subscriber;
    KORSubscriberMethod method = it->method;
    m.calls.push_back({id, self});
    lock.unlock();
    try {
      (subscriber->*method)(kNotificationName, nullptr, notification, nullptr, id);
    } catch (...) {
      if (!error) error = std::current_exception();
    }
    lock.lock();
    auto call = std::find_if(m.calls.begin(), m.calls.end(),
                             [id, self](const Call& c) { return c.id == id && c.thread == self; });
    if (call != m.calls.end()) m.calls.erase(call);
    if (m.callWaiters.load() > 0) m.changed.notify_all();
  }
  return error;
}

// Tells the threads waiting for a call to end that one did.
void CallEnded(Manager& m) {
  if (m.callWaiters.load() == 0) return;
  std::lock_guard<std::mutex> lock(m.mutex);
  m.changed.notify_all();
}

// Takes this thread's view of the live registrations again. Called without the mutex.
void LookAgain(Manager& m, ThreadDeliveries& thread) {
  std::lock_guard<std::mutex> lock(m.mutex);
  thread.view.clear();
  for (const Registration& r : m.registrations)
    if (r.alive.Get()) thread.view.push_back({r.id, r.subscriber, r.method});
  thread.viewGeneration = m.generation.load();
}

const Entry* Find(const std::vector<Entry>& view, int id) {
  for (const Entry& e : view)
    if (e.id == id) return &e;
  return nullptr;
}

// Calls every registration present when the delivery starts and still present, and alive,
// when its turn comes. Returns the first exception a callback raised.
//
// The outermost delivery on a thread takes no lock while the registrations stay as they are:
// it marks the call it makes in its thread's slot and then checks that the registrations have
// not changed since it looked (both sequentially consistent). A removal changes them first and
// then reads the slots, so either the delivery sees the change and looks again, or the removal
// sees the call and waits for it. Liveness is checked whenever the thread looks again; a
// subscriber being destroyed drops its registrations (a change) before its memory goes.
std::exception_ptr Deliver(KORNotification* notification,
                           ThreadDeliveries& thread = threadDeliveries) {
  Manager& m = TheManager();
  if (thread.depth > 0) return DeliverNested(notification, thread);
  struct Depth {
    int& depth;
    explicit Depth(int& d) : depth(d) { ++depth; }
    ~Depth() { --depth; }
  } depth(thread.depth);
  if (!thread.slot) {
    auto* slot = new CallSlot;
    slot->thread = std::this_thread::get_id();
    std::lock_guard<std::mutex> lock(m.mutex);
    m.slots.push_back(slot);
    thread.slot = slot;
  }
  if (m.generation.load(std::memory_order_acquire) != thread.viewGeneration) LookAgain(m, thread);
  // The registrations present when the delivery started: the view itself, until the thread
  // has to look again; they are set aside first.
  const std::vector<Entry>* starting = &thread.view;
  std::exception_ptr error;
  for (std::size_t next = 0; next < starting->size(); ++next) {
    const int id = (*starting)[next].id;
    for (;;) {
      const Entry* entry = Find(thread.view, id);
      if (!entry) break;  // removed, or found dead, since the delivery started
      const Entry call = *entry;
      thread.slot->active.store(call.id);
      if (m.generation.load() != thread.viewGeneration) {
        thread.slot->active.store(0);
        CallEnded(m);
        if (starting == &thread.view) {
          thread.starting = thread.view;
          starting = &thread.starting;
        }
        LookAgain(m, thread);
        continue;
      }
      try {
        (call.subscriber->*call.method)(kNotificationName, nullptr, notification, nullptr, call.id);
      } catch (...) {
        if (!error) error = std::current_exception();
      }
      thread.slot->active.store(0);
      CallEnded(m);
      break;
    }
  }
  return error;
}

void RendererLoop() {
  Manager& m = TheManager();
  std::unique_lock<std::mutex> lock(m.mutex);
  for (;;) {
    m.changed.wait(lock, [&m] { return m.stop || m.handOffPosted; });
    if (m.handOffPosted) {
      m.handOffPosted = false;
      KORVisRayTracingLogNotification* notification = m.handedOff;
      lock.unlock();
      std::exception_ptr error = Deliver(notification);
      lock.lock();
      m.handOffError = error;
      m.handOffDone = true;
      m.changed.notify_all();
      continue;
    }
    return;  // stop asked and nothing left to deliver
  }
}

// Stops and joins the renderer thread; it is started again by the next emission. Called on
// the renderer thread itself (a reset from inside a log callback), it leaves the thread running.
void StopRenderer() {
  Manager& m = TheManager();
  {
    std::lock_guard<std::mutex> lock(m.mutex);
    if (!m.renderer.joinable() || m.rendererId == std::this_thread::get_id()) return;
  }
  std::lock_guard<std::mutex> one(m.emitting);  // lets an emission under way finish first
  std::thread renderer;
  {
    std::lock_guard<std::mutex> lock(m.mutex);
    m.stop = true;
    renderer.swap(m.renderer);
  }
  m.changed.notify_all();
  if (renderer.joinable()) renderer.join();
  std::lock_guard<std::mutex> lock(m.mutex);
  m.stop = false;
  m.rendererId = std::thread::id();
}

// Null only when memory is really exhausted; subscribers are then called without one.
KORVisRayTracingLogNotification* NewNotification(const KORVisRayTracingLogNotification::LogInfo& info) {
  koremu::core::InternalAllocation internal;
  return new KORVisRayTracingLogNotification(info);
}

// The renderer thread is joined when the library goes away at process exit.
struct RendererJoiner {
  ~RendererJoiner() { StopRenderer(); }
} rendererJoiner;

}  // namespace

int KORVisRayTracingLogManager::AddCallback(KOREventSubscriber* subscriber, KORSubscriberMethod method) {
  if (!subscriber || !method) return 0;  // nothing to call: no registration
  Manager& m = TheManager();
  int id;
  {
    std::lock_guard<std::mutex> lock(m.mutex);
    id = m.nextId++;
    m.registrations.push_back({id, subscriber, method, KORBaseUnknown_WR(subscriber)});
    m.generation.fetch_add(1);
  }
  koremu::Journal([&] { return std::string("AddCallback logmanager ") + kNotificationName + " " +
                        std::to_string(id); });
  return id;
}

void KORVisRayTracingLogManager::RemoveCallback(KOREventSubscriber* subscriber, int id) {
  koremu::Journal([&] { return "RemoveCallback logmanager " + std::to_string(id); });
  Manager& m = TheManager();
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock<std::mutex> lock(m.mutex);
  auto it = std::find_if(m.registrations.begin(), m.registrations.end(), [&](const Registration& r) {
    return r.id == id && r.subscriber == subscriber;
  });
  if (it != m.registrations.end()) m.registrations.erase(it);
  m.generation.fetch_add(1);  // before the slots are read: see Deliver
  // A call of this registration on the calling thread itself is the caller's own frame: waiting
  // for it would never end.
  m.callWaiters.fetch_add(1);
  m.changed.wait(lock, [&] {
    return std::none_of(m.calls.begin(), m.calls.end(),
                        [&](const Call& c) { return c.id == id && c.thread != self; }) &&
           std::none_of(m.slots.begin(), m.slots.end(),
                        [&](const CallSlot* c) { return c->thread != self && c->active.load() == id; });
  });
  m.callWaiters.fetch_sub(1);
}

namespace koremu::rendering {

void DropLogSubscriber(KOREventSubscriber* subscriber) {
  Manager& m = TheManager();
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock<std::mutex> lock(m.mutex);
  std::vector<int> dropped;
  for (const Registration& r : m.registrations)
    if (r.subscriber == subscriber) dropped.push_back(r.id);
  if (dropped.empty()) return;
  std::erase_if(m.registrations, [&](const Registration& r) { return r.subscriber == subscriber; });
  m.generation.fetch_add(1);
  auto dropping = [&](int id) { return std::find(dropped.begin(), dropped.end(), id) != dropped.end(); };
  m.callWaiters.fetch_add(1);
  m.changed.wait(lock, [&] {
    return std::none_of(m.calls.begin(), m.calls.end(),
                        [&](const Call& c) { return c.thread != self && dropping(c.id); }) &&
           std::none_of(m.slots.begin(), m.slots.end(),
                        [&](const CallSlot* c) { return c->thread != self && dropping(c->active.load()); });
  });
  m.callWaiters.fetch_sub(1);
}

}  // namespace koremu::rendering

namespace koremu {

void EmitLog(const KORVisRayTracingLogNotification::LogInfo& info) {
  Manager& m = TheManager();
  bool onRenderer;
  {
    std::lock_guard<std::mutex> lock(m.mutex);
    onRenderer = m.renderer.joinable() && m.rendererId == std::this_thread::get_id();
  }
  if (onRenderer) {
    // Emitted from a log callback: the renderer thread is this one, so deliver right here.
    KORVisRayTracingLogNotification* nested = NewNotification(info);
    if (nested) nested->AddRef();
    std::exception_ptr error = Deliver(nested);
    if (nested) nested->Release();
    if (error) std::rethrow_exception(error);
    return;
  }

  std::lock_guard<std::mutex> one(m.emitting);
  KORVisRayTracingLogNotification* notification = NewNotification(info);
  if (notification) notification->AddRef();
  std::exception_ptr error;
  {
    std::unique_lock<std::mutex> lock(m.mutex);
    if (!m.renderer.joinable()) {
      m.renderer = std::thread(RendererLoop);
      m.rendererId = m.renderer.get_id();
    }
    m.handedOff = notification;
    m.handOffDone = false;
    m.handOffPosted = true;
    m.changed.notify_all();
    m.changed.wait(lock, [&m] { return m.handOffDone; });
    m.handedOff = nullptr;
    error = m.handOffError;
    m.handOffError = nullptr;
  }
  if (notification) notification->Release();
  if (error) std::rethrow_exception(error);
}

void EmitLogFromThisThread(const KORVisRayTracingLogNotification::LogInfo& info) {
  ThreadDeliveries& thread = threadDeliveries;
  KORVisRayTracingLogNotification* notification = nullptr;
  if (!thread.spare) thread.spare = TakeOrphan();
  if (KORVisRayTracingLogNotification* spare = thread.spare) {
    thread.spare = nullptr;
    try {
      // The notification is this manager's own object and nobody else holds it: its record is
      // overwritten in place, reusing the strings' storage.
      const_cast<KORVisRayTracingLogNotification::LogInfo&>(spare->GetLogInfo()) = info;
      notification = spare;
    } catch (...) {
      spare->Release();
    }
  }
  if (!notification) {
    notification = NewNotification(info);
    if (notification) notification->AddRef();
  }
  (void)Deliver(notification, thread);
  if (!notification) return;
  // Kept for the next record only when no subscriber holds it (the count is ours alone, read
  // with acquire ordering: a subscriber's last use, before its Release, comes ahead of the
  // reuse) and no nested emission already put one aside.
  if (!thread.spare && notification->GetRefCount() == 1) {
    thread.spare = notification;
    return;
  }
  notification->Release();
}

void SendToLogSubscribers(KORNotification* notification) { (void)Deliver(notification); }

}  // namespace koremu

namespace koremu::rendering {

int LogRegistrationCount() {
  Manager& m = TheManager();
  std::lock_guard<std::mutex> lock(m.mutex);
  return static_cast<int>(std::count_if(m.registrations.begin(), m.registrations.end(),
                                        [](const Registration& r) { return r.alive.Get() != nullptr; }));
}

void ResetLogManager() {
  threadDeliveries.DropSpare();
  ReleaseOrphans();
  Manager& m = TheManager();
  {
    std::lock_guard<std::mutex> lock(m.mutex);
    m.registrations.clear();
    m.generation.fetch_add(1);
  }
  StopRenderer();
}

}  // namespace koremu::rendering
