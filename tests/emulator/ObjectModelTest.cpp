// Object model: reference counts, live objects, weak references, the allocator and null holders.
#include "KORBaseUnknown.h"
#include "KORMetaClass.h"
#include "ModuleFixture.h"
#include "koremu/Host.h"
#include "koremu/ObjectModel.h"
#include "koremu/WholeHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Pins down the lifetime rules of KORBaseUnknown: objects start unheld at count zero, the last
// Release destroys them, and weak references then turn null. Most tests compare the live object
// count with a value taken at their start, so objects left by earlier code do not matter. Probe
// reports its destruction through a caller's int, which must outlive it.
class ObjectModelTest : public vrttc_test::HostTest {};

// Counts its destructions, and takes a counted holder of itself while being destroyed, as code
// called from a destructor may do.
class Probe : public KORBaseUnknown {
 public:
  // holdSelf must be false for a probe that is deleted directly rather than by its last Release.
  explicit Probe(int* destroyed, bool holdSelf = true) : _destroyed(destroyed), _holdSelf(holdSelf) {}
  ~Probe() override {
    // The holder ends with this statement, so the count rises and falls back to zero inside the
    // destructor. A Release that destroyed on each return to zero would start a second destruction
    // here.
    if (_holdSelf) KORBaseUnknown_var self(this);
    ++*_destroyed;
  }

 private:
  int* _destroyed;
  bool _holdSelf;
};

TEST_F(ObjectModelTest, LastReleaseDestroysOnceAndLiveCountFollows) {
  const std::size_t before = koremu::LiveObjectCount();
  int destroyed = 0;
  auto* probe = new Probe(&destroyed);
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(koremu::LiveObjectCount(), before + 1);
  EXPECT_EQ(probe->GetRefCount(), 0u);
  EXPECT_EQ(probe->AddRef(), 1u);
  EXPECT_EQ(probe->AddRef(), 2u);
  // The count runs 0, 1, 2, then 1 here; the holder lifts it to 2 and gives that reference back at
  // the end of its block.
  EXPECT_EQ(probe->Release(), 1u);
  {
    KORBaseUnknown_var holder(probe);
    EXPECT_EQ(probe->GetRefCount(), 2u);
  }
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(probe->Release(), 0u);
  EXPECT_EQ(destroyed, 1);  // the holder taken in the destructor did not destroy it again
  EXPECT_EQ(koremu::LiveObjectCount(), before);
}

TEST_F(ObjectModelTest, ReleaseOfAnUnheldObjectChangesNothing) {
  int destroyed = 0;
  // Deleted directly, so it must not hold itself while destroyed (that is a last Release's
  // privilege).
  auto* probe = new Probe(&destroyed, false);
  EXPECT_EQ(probe->Release(), 0u);
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(probe->GetRefCount(), 0u);
  delete probe;
  EXPECT_EQ(destroyed, 1);
}

TEST_F(ObjectModelTest, CopyIsANewUnheldObject) {
  const std::size_t before = koremu::LiveObjectCount();
  KORBaseUnknown original;
  // Held once so that a copied count would show up as 1 in the copy. It is not released, since a
  // last Release would delete an object that lives on the stack.
  original.AddRef();
  KORBaseUnknown copy(original);
  EXPECT_EQ(copy.GetRefCount(), 0u);
  EXPECT_EQ(koremu::LiveObjectCount(), before + 2);
  KORBaseUnknown_WR weakToOriginal(&original);
  EXPECT_EQ(weakToOriginal.Get(), &original);
}

