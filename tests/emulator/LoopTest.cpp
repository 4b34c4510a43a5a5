// The host loop: clock, time-out order and removal, delayed destruction, registration from threads.
#include "KORApplication.h"
#include "KORCommand.h"
#include "KORMetaClass.h"
#include "ModuleFixture.h"
#include "koremu/Commands.h"
#include "koremu/Host.h"
#include "koremu/Journal.h"
#include "koremu/Loop.h"
#include "koremu/Modules.h"
#include "koremu/WholeHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

class LoopTest : public vrttc_test::HostTest {
 protected:
  // Uses EXPECT_NE because the ASSERT macros return without a value and cannot stand in a function
  // that returns one.
  KORApplication* App() {
    KORApplication* app = KORApplication::MainApplication();
    EXPECT_NE(app, nullptr);
    return app;
  }
};

// A command whose destruction the tests can observe. It starts without a reference, so a test that
// wants to hold one calls AddRef, and a delayed destruction of an unheld one destroys it.
class TestCommand : public KORCommand {
 public:
  // `destroyed`, when given, is a counter owned by the test and must outlive the command.
  explicit TestCommand(const char* name, bool requestDestruction = false, int* destroyed = nullptr)
      : KORCommand(name, KORCmdModeShared), _destroyed(destroyed) {
    if (requestDestruction) RequestDelayedDestruction();
  }
  ~TestCommand() override {
    if (_destroyed) ++*_destroyed;
    if (onDestroy) onDestroy();
  }
  // Runs inside the destructor, after the counter has gone up; it lets a test act in the middle of
  // a turn.
  std::function<void()> onDestroy;

 private:
  int* _destroyed;
};

// The two vectors run in parallel: times[i] is the host clock when names[i] ran.
struct Fired {
  std::vector<std::string> names;
  std::vector<std::int64_t> times;
};

// Note is a plain function and cannot capture, so each test that uses it points this at its own
// local log before any time-out can run.
Fired* fired = nullptr;

// The label is a string literal passed as the callback's data. The callers cast const away only to
// fit the parameter type; the text is only read.
void Note(KORCommand* command, void* label) {
  fired->names.push_back(static_cast<const char*>(label));
  fired->times.push_back(koremu::NowMs());
  (void)command;
}

TEST_F(LoopTest, TimeOutsRunInDueThenRegistrationOrder) {
  Fired log;
  fired = &log;
  TestCommand a("A");
  TestCommand b("B");
  App()->AddTimeOut(30, &a, const_cast<char*>("a30"), &Note);
  App()->AddTimeOut(10, &b, const_cast<char*>("b10"), &Note);
  App()->AddTimeOut(30, &b, const_cast<char*>("b30"), &Note);
  App()->AddTimeOut(10, &a, const_cast<char*>("a10"), &Note);
  EXPECT_EQ(koremu::NowMs(), 0);
  // Moves the clock from 0 to 20, which covers the two delays of 10. They run as b10, a10, the
  // order of their registration, and the two of 30 stay pending.
  koremu::Advance(20);
  EXPECT_EQ(log.names, (std::vector<std::string>{"b10", "a10"}));
  // Inside a callback the clock shows the moment the time-out fell due, 10, and not the end of the
  // advance, 20.
  EXPECT_EQ(log.times, (std::vector<std::int64_t>{10, 10}));
  EXPECT_EQ(koremu::NowMs(), 20);
  koremu::Advance(100);
  EXPECT_EQ(log.names, (std::vector<std::string>{"b10", "a10", "a30", "b30"}));
  EXPECT_EQ(log.times, (std::vector<std::int64_t>{10, 10, 30, 30}));
  EXPECT_EQ(koremu::NowMs(), 120);
  EXPECT_EQ(koremu::PendingTimeOutCount(), 0);
  EXPECT_EQ(koremu::JournalEntries("AddTimeOut").front(), "AddTimeOut A 30");
}

TEST_F(LoopTest, EachTimeOutIsFollowedByATurn) {
  int destroyed = 0;
  struct Step {
    int* destroyed;
    // Stays -1 if the second time-out never runs, which sets that apart from running too early and
    // seeing 0.
    int seenAtSecond = -1;
  } step{&destroyed};
  App()->AddTimeOut(5, nullptr, &step, [](KORCommand*, void* data) {
    auto* s = static_cast<Step*>(data);
    new TestCommand("Doomed", true, s->destroyed);  // nobody holds it: the turn destroys it
  });
  App()->AddTimeOut(5, nullptr, &step, [](KORCommand*, void* data) {
    auto* s = static_cast<Step*>(data);
    // Both time-outs are due at 5, yet this one must already see the command of the first
    // destroyed, so a turn has to come between them and not only after the whole advance.
    s->seenAtSecond = *s->destroyed;
  });
  koremu::Advance(5);
  EXPECT_EQ(step.seenAtSecond, 1);
}

