// Tests of the renderer's log records and of log delivery on the renderer's thread.
#include "ModuleFixture.h"

#include "KORVisRayTracingLog.h"
#include "koremu/Host.h"
#include "koremu/Journal.h"
#include "koremu/LogManager.h"
#include "koremu/Renderer.h"
#include "koremu/WholeHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vrttc_test {
namespace {

using LogInfo = KORVisRayTracingLogNotification::LogInfo;
using Strings = std::vector<std::string>;

// Records each delivery; `during` runs inside the callback, on the renderer thread.
class LogSubscriber : public KOREventSubscriber {
 public:
  struct Call {
    std::string name;
    void* data;
    void* clientData;
    int id;
    bool withNotification;
    std::string text;
    std::thread::id thread;
    KORNotification* object;  // valid only during the call, unless the test keeps a reference
  };

  // The reference taken here belongs to the caller, who gives it back with Release; the object
  // lives on the heap because its last Release destroys it.
  static LogSubscriber* Make() {
    auto* subscriber = new LogSubscriber;
    subscriber->AddRef();
    return subscriber;
  }
  // Keeps the id in the object as well as returning it, so a callback can remove its own
  // registration through `self.id`.
  int Subscribe() {
    id = KORVisRayTracingLogManager::AddCallback(
        this, static_cast<KORSubscriberMethod>(&LogSubscriber::OnLog));
    return id;
  }

  // Stores the call first and runs `during` second, so `during` already finds the current delivery
  // in Calls(), as the last entry when one thread emits.
  void OnLog(const char* name, void* data, KORNotification* notification, void* clientData,
             KORCallback callbackId) {
    // A notification of another type, or none, gives null here; the call is still recorded, with
    // withNotification false and an empty text.
    auto* log = dynamic_cast<KORVisRayTracingLogNotification*>(notification);
    {
      // The lock covers only the push. It must be gone before `during` runs, because `during` may
      // call Calls() or emit a nested record, and both take this non-recursive mutex again.
      std::lock_guard<std::mutex> lock(mutex);
      calls.push_back({name, data, clientData, callbackId, log != nullptr,
                       log ? log->GetLogInfo().text.ConvertToChar() : "",
                       std::this_thread::get_id(), notification});
    }
    if (during) during(*this);
  }

  // Hands out a copy made under the lock, so a test can go through it while another thread is
  // still adding deliveries.
  std::vector<Call> Calls() {
    std::lock_guard<std::mutex> lock(mutex);
    return calls;
  }

  int id = 0;
  // Set this before Subscribe: OnLog reads it without the lock, on whichever thread delivers.
  std::function<void(LogSubscriber&)> during;

