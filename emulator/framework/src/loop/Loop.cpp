// The host's event loop: its clock, time-outs (registered from any thread) and delayed destructions.
#include "objects/Lifetime.h"
#include "loop/TimeOuts.h"
#include "loop/DelayedDestruction.h"
#include "loop/Clock.h"
#include "commands/ModuleLibraries.h"
#include "KORCommand.h"
#include "koremu/Journal.h"
#include "koremu/Loop.h"
#include "loop/ChangeNotices.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct TimeOut {
  std::int64_t due;
  std::uint64_t order;  // registration order breaks ties of due time
  int delay;            // as registered: RemoveTimeOut matches on it
  KORCommand* command;
  void* clientData;
  KORTimeOutCallback callback;
};

struct Destruction {
  std::uint64_t order;
  KORCommand* command;
};

struct Loop {
  std::mutex mutex;
  std::condition_variable wake;  // a time-out was added while RunFor waits in real time
  std::int64_t virtualNow = 0;
  bool realTime = false;
  Clock::time_point realStart;
  std::int64_t realBase = 0;  // the clock when real time started, plus what Advance added since
  std::uint64_t nextOrder = 0;
  std::vector<TimeOut> timeOuts;
  std::uint64_t nextDestruction = 0;
  std::vector<Destruction> destructions;

  // Called with the mutex held.
  std::int64_t Now() const {
    if (!realTime) return virtualNow;
    return realBase +
           std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - realStart).count();
  }

  // The next time-out due by `limit`, removed from the list; false when none is. Mutex held.
  bool TakeDue(std::int64_t limit, TimeOut& taken) {
    auto next = std::min_element(timeOuts.begin(), timeOuts.end(), [](const TimeOut& a, const TimeOut& b) {
      return a.due != b.due ? a.due < b.due : a.order < b.order;
    });
    if (next == timeOuts.end() || next->due > limit) return false;
    taken = *next;
    timeOuts.erase(next);
    return true;
  }
};

std::atomic<void (*)(std::int64_t)> clockObserver{nullptr};

// Tells the observer where the clock stands; never with the loop's mutex held.
void Observe(std::int64_t nowMs) {
  if (auto observer = clockObserver.load()) observer(nowMs);
}

Loop& TheLoop() {
  static auto* loop = new Loop;  // commands destroyed at exit still leave it
  return *loop;
}

std::string NameOf(const KORCommand* command) {
  return command ? command->GetName().ConvertToChar() : "null";
}

// Runs one time-out callback and the turn that follows it.
std::atomic<std::uint64_t> timeOutsRun{0};

void Fire(const TimeOut& timeOut) {
  timeOutsRun.fetch_add(1, std::memory_order_relaxed);
  timeOut.callback(timeOut.command, timeOut.clientData);
  koremu::RunTurn();
}

}  // namespace