TEST_F(LoopTest, RemoveTimeOutTakesThoseOfThatDelayAndCommand) {
  Fired log;
  fired = &log;
  TestCommand a("A");
  TestCommand b("B");
  App()->AddTimeOut(10, &a, const_cast<char*>("a10"), &Note);
  App()->AddTimeOut(10, &a, const_cast<char*>("a10bis"), &Note);
  App()->AddTimeOut(20, &a, const_cast<char*>("a20"), &Note);
  App()->AddTimeOut(10, &b, const_cast<char*>("b10"), &Note);
  App()->AddTimeOut(5, nullptr, const_cast<char*>("none"), &Note);
  // Delay and command must both match: a10 and a10bis go, while a20 has another delay and b10
  // another command. Of five time-outs, three remain.
  App()->RemoveTimeOut(10, &a);
  App()->RemoveTimeOut(99, &b);  // nothing of that delay: harmless
  EXPECT_EQ(koremu::PendingTimeOutCount(&a), 1);
  EXPECT_EQ(koremu::PendingTimeOutCount(), 3);
  koremu::Advance(50);
  EXPECT_EQ(log.names, (std::vector<std::string>{"none", "b10", "a20"}));
  EXPECT_EQ(koremu::JournalEntries("RemoveTimeOut"),
            (std::vector<std::string>{"RemoveTimeOut A 10", "RemoveTimeOut B 99"}));
  EXPECT_EQ(koremu::JournalEntries("AddTimeOut").back(), "AddTimeOut null 5");
}

TEST_F(LoopTest, DestroyedCommandTakesItsTimeOutsWithIt) {
  Fired log;
  fired = &log;
  auto* command = new TestCommand("Short");
  command->AddRef();
  App()->AddTimeOut(10, command, const_cast<char*>("late"), &Note);
  // Gives up the only reference and so destroys the command while its time-out is pending; that
  // time-out must not run with a dangling command.
  command->Release();
  EXPECT_EQ(koremu::PendingTimeOutCount(), 0);
  koremu::Advance(20);
  EXPECT_TRUE(log.names.empty());
}

struct Chain {
  int runs = 0;
  int delay = 0;
  // Each run registers the next with the same delay, as a polling command does.
  static void Run(KORCommand*, void* data) {
    auto* chain = static_cast<Chain*>(data);
    ++chain->runs;
    // Registers from inside a running time-out, so the loop must cope with its list growing while
    // it works through it.
    KORApplication::MainApplication()->AddTimeOut(chain->delay, nullptr, chain, &Chain::Run);
  }
};

TEST_F(LoopTest, ReArmingTimeOutsLetTheClockMove) {
  for (int delay : {100, 0}) {
    Chain chain{0, delay};
    App()->AddTimeOut(delay, nullptr, &chain, &Chain::Run);
    // With delay 100 the runs fall at 100, 200 and so on up to 1000, the end included, which makes
    // 10. With delay 0 they fall at each millisecond from 1 to 1000.
    koremu::Advance(1000);
    // A delay below one millisecond counts as one, so a zero-delay chain cannot hang the loop.
    EXPECT_EQ(chain.runs, delay == 0 ? 1000 : 10) << "delay " << delay;
    // The chain has always one more time-out pending, which points at the local `chain`; it must
    // be dropped before the loop body ends.
    koremu::ResetHost();
  }
}

int made = 0;
KORBaseUnknown* CreateSelfDestroying() {
  ++made;
  auto* command = new TestCommand("SelfDestroying", true);
  command->RequestDelayedDestruction();  // a second request changes nothing
  return command;
}
KORBaseUnknown* CreatePlain() { return new TestCommand("Plain"); }

TEST_F(LoopTest, DelayedDestructionHappensAtTheNextTurn) {
  KORFillDictionary selfDestroying("SelfDestroying", &CreateSelfDestroying);
  KORFillDictionary plain("Plain", &CreatePlain);
  std::string error;
  ASSERT_TRUE(koremu::CreateAndRun("SelfDestroying", error)) << error;
  ASSERT_TRUE(koremu::CreateAndRun("Plain", error)) << error;
  std::vector<koremu::CommandRecord> records = koremu::CommandsCreated();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_FALSE(records[0].destroyed);  // waits for the turn
  EXPECT_EQ(records[0].delayedDestructionRequests, 2);
  EXPECT_TRUE(records[1].destroyed);   // the host's reference was its only one
  // Two requests for the same command make one pending destruction, although the record and the
  // journal count both.
  EXPECT_EQ(koremu::PendingDestructionCount(), 1);
  koremu::RunTurn();
  EXPECT_TRUE(koremu::CommandsCreated("SelfDestroying").at(0).destroyed);
  EXPECT_EQ(koremu::PendingDestructionCount(), 0);
  EXPECT_EQ(koremu::JournalEntries("RequestDelayedDestruction"),
            (std::vector<std::string>{"RequestDelayedDestruction SelfDestroying",
                                      "RequestDelayedDestruction SelfDestroying"}));
}