 private:
  std::mutex mutex;
  std::vector<Call> calls;
};

LogInfo Record(const char* text) {
  LogInfo info;
  info.level = KORVisRayTracingLogNotification::LevelInfo;
  info.text = text;
  return info;
}

class LogManagerTest : public HostTest {};

// The subscriber's call sets `entered`, lasts 100 ms, then sets `left`.
void SlowDown(LogSubscriber* subscriber, std::atomic<bool>& entered, std::atomic<bool>& left) {
  // Both flags are captured by reference, so they must outlive the last delivery to this
  // subscriber.
  subscriber->during = [&entered, &left](LogSubscriber&) {
    // `entered` releases the thread that waits to remove or destroy the subscriber while this call
    // is still asleep. `left` comes last, so a removal that returned early would read it as false.
    entered = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    left = true;
  };
}

TEST_F(LogManagerTest, LevelNames) {
  using N = KORVisRayTracingLogNotification;
  // The last two rows pass numbers outside the named levels, for which the lookup must still give
  // a printable name.
  const struct {
    int level;
    const char* name;
  } cases[] = {{N::LevelDebug, "Debug"},     {N::LevelTrace, "Trace"}, {N::LevelDetail, "Detail"},
               {N::LevelProgress, "Progress"}, {N::LevelInfo, "Info"},   {N::LevelConfig, "Config"},
               {N::LevelWarning, "Warning"}, {N::LevelError, "Error"},
               {8, "Unknown"},               {42, "Unknown"}};
  for (const auto& c : cases)
    EXPECT_STREQ(LogInfo::GetLogLevelAsString(static_cast<N::LogLevel>(c.level)), c.name);
}

TEST_F(LogManagerTest, RecordsCopyEveryField) {
  LogInfo info;
  info.timeStamp = 1700000000;
  info.level = KORVisRayTracingLogNotification::LevelProgress;
  // The two escapes are the UTF-8 bytes of one accented letter. The second escape ends at the t,
  // which is not a hex digit, so the literal need not be split.
  info.text = "Rendering \xC3\xA9tape";
  info.detail1 = "d1";
  info.detail2 = "d2";
  info.progress = 0.5f;
  info.sourceId = 7;
  // The record passes through the notification, then a copy construction, then an assignment; the
  // loop below checks the last two, so a field dropped at any stage shows up.
  KORVisRayTracingLogNotification notification(info);
  LogInfo copy(notification.GetLogInfo());
  LogInfo assigned;
  assigned = copy;
  for (const LogInfo* c : {&copy, &assigned}) {
    EXPECT_EQ(c->timeStamp, 1700000000);
    EXPECT_EQ(c->level, KORVisRayTracingLogNotification::LevelProgress);
    EXPECT_STREQ(c->text.ConvertToChar(), "Rendering \xC3\xA9tape");
    EXPECT_STREQ(c->detail1.ConvertToChar(), "d1");
    EXPECT_STREQ(c->detail2.ConvertToChar(), "d2");
    // 0.5 has an exact float representation, so plain equality is enough.
    EXPECT_EQ(c->progress, 0.5f);
    EXPECT_EQ(c->sourceId, 7u);
  }
}

TEST_F(LogManagerTest, DeliveryRunsOnTheRendererThread) {
  LogSubscriber* subscriber = LogSubscriber::Make();
  const int id = subscriber->Subscribe();
  ASSERT_NE(id, 0);
  EXPECT_EQ(koremu::SubscriptionCount("logmanager"), 1);

  koremu::EmitLog(Record("first"));

  // Read straight after EmitLog with no wait: the test counts on EmitLog returning only once the
  // renderer thread has delivered the record.
  std::vector<LogSubscriber::Call> calls = subscriber->Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].name, "KORVisRayTracingLogNotification");
  EXPECT_EQ(calls[0].data, nullptr);
  EXPECT_EQ(calls[0].clientData, nullptr);
  EXPECT_EQ(calls[0].id, id);
  EXPECT_TRUE(calls[0].withNotification);
  EXPECT_EQ(calls[0].text, "first");
  EXPECT_NE(calls[0].thread, std::this_thread::get_id());

  // The host's own notification does not use up a failure meant for the module.
  koremu::FailNextAllocations(1);
  koremu::EmitLog(Record("second"));
  calls = subscriber->Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_TRUE(calls[1].withNotification);
  // Clears the failure armed above, which the emission should have left unused, so that it cannot
  // strike a later allocation.
  koremu::FailNextAllocations(0);

  KORVisRayTracingLogManager::RemoveCallback(subscriber, id);
  koremu::EmitLog(Record("after"));
  EXPECT_EQ(subscriber->Calls().size(), 2u);
  EXPECT_EQ(koremu::SubscriptionCount("logmanager"), 0);
  // The whole journal is compared, so this also checks that emitting records and delivering them
  // leave no entries, and that the id in both lines is the one AddCallback returned.
  EXPECT_EQ(koremu::JournalEntries(),
            (Strings{"AddCallback logmanager KORVisRayTracingLogNotification " + std::to_string(id),
                     "RemoveCallback logmanager " + std::to_string(id)}));
  subscriber->Release();
}

