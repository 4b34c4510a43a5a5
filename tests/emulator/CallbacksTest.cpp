// Callbacks: ids, journal, and the rules a dispatch keeps when handlers change the registrations.
#include "KOREventSubscriber.h"
#include "ModuleFixture.h"
#include "koremu/Host.h"
#include "koremu/Journal.h"

// White-box: the seam through which the host's world publishes.
#include "objects/ObjectNames.h"
#include "objects/Subscriptions.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <thread>
#include <vector>

namespace {

using koremu::detail::Publish;
using koremu::detail::RegistrationCount;

// Publishes notifications straight from the host's side to Listener objects, which record what
// reached them and can run a test's action in the middle of a dispatch. That action removes, adds
// or releases subscribers, and RegistrationCount, the recorded calls and the journal then show
// what the dispatch did about it. Reference counts decide lifetimes: Listener::Make hands the test
// one reference, and the last Release destroys the listener along with its registrations. Tests
// that rely on who is called first register in that order.
class CallbacksTest : public vrttc_test::HostTest {};

// A subscriber whose handler runs what a test gives it.
class Listener : public KOREventSubscriber {
 public:
  // Starts the listener with one reference, which the caller must give back with Release. A
  // listener made on the stack skips this and stays at zero.
  static Listener* Make() {
    auto* listener = new Listener;
    listener->AddRef();
    return listener;
  }
  KORCallback Listen(KORBaseUnknown* publisher, const char* notification, void* clientData = nullptr) {
    // The cast turns a pointer to Listener's own method into the base class's method type. It
    // compiles only while On keeps exactly that signature.
    return AddCallback(this, publisher, notification, static_cast<KORSubscriberMethod>(&Listener::On),
                       clientData);
  }
  void On(const char* notification, void* data, KORNotification* object, void* clientData,
          KORCallback id) {
    // The call and the reference count are recorded before the action runs, because the action may
    // release this object or change its registrations.
    calls.push_back({notification, data, object, clientData, id});
    countDuringCall = GetRefCount();
    if (action) action(id);
  }