TEST_F(ObjectModelTest, WeakReferencesYieldNullOnceDestroyed) {
  int destroyed = 0;
  auto* probe = new Probe(&destroyed);
  probe->AddRef();
  KORBaseUnknown_WR weak(probe);
  // Copy construction and assignment must each give a reference that is told of the destruction on
  // its own, so all three are checked after the Release.
  KORBaseUnknown_WR copy(weak);
  KORBaseUnknown_WR assigned;
  EXPECT_EQ(assigned.Get(), nullptr);
  assigned = copy;
  KORBaseUnknown_WR none(nullptr);
  EXPECT_EQ(none.Get(), nullptr);
  {
    KORBaseUnknown_WR shortLived(probe);  // a holder that goes first leaves the others intact
  }
  EXPECT_EQ(weak.Get(), probe);
  EXPECT_EQ(assigned.Get(), probe);
  probe->Release();
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(weak.Get(), nullptr);
  EXPECT_EQ(copy.Get(), nullptr);
  EXPECT_EQ(assigned.Get(), nullptr);
}

TEST_F(ObjectModelTest, InjectedAllocationFailuresYieldNullAndConstructNothing) {
  const std::size_t before = koremu::LiveObjectCount();
  koremu::FailNextAllocations(2);
  int destroyed = 0;
  // The allocator returns null here instead of throwing, and a new-expression then skips the
  // constructor. That is why the live count does not move.
  EXPECT_EQ(new Probe(&destroyed), nullptr);
  EXPECT_EQ(new KORBaseUnknown, nullptr);
  EXPECT_EQ(koremu::LiveObjectCount(), before);
  // The two injected failures are used up, so the third allocation succeeds.
  auto* third = new KORBaseUnknown;
  ASSERT_NE(third, nullptr);
  delete third;
  koremu::FailNextAllocations(3);
  koremu::ResetHost();  // a reset drops failures not used up
  auto* after = new KORBaseUnknown;
  EXPECT_NE(after, nullptr);
  delete after;
}

TEST_F(ObjectModelTest, EmptyHolderRaisesTheNullReferenceError) {
  KORBaseUnknown_var empty;
  EXPECT_TRUE(empty == nullptr);
  // An empty holder throws on use instead of passing on a null pointer.
  EXPECT_THROW(empty->AddRef(), KORNullVarError);
  KORBaseUnknown_var moved(new KORBaseUnknown);
  KORBaseUnknown_var target(std::move(moved));
  // Reading the moved-from holder is deliberate: a move must leave it empty, or both holders would
  // release the same reference.
  EXPECT_TRUE(moved == nullptr);
  EXPECT_TRUE(target != nullptr);
}

TEST_F(ObjectModelTest, QueryInterfaceAnswersOnlyTheRootInterface) {
  KORBaseUnknown object;
  void* found = nullptr;
  EXPECT_EQ(object.QueryInterface(IID_KORBaseUnknown, &found), 0);
  EXPECT_EQ(found, &object);
  // The successful query took a reference. It is left in place because releasing it would delete a
  // stack object.
  EXPECT_EQ(object.GetRefCount(), 1u);
  const IID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  EXPECT_EQ(object.QueryInterface(other, &found), -1);
  EXPECT_EQ(found, nullptr);
  // With nowhere to put the result the query fails, even for an interface the object has.
  EXPECT_EQ(object.QueryInterface(IID_KORBaseUnknown, nullptr), -1);
  EXPECT_EQ(object.GetImpl(), &object);
}

TEST_F(ObjectModelTest, CountsHoldUnderThreads) {
  const std::size_t before = koremu::LiveObjectCount();
  int destroyed = 0;
  auto* shared = new Probe(&destroyed);
  // This reference keeps the count above zero while the threads run, so none of their 8 x 2000
  // holders can be the last one.
  shared->AddRef();
  KORBaseUnknown_WR weak(shared);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([shared] {
      for (int i = 0; i < 2000; ++i) {
        KORBaseUnknown_var holder(shared);
        KORBaseUnknown_WR look(shared);
        auto* own = new KORBaseUnknown;
        own->AddRef();
        own->Release();
      }
    });
  }
  // All threads must be finished before the counts are read. Each private object was destroyed by
  // its own Release, so just the shared one remains above the baseline.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(shared->GetRefCount(), 1u);
  EXPECT_EQ(koremu::LiveObjectCount(), before + 1);
  shared->Release();
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(weak.Get(), nullptr);
  EXPECT_EQ(koremu::LiveObjectCount(), before);
}

}  // namespace