TEST_F(LogManagerTest, IdsAreDistinctAndNeverZeroThread) {
  LogSubscriber* a = LogSubscriber::Make();
  LogSubscriber* b = LogSubscriber::Make();
  const int first = a->Subscribe();
  const int second = b->Subscribe();
  EXPECT_NE(first, 0);
  EXPECT_NE(second, 0);
  EXPECT_NE(first, second);
  // Removing with the wrong subscriber, or an id nobody holds, removes nothing.
  KORVisRayTracingLogManager::RemoveCallback(a, second);
  KORVisRayTracingLogManager::RemoveCallback(a, 123456);
  // One delivery each shows that both registrations survived the two mismatched removals above.
  koremu::EmitLog(Record("both"));
  EXPECT_EQ(a->Calls().size(), 1u);
  EXPECT_EQ(b->Calls().size(), 1u);
  // A null subscriber cannot be called back: no registration.
  EXPECT_EQ(KORVisRayTracingLogManager::AddCallback(nullptr, nullptr), 0);
  KORVisRayTracingLogManager::RemoveCallback(a, first);
  KORVisRayTracingLogManager::RemoveCallback(b, second);
  a->Release();
  b->Release();
}

TEST_F(LogManagerTest, RemoveCallbackWaitsForTheCallInFlightOnTheRendererThread) {
  LogSubscriber* subscriber = LogSubscriber::Make();
  std::atomic<bool> entered{false};
  std::atomic<bool> left{false};
  SlowDown(subscriber, entered, left);
  const int id = subscriber->Subscribe();

  std::atomic<bool> leftWhenRemoved{false};
  std::thread remover([&] {
    while (!entered) std::this_thread::yield();
    // Must block until the slow callback has returned. It is called only after `entered` is set,
    // so the call is in progress when removal starts.
    KORVisRayTracingLogManager::RemoveCallback(subscriber, id);
    // Taken before Release, so it tells whether removal itself waited and not whether destruction
    // did.
    leftWhenRemoved = left.load();
    subscriber->Release();  // destroyed at once; nothing may touch it any more
  });
  // Delivers on the renderer thread while the remover thread spins on `entered`; without this
  // emission the remover would never go on.
  koremu::EmitLog(Record("slow"));
  remover.join();

  EXPECT_TRUE(leftWhenRemoved);
  koremu::EmitLog(Record("after"));  // would reach a destroyed subscriber if it were still held
}

TEST_F(LogManagerTest, RemovingItselfFromItsOwnCallbackDoesNotWaitForItselfThread) {
  LogSubscriber* subscriber = LogSubscriber::Make();
  subscriber->during = [](LogSubscriber& self) {
    // This runs inside the very call that a removal from another thread would wait for; waiting
    // here would never end. The first record is still counted, the second must not arrive, hence
    // one call.
    KORVisRayTracingLogManager::RemoveCallback(&self, self.id);
  };
  subscriber->Subscribe();
  koremu::EmitLog(Record("one"));
  koremu::EmitLog(Record("two"));
  EXPECT_EQ(subscriber->Calls().size(), 1u);
  subscriber->Release();
}

TEST_F(LogManagerTest, RegistrationMadeDuringDeliveryWaitsForTheNextRecordThread) {
  LogSubscriber* first = LogSubscriber::Make();
  LogSubscriber* second = LogSubscriber::Make();
  first->during = [second](LogSubscriber& self) {
    // OnLog stores the call before running this, so the size is 1 during the first record and 2
    // during the second: `second` is subscribed exactly once.
    if (self.Calls().size() == 1) second->Subscribe();
  };
  first->Subscribe();
  koremu::EmitLog(Record("one"));
  // `second` was registered while "one" was being delivered, so that record must pass it by.
  EXPECT_TRUE(second->Calls().empty());
  koremu::EmitLog(Record("two"));
  ASSERT_EQ(second->Calls().size(), 1u);
  EXPECT_EQ(second->Calls()[0].text, "two");
  KORVisRayTracingLogManager::RemoveCallback(first, first->id);
  KORVisRayTracingLogManager::RemoveCallback(second, second->id);
  first->Release();
  second->Release();
}