  // The notification's name is copied into a string, while the pointers are kept as they came, for
  // comparing with what was published.
  struct Call {
    std::string notification;
    void* data;
    KORNotification* object;
    void* clientData;
    KORCallback id;
  };
  std::vector<Call> calls;
  std::function<void(KORCallback)> action;
  unsigned long countDuringCall = 0;
};

TEST_F(CallbacksTest, IdsAreNeverZeroAndCallsAreJournalled) {
  KORBaseUnknown publisher;
  koremu::detail::SetObjectName(&publisher, "Pub");
  Listener* listener = Listener::Make();
  std::set<KORCallback> ids;
  for (int i = 0; i < 5; ++i) ids.insert(listener->Listen(&publisher, "Changed"));
  // A set drops duplicates, so five entries mean five different ids.
  EXPECT_EQ(ids.size(), 5u);
  EXPECT_EQ(ids.count(0), 0u);
  // The set is sorted, so a positive smallest id proves that all five are positive.
  EXPECT_GT(*ids.begin(), 0);
  const KORCallback first = *ids.begin();
  // The front entry belongs to the first registration made, so matching it with the smallest id
  // also shows that later ids are larger.
  EXPECT_EQ(koremu::JournalEntries("AddCallback").front(),
            "AddCallback Pub Changed " + std::to_string(first));

  KORBaseUnknown other;  // unnamed: journalled by its class
  KOREventSubscriber::RemoveCallback(listener, &other, first);  // not held by that publisher
  KOREventSubscriber::RemoveCallback(listener, &publisher, 999999);
  // Neither the wrong publisher nor the unknown id removed anything, so all five remain. Both
  // attempts are journalled all the same, as the three entries below show.
  EXPECT_EQ(RegistrationCount(&publisher), 5);
  KOREventSubscriber::RemoveCallback(listener, &publisher, first);
  EXPECT_EQ(RegistrationCount(&publisher), 4);
  EXPECT_EQ(koremu::JournalEntries("RemoveCallback"),
            (std::vector<std::string>{"RemoveCallback KORBaseUnknown " + std::to_string(first),
                                      "RemoveCallback Pub 999999",
                                      "RemoveCallback Pub " + std::to_string(first)}));
  // A registration that cannot be made is "none".
  EXPECT_EQ(KOREventSubscriber::AddCallback(listener, nullptr, "Changed",
                                            static_cast<KORSubscriberMethod>(&Listener::On), nullptr),
            0);
  listener->Release();
  EXPECT_EQ(RegistrationCount(&publisher), 0);  // a destroyed subscriber's registrations go
}

TEST_F(CallbacksTest, DispatchPassesItsValuesToMatchingRegistrationsOnly) {
  KORBaseUnknown publisher;
  Listener* listener = Listener::Make();
  int client = 0;
  // The client pointer is handed back unchanged with each call; the test compares its address and
  // does not read through it.
  const KORCallback id = listener->Listen(&publisher, "Changed", &client);
  listener->Listen(&publisher, "Other");
  KORNotification notification;
  int data = 0;
  Publish(&publisher, "Changed", &data, &notification);
  Publish(&publisher, "Unheard", &data, nullptr);
  // Of the two registrations just "Changed" matches, and "Unheard" has no registration at all, so
  // two publishes make one call.
  ASSERT_EQ(listener->calls.size(), 1u);
  const Listener::Call& call = listener->calls[0];
  EXPECT_EQ(call.notification, "Changed");
  EXPECT_EQ(call.data, &data);
  EXPECT_EQ(call.object, &notification);
  EXPECT_EQ(call.clientData, &client);
  EXPECT_EQ(call.id, id);
  // One reference is the test's from Make, the other is taken by the dispatch around the call.
  EXPECT_EQ(listener->countDuringCall, 2u);  // the dispatch held it
  listener->Release();
}

TEST_F(CallbacksTest, RegistrationRemovedDuringDispatchIsNotCalledAfterwards) {
  KORBaseUnknown publisher;
  Listener* first = Listener::Make();
  Listener* second = Listener::Make();
  first->Listen(&publisher, "Changed");
  const KORCallback secondId = second->Listen(&publisher, "Changed");
  // `first` registered earlier and is called first, so the removal happens while the registration
  // of `second` is still waiting its turn.
  first->action = [&](KORCallback) { KOREventSubscriber::RemoveCallback(second, &publisher, secondId); };
  Publish(&publisher, "Changed", nullptr, nullptr);
  EXPECT_EQ(first->calls.size(), 1u);
  EXPECT_TRUE(second->calls.empty());
  first->Release();
  second->Release();
}

TEST_F(CallbacksTest, RegistrationAddedDuringDispatchWaitsForTheNextNotification) {
  KORBaseUnknown publisher;
  Listener* listener = Listener::Make();
  Listener* late = Listener::Make();
  // The handler unsubscribes and subscribes again, and brings in another subscriber once.
  listener->Listen(&publisher, "Changed");
  listener->action = [&](KORCallback id) {
    KOREventSubscriber::RemoveCallback(listener, &publisher, id);
    listener->Listen(&publisher, "Changed");
    // In the first dispatch the count goes 1, 0, 1, so `late` joins. In the second, `late` may not
    // have been called yet, but it is registered and the count is 2, so it is not added twice.
    if (late->calls.empty() && RegistrationCount(&publisher) == 1) late->Listen(&publisher, "Changed");
  };
  Publish(&publisher, "Changed", nullptr, nullptr);
  // Were the renewed registration served in the same dispatch, the handler would renew it again
  // and the dispatch would not end.
  EXPECT_EQ(listener->calls.size(), 1u);
  EXPECT_TRUE(late->calls.empty());
  Publish(&publisher, "Changed", nullptr, nullptr);
  EXPECT_EQ(listener->calls.size(), 2u);
  EXPECT_EQ(late->calls.size(), 1u);
  EXPECT_EQ(RegistrationCount(&publisher), 2);
  listener->Release();
  late->Release();
}

TEST_F(CallbacksTest, SubscriberDestroyedDuringDispatchIsNeverCalled) {
  KORBaseUnknown publisher;
  Listener* killer = Listener::Make();
  Listener* victim = Listener::Make();
  killer->Listen(&publisher, "Changed");
  victim->Listen(&publisher, "Changed");
  killer->action = [&](KORCallback) {
    // The null check and the reset keep a repeated call from releasing the victim twice.
    if (victim) victim->Release();  // its last reference
    victim = nullptr;
  };
  Publish(&publisher, "Changed", nullptr, nullptr);  // would reach freed memory otherwise
  // The victim's registration went with it, which leaves the killer's.
  EXPECT_EQ(RegistrationCount(&publisher), 1);
  killer->Release();
}

TEST_F(CallbacksTest, SubscriberReleasingItselfLivesUntilItsCallEnds) {
  KORBaseUnknown publisher;
  Listener* listener = Listener::Make();
  // Taken after Make, so it includes the listener, and its destruction shows as one less.
  const std::size_t before = koremu::LiveObjectCount();
  listener->Listen(&publisher, "Changed");
  bool aliveInCall = false;
  listener->action = [&](KORCallback) {
    listener->Release();  // the test's only reference
    // The count was 2 in the call; after the test's reference is given up, the dispatch's own
    // keeps the listener alive until the handler returns.
    aliveInCall = listener->GetRefCount() == 1;
    listener->calls.push_back({});  // still usable
  };
  Publish(&publisher, "Changed", nullptr, nullptr);
  EXPECT_TRUE(aliveInCall);
  EXPECT_EQ(koremu::LiveObjectCount(), before - 1);
  EXPECT_EQ(RegistrationCount(&publisher), 0);
}

TEST_F(CallbacksTest, UnheldSubscriberIsCalledWithoutBeingDestroyed) {
  KORBaseUnknown publisher;
  Listener listener;  // nobody holds it: a dispatch must not make it die
  listener.Listen(&publisher, "Changed");
  Publish(&publisher, "Changed", nullptr, nullptr);
  EXPECT_EQ(listener.calls.size(), 1u);
  // The dispatch took no reference: going from 0 to 1 and back to 0 would delete an object that
  // lives on the stack.
  EXPECT_EQ(listener.countDuringCall, 0u);
}

TEST_F(CallbacksTest, DestroyedPublisherDropsItsRegistrationsAndName) {
  Listener* listener = Listener::Make();
  auto* publisher = new KORBaseUnknown;
  koremu::detail::SetObjectName(publisher, "Gone");
  listener->Listen(publisher, "Changed");
  EXPECT_EQ(RegistrationCount(publisher), 1);
  // Deleted directly, since no reference was ever taken. Afterwards the pointer serves just as a
  // key for the lookup and is not followed.
  delete publisher;
  EXPECT_EQ(RegistrationCount(publisher), 0);
  KORBaseUnknown fresh;  // may take the same address: it must not inherit the name
  EXPECT_EQ(koremu::detail::ObjectName(&fresh), "KORBaseUnknown");
  EXPECT_EQ(koremu::detail::ObjectName(nullptr), "null");
  listener->Release();
}

// Notification objects are made and destroyed on the renderer's thread, each destruction
// looking up its registrations, while the interactive thread subscribes and unsubscribes.
TEST_F(CallbacksTest, PublishersDestroyedOnOtherThreadsWhileSubscribing) {
  KORBaseUnknown publisher;
  Listener* listener = Listener::Make();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 2000; ++i) {
        auto* notification = new KORNotification;
        // AddRef takes the count from 0 to 1 and Release back to 0, which destroys the object on
        // this thread.
        notification->AddRef();
        notification->Release();
      }
    });
  }
  for (int i = 0; i < 2000; ++i) {
    const KORCallback id = listener->Listen(&publisher, "Changed");
    Publish(&publisher, "Changed", nullptr, nullptr);
    KOREventSubscriber::RemoveCallback(listener, &publisher, id);
  }
  for (std::thread& thread : threads) thread.join();
  // Each round registers, publishes once and removes again, so 2000 rounds make 2000 calls. The
  // other threads publish nothing, so `calls` grows on this thread alone.
  EXPECT_EQ(listener->calls.size(), 2000u);
  listener->Release();
}

}  // namespace