namespace koremu {

std::int64_t NowMs() {
  Loop& loop = TheLoop();
  std::lock_guard lock(loop.mutex);
  return loop.Now();
}

void RunTurn() {
  Loop& loop = TheLoop();
  Observe(NowMs());
  std::uint64_t limit;
  {
    std::lock_guard lock(loop.mutex);
    limit = loop.nextDestruction;  // those requested during this turn wait for the next one
  }
  for (;;) {
    KORCommand* command = nullptr;
    {
      std::lock_guard lock(loop.mutex);
      // A command destroyed meanwhile has left the list itself (~KORCommand).
      auto next = std::find_if(loop.destructions.begin(), loop.destructions.end(),
                               [limit](const Destruction& d) { return d.order < limit; });
      if (next == loop.destructions.end()) return;
      command = next->command;
      loop.destructions.erase(next);
    }
    core::ReleaseOwned(command);
  }
}

void Advance(std::int64_t ms) {
  Loop& loop = TheLoop();
  std::int64_t target;
  {
    std::lock_guard lock(loop.mutex);
    if (ms < 0) ms = 0;
    if (loop.realTime) {
      loop.realBase += ms;
      target = loop.Now();
    } else {
      target = loop.virtualNow + ms;
    }
  }
  for (;;) {
    TimeOut timeOut;
    bool due;
    bool onVirtualClock;
    std::int64_t now;
    {
      std::lock_guard lock(loop.mutex);
      due = loop.TakeDue(target, timeOut);
      onVirtualClock = !loop.realTime;
      if (onVirtualClock) loop.virtualNow = std::max(loop.virtualNow, due ? timeOut.due : target);
      now = loop.Now();
    }
    // What else happens on the clock (a render's passes) is done by then.
    if (onVirtualClock) Observe(now);
    if (!due) return;
    Fire(timeOut);
  }
}

bool IsRealTime() {
  Loop& loop = TheLoop();
  std::lock_guard lock(loop.mutex);
  return loop.realTime;
}

void SetRealTime(bool realTime) {
  Loop& loop = TheLoop();
  std::lock_guard lock(loop.mutex);
  if (realTime == loop.realTime) return;
  if (realTime) {
    loop.realBase = loop.virtualNow;
    loop.realStart = Clock::now();
  } else {
    loop.virtualNow = loop.Now();  // the clock stops where real time left it
  }
  loop.realTime = realTime;
}

void RunFor(std::int64_t ms) {
  Loop& loop = TheLoop();
  std::int64_t deadline;
  bool realTime;
  {
    std::lock_guard lock(loop.mutex);
    deadline = loop.Now() + std::max<std::int64_t>(ms, 0);
    realTime = loop.realTime;
  }
  if (!realTime) {
    Advance(ms);
    RunTurn();
    return;
  }
  for (;;) {
    TimeOut timeOut;
    {
      std::unique_lock lock(loop.mutex);
      if (!loop.TakeDue(loop.Now(), timeOut)) {
        const std::int64_t now = loop.Now();
        if (now >= deadline || !loop.realTime) break;
        std::int64_t until = deadline;
        for (const TimeOut& t : loop.timeOuts) until = std::min(until, t.due);
        loop.wake.wait_for(lock, std::chrono::milliseconds(std::max<std::int64_t>(until - now, 1)));
        continue;
      }
    }
    Fire(timeOut);
  }
  RunTurn();
}

int PendingTimeOutCount(const KORCommand* command) {
  Loop& loop = TheLoop();
  std::lock_guard lock(loop.mutex);
  if (!command) return static_cast<int>(loop.timeOuts.size());
  return static_cast<int>(std::count_if(loop.timeOuts.begin(), loop.timeOuts.end(),
                                        [command](const TimeOut& t) { return t.command == command; }));
}

std::uint64_t TimeOutsRun() { return timeOutsRun.load(std::memory_order_relaxed); }
std::int64_t NextTimeOutDueMs() {
  Loop& loop = TheLoop();
  std::lock_guard lock(loop.mutex);
  std::int64_t next = -1;
  for (const TimeOut& t : loop.timeOuts)
    if (next < 0 || t.due < next) next = t.due;
  return next;
}

int PendingDestructionCount() {
  Loop& loop = TheLoop();
  std::lock_guard lock(loop.mutex);
  return static_cast<int>(loop.destructions.size());
}

namespace core {

void AddTimeOut(int delay, KORCommand* command, void* clientData, KORTimeOutCallback callback) {
  Journal([&] { return "AddTimeOut " + NameOf(command) + " " + std::to_string(delay); });
  if (!callback) return;
  Loop& loop = TheLoop();
  {
    std::lock_guard lock(loop.mutex);
    // At least one millisecond: a time-out that re-arms itself must let the clock move on.
    const std::int64_t due = loop.Now() + std::max(delay, 1);
    loop.timeOuts.push_back({due, loop.nextOrder++, delay, command, clientData, callback});
  }
  loop.wake.notify_all();
  notices::Notify(ChangeKind::TimeOuts, command);
}

void RemoveTimeOut(int delay, KORCommand* command) {
  Journal([&] { return "RemoveTimeOut " + NameOf(command) + " " + std::to_string(delay); });
  Loop& loop = TheLoop();
  std::lock_guard lock(loop.mutex);
  std::erase_if(loop.timeOuts,
                [&](const TimeOut& t) { return t.delay == delay && t.command == command; });
}

void DropTimeOuts(const KORCommand* command) {
  Loop& loop = TheLoop();
  std::lock_guard lock(loop.mutex);
  std::erase_if(loop.timeOuts, [command](const TimeOut& t) { return t.command == command; });
}

void DropTimeOutsIf(const std::function<bool(const KORCommand*, std::uintptr_t)>& match) {
  Loop& loop = TheLoop();
  std::lock_guard lock(loop.mutex);
  std::erase_if(loop.timeOuts, [&](const TimeOut& t) {
    return match(t.command, reinterpret_cast<std::uintptr_t>(t.callback));
  });
}

void RequestDestruction(KORCommand* command) {
  Journal([&] { return "RequestDelayedDestruction " + NameOf(command); });
  if (!command) return;
  if (LibraryClosing()) {
    // The command's code is going away with its library: there is no later turn for it.
    DropPendingDestruction(command);
    ReleaseOwned(command);
    return;
  }
  Loop& loop = TheLoop();
  std::lock_guard lock(loop.mutex);
  const bool pending = std::any_of(loop.destructions.begin(), loop.destructions.end(),
                                   [command](const Destruction& d) { return d.command == command; });
  if (!pending) loop.destructions.push_back({loop.nextDestruction++, command});
}

void DropPendingDestruction(const KORBaseUnknown* object) {
  Loop& loop = TheLoop();
  std::lock_guard lock(loop.mutex);
  std::erase_if(loop.destructions, [object](const Destruction& d) {
    return static_cast<const KORBaseUnknown*>(d.command) == object;
  });
}

bool IsDestructionPending(const KORBaseUnknown* object) {
  Loop& loop = TheLoop();
  std::lock_guard lock(loop.mutex);
  return std::any_of(loop.destructions.begin(), loop.destructions.end(), [object](const Destruction& d) {
    return static_cast<const KORBaseUnknown*>(d.command) == object;
  });
}

void RunPendingDestructions() {
  // Destructions may request further ones (a controller releasing its dialogs); a bound keeps
  // a command that re-requests forever from hanging the host.
  for (int turn = 0; turn < 1000 && PendingDestructionCount() > 0; ++turn) RunTurn();
}

void SetClockObserver(void (*observer)(std::int64_t nowMs)) { clockObserver = observer; }

void ResetLoop() {
  Loop& loop = TheLoop();
  std::lock_guard lock(loop.mutex);
  loop.timeOuts.clear();
  loop.destructions.clear();
  loop.virtualNow = 0;
  loop.realTime = false;
  loop.realBase = 0;
}

}  // namespace core
}  // namespace koremu