TEST_F(LogManagerTest, EmittingFromACallbackDeliversInPlaceThread) {
  LogSubscriber* subscriber = LogSubscriber::Make();
  subscriber->during = [](LogSubscriber& self) {
    // The size check stops the recursion: it is 1 for "outer", which emits "nested", and 2 for
    // "nested", which emits nothing.
    if (self.Calls().size() == 1) koremu::EmitLog(Record("nested"));
  };
  subscriber->Subscribe();
  koremu::EmitLog(Record("outer"));
  std::vector<LogSubscriber::Call> calls = subscriber->Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].text, "nested");
  // Equal thread ids show that the nested record was delivered within the outer call and not
  // handed to another thread.
  EXPECT_EQ(calls[0].thread, calls[1].thread);
  KORVisRayTracingLogManager::RemoveCallback(subscriber, subscriber->id);
  subscriber->Release();
}

TEST_F(LogManagerTest, DestroyedOrResetRegistrationsAreNeverCalledThread) {
  LogSubscriber* gone = LogSubscriber::Make();
  gone->Subscribe();
  gone->Release();  // destroyed without removing itself
  EXPECT_EQ(koremu::SubscriptionCount("logmanager"), 0);
  koremu::EmitLog(Record("nobody"));

  // The opposite case: this subscriber stays alive, and it is the reset of the host that must drop
  // its registration.
  LogSubscriber* kept = LogSubscriber::Make();
  kept->Subscribe();
  koremu::ResetHost();
  EXPECT_EQ(koremu::SubscriptionCount("logmanager"), 0);
  koremu::EmitLog(Record("after reset"));
  EXPECT_TRUE(kept->Calls().empty());
  kept->Release();
}

// A subscriber destroyed without removing itself, while the renderer is calling it: its
// destruction waits for that call, and no later record reaches it.
TEST_F(LogManagerTest, DestroyingASubscriberWaitsForItsCallInFlightThread) {
  LogSubscriber* subscriber = LogSubscriber::Make();
  std::atomic<bool> entered{false};
  std::atomic<bool> left{false};
  SlowDown(subscriber, entered, left);
  subscriber->Subscribe();

  std::atomic<bool> leftWhenDestroyed{false};
  std::thread destroyer([&] {
    while (!entered) std::this_thread::yield();
    // This is the last reference, so the destructor runs here, while the renderer thread is still
    // inside OnLog; it has to hold back until that call ends.
    subscriber->Release();  // no RemoveCallback first
    // Reads only flags owned by the test, since the subscriber no longer exists at this point.
    leftWhenDestroyed = left.load();
  });
  koremu::EmitLog(Record("slow"));
  destroyer.join();

  EXPECT_TRUE(leftWhenDestroyed);
  EXPECT_EQ(koremu::SubscriptionCount("logmanager"), 0);
  koremu::EmitLog(Record("after"));
}

// Renderer threads emitting on their own account: every record reaches the subscriber on the
// thread that emitted it, whole and in that thread's order.
TEST_F(LogManagerTest, DirectEmissionFromSeveralThreadsDeliversOnEachThread) {
  LogSubscriber* subscriber = LogSubscriber::Make();
  subscriber->Subscribe();
  constexpr int kThreads = 4;
  constexpr int kPerThread = 500;
  std::vector<std::thread> threads;
  // Sized before the threads start, so each thread writes its own element without a lock and no
  // element moves. The test reads them only after the joins.
  std::vector<std::thread::id> ids(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &ids] {
      ids[static_cast<std::size_t>(t)] = std::this_thread::get_id();
      for (int i = 0; i < kPerThread; ++i)
        koremu::EmitLogFromThisThread(Record((std::to_string(t) + ":" + std::to_string(i)).c_str()));
    });
  }
  for (auto& thread : threads) thread.join();

  const std::vector<LogSubscriber::Call> calls = subscriber->Calls();
  ASSERT_EQ(calls.size(), static_cast<std::size_t>(kThreads * kPerThread));
  // next[t] is the number expected from thread t. Deliveries of different threads may interleave
  // freely; only the order within one thread is checked.
  std::vector<int> next(kThreads, 0);
  for (const LogSubscriber::Call& call : calls) {
    // The part before the colon is the emitting thread: "2:17" gives t = 2, and the text matches
    // only if next[2] has reached 17.
    const auto t = static_cast<std::size_t>(std::stoi(call.text.substr(0, call.text.find(':'))));
    EXPECT_EQ(call.thread, ids[t]) << call.text;
    EXPECT_EQ(call.text, std::to_string(t) + ":" + std::to_string(next[t])) << "lost or out of order";
    ++next[t];
  }
  KORVisRayTracingLogManager::RemoveCallback(subscriber, subscriber->id);
  subscriber->Release();
}