TEST_F(LoopTest, TurnReleasesOneReferenceAndLaterRequestsWait) {
  int destroyed = 0;
  auto* held = new TestCommand("Held", false, &destroyed);
  held->AddRef();
  held->AddRef();  // the test's and an owner's
  held->RequestDelayedDestruction();
  // Held has two references and the turn takes one, so it survives with one.
  koremu::RunTurn();
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(held->GetRefCount(), 1u);

  // A destruction requested while a turn destroys another waits for the next turn.
  auto* first = new TestCommand("First", false, &destroyed);
  // Runs while the turn is destroying First. Held then has a single reference left, so the next
  // turn, not this one, destroys it and brings the count to 2.
  first->onDestroy = [held] { held->RequestDelayedDestruction(); };
  first->RequestDelayedDestruction();
  koremu::RunTurn();
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(koremu::PendingDestructionCount(), 1);
  koremu::RunTurn();
  EXPECT_EQ(destroyed, 2);
}

TEST_F(LoopTest, ResetCarriesOutDestructionsAndDropsTimeOuts) {
  int destroyed = 0;
  koremu::Advance(50);
  auto* command = new TestCommand("Pending", true, &destroyed);
  App()->AddTimeOut(10, command, nullptr, [](KORCommand*, void*) { FAIL() << "dropped at reset"; });
  koremu::ResetHost();
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(koremu::PendingTimeOutCount(), 0);
  EXPECT_EQ(koremu::NowMs(), 0);
  EXPECT_TRUE(koremu::CommandsCreated().empty());
  // Goes past the moment at which the dropped time-out would have run, so its FAIL would show if
  // the reset had kept it.
  koremu::Advance(100);
}

TEST_F(LoopTest, MainApplicationCanBeAbsent) {
  koremu::SetApplicationExists(false);
  EXPECT_EQ(KORApplication::MainApplication(), nullptr);
  koremu::ResetHost();
  EXPECT_NE(KORApplication::MainApplication(), nullptr);
}

TEST_F(LoopTest, RealTimeRunsWhatFallsDueOnTheWallClock) {
  Fired log;
  fired = &log;
  // Real time starts from a clock already at 1000, so running for 60 ms must bring it to at least
  // 1060 and not start again from zero.
  koremu::Advance(1000);
  koremu::SetRealTime(true);
  App()->AddTimeOut(10, nullptr, const_cast<char*>("soon"), &Note);
  App()->AddTimeOut(100000, nullptr, const_cast<char*>("never"), &Note);
  koremu::RunFor(60);
  EXPECT_EQ(log.names, std::vector<std::string>{"soon"});
  EXPECT_GE(koremu::NowMs(), 1060);
  koremu::SetRealTime(false);
  const std::int64_t stopped = koremu::NowMs();
  // Wall time passes here while the clock must stand still, since real time is off again.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(koremu::NowMs(), stopped);
}

// Global because the callbacks are captureless lambdas, passed as plain functions.
std::atomic<int> threadRuns{0};

TEST_F(LoopTest, TimeOutsRegisteredFromSeveralThreads) {
  TestCommand kept("Kept");
  TestCommand removed("Removed");
  KORApplication* app = App();
  constexpr int kThreads = 8;
  constexpr int kEach = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // Delays run from 1 to 50: for t = 7 and i = 49 the sum 56 leaves 6, so the delay is 7.
        // The advance by 100 below therefore covers them all.
        app->AddTimeOut(1 + (i + t) % 50, &kept, nullptr,
                        [](KORCommand*, void*) { threadRuns.fetch_add(1); });
        // Adds a million, so a single stray run could not be mistaken for the 1600 expected runs
        // of `kept`.
        app->AddTimeOut(7, &removed, nullptr, [](KORCommand*, void*) { threadRuns.fetch_add(1000000); });
        // May also take time-outs other threads have just added for the same delay and command.
        // Each thread ends with a removal after its last addition, so none can be left over.
        app->RemoveTimeOut(7, &removed);
      }
    });
  }
  // Reads the clock and the count while the threads are still registering, so that reading and
  // writing overlap.
  for (int i = 0; i < 100; ++i) {
    (void)koremu::NowMs();
    (void)koremu::PendingTimeOutCount(&kept);
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(koremu::PendingTimeOutCount(&kept), kThreads * kEach);
  EXPECT_EQ(koremu::PendingTimeOutCount(&removed), 0);
  koremu::Advance(100);
  EXPECT_EQ(threadRuns.load(), kThreads * kEach);
  // Both registrations of each round are journalled, even those removed again: 2 x 8 x 200 = 3200.
  EXPECT_EQ(koremu::JournalEntries("AddTimeOut").size(), static_cast<std::size_t>(2 * kThreads * kEach));
}

}  // namespace