TEST_F(LogManagerTest, RemoveCallbackWaitsForADirectCallOnAnotherThread) {
  LogSubscriber* subscriber = LogSubscriber::Make();
  std::atomic<bool> entered{false};
  std::atomic<bool> left{false};
  SlowDown(subscriber, entered, left);
  const int id = subscriber->Subscribe();
  // Holds the renderer thread between its two records until the subscriber has been removed and
  // released, so "after" is certain to come later than both.
  std::atomic<bool> removed{false};
  std::thread renderer([&] {
    koremu::EmitLogFromThisThread(Record("slow"));
    while (!removed) std::this_thread::yield();
    koremu::EmitLogFromThisThread(Record("after"));  // would reach a destroyed subscriber
  });
  while (!entered) std::this_thread::yield();
  // The call to wait for runs on a thread started by the test, not on the host's renderer thread,
  // and removal must wait for it all the same.
  KORVisRayTracingLogManager::RemoveCallback(subscriber, id);
  EXPECT_TRUE(left);
  subscriber->Release();
  // Set only after Release; setting it earlier would let "after" go out while the subscriber still
  // existed and prove less.
  removed = true;
  renderer.join();
}

// A notification a subscriber keeps is never reused for a later record, nor is the one a nested
// emission interrupts.
TEST_F(LogManagerTest, DirectEmissionNeverRewritesANotificationStillHeldThread) {
  LogSubscriber* subscriber = LogSubscriber::Make();
  KORNotification* kept = nullptr;
  KORNotification* outer = nullptr;
  std::string outerAfterNested;
  subscriber->during = [&](LogSubscriber& self) {
    // The last entry is the current call, because a single thread emits here and OnLog has just
    // stored it.
    const LogSubscriber::Call call = self.Calls().back();
    if (call.text == "kept") {
      kept = call.object;
      // Takes a reference for the test, which keeps the object valid after the callback returns;
      // it is given back at the end of the test.
      kept->AddRef();
    } else if (call.text == "outer") {
      outer = call.object;
      koremu::EmitLogFromThisThread(Record("nested"));
      // Reads the outer notification again after the nested emission. Had the nested record reused
      // that object, the text would now be "nested".
      outerAfterNested = static_cast<KORVisRayTracingLogNotification*>(outer)->GetLogInfo().text.ConvertToChar();
    }
  };
  subscriber->Subscribe();
  std::thread renderer([] {
    // "next" follows "kept" so that a reuse of the kept notification would replace its text before
    // the check below.
    for (const char* text : {"warm", "kept", "next", "outer", "last"}) koremu::EmitLogFromThisThread(Record(text));
  });
  // The callback writes `kept` and `outerAfterNested` on the renderer thread, so they may be read
  // only after this join.
  renderer.join();

  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(std::string(static_cast<KORVisRayTracingLogNotification*>(kept)->GetLogInfo().text.ConvertToChar()), "kept");
  EXPECT_EQ(outerAfterNested, "outer");
  Strings texts;
  for (const LogSubscriber::Call& call : subscriber->Calls()) texts.push_back(call.text);
  // "nested" stands between "outer" and "last" because it is emitted from inside the delivery of
  // "outer".
  EXPECT_EQ(texts, (Strings{"warm", "kept", "next", "outer", "nested", "last"}));
  kept->Release();
  KORVisRayTracingLogManager::RemoveCallback(subscriber, subscriber->id);
  subscriber->Release();
}

}  // namespace
}  // namespace vrttc_test
