// Header arguments: Set replacing in place, iteration order and end, boxed integers.
#include "KORCommandHeader.h"
#include "ModuleFixture.h"
#include "koremu/Host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks the argument set of a command header: how values are stored and replaced, how an iterator
// walks them and how integers are boxed. Each test gets a set of its own that holds one reference
// from SetUp to TearDown, and Keys walks that set and checks the end of the iteration on the way.
// Reference counts and live-object counts show who keeps what alive.
class HeaderArgsTest : public vrttc_test::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    args = new KORAfrCommandHeaderArgs;
    args->AddRef();
  }
  void TearDown() override {
    args->Release();
    HostTest::TearDown();
  }

  // First and Next return the entry's position and hand the entry out by reference. Past the end
  // the position is negative and the entry null. CreateIterator's result already carries a
  // reference, which is given back here.
  std::vector<std::string> Keys() {
    std::vector<std::string> keys;
    KORAfrCommandHeaderArgsIterator* iterator = args->CreateIterator();
    EXPECT_NE(iterator, nullptr);
    KORAfrCommandHeaderArg* entry = nullptr;
    for (int at = iterator->First(entry); at >= 0; at = iterator->Next(entry)) {
      keys.push_back(entry->GetID().ConvertToChar());
    }
    EXPECT_EQ(entry, nullptr);
    EXPECT_LT(iterator->Next(entry), 0);  // stays at the end
    iterator->Release();
    return keys;
  }

  KORAfrCommandHeaderArgs* args = nullptr;
};

TEST_F(HeaderArgsTest, SetReplacesInPlaceAndIterationFollowsFirstSetOrder) {
  EXPECT_TRUE(Keys().empty());
  KORBaseUnknown* one = new KORBoxingOfint(1);
  KORBaseUnknown* two = new KORBoxingOfint(2);
  args->Set("A", one, 0);
  // A null value still makes an entry: the count below is 3, although Get answers null for "B"
  // just as it does for the unknown "Z".
  args->Set("B", KORBaseUnknown_var(), 0);
  args->Set("C", one, 0);
  // Held twice by the set, under "A" and "C"; the raw pointer here counts for nothing.
  EXPECT_EQ(one->GetRefCount(), 2u);
  args->Set("A", two, 0);
  EXPECT_EQ(one->GetRefCount(), 1u);  // the replaced value is given back
  EXPECT_EQ(Keys(), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(args->Count(), 3);
  EXPECT_EQ(args->Get("A").Get(), two);
  EXPECT_TRUE(args->Get("B") == nullptr);
  EXPECT_TRUE(args->Get("Z") == nullptr);
  EXPECT_EQ(args->At(3), nullptr);
  EXPECT_EQ(args->At(-1), nullptr);
}

TEST_F(HeaderArgsTest, IteratorKeepsItsSetAlive) {
  const std::size_t before = koremu::LiveObjectCount();
  auto* own = new KORAfrCommandHeaderArgs;
  own->AddRef();
  own->Set("K", new KORBoxingOfint(5), 0);
  KORAfrCommandHeaderArgsIterator* iterator = own->CreateIterator();
  ASSERT_NE(iterator, nullptr);
  // Gives back the one reference held here, so from now on the iterator alone keeps the set and
  // its value.
  own->Release();
  KORAfrCommandHeaderArg* entry = nullptr;
  ASSERT_EQ(iterator->First(entry), 0);
  int value = 0;
  EXPECT_EQ(KORBoxingOfint::Unbox(entry->GetValue(), value), 0);
  EXPECT_EQ(value, 5);
  iterator->Release();
  EXPECT_EQ(koremu::LiveObjectCount(), before);
}

TEST_F(HeaderArgsTest, IteratorCreationCanFailButSetCannot) {
  koremu::FailNextAllocations(1);
  EXPECT_EQ(args->CreateIterator(), nullptr);
  // Armed again because the failed iterator above used up the first failure.
  koremu::FailNextAllocations(1);
  args->Set("Kept", KORBaseUnknown_var(), 0);  // the host's own entries never fail
  EXPECT_EQ(args->Count(), 1);
  // Disarms what Set did not use, so that the failure does not strike later.
  koremu::FailNextAllocations(0);
}

TEST_F(HeaderArgsTest, UnboxAnswersOnlyForBoxedIntegers) {
  // A start value of 42 shows that a refused Unbox leaves its output alone. The return value is a
  // status, 0 or -1, so a boxed -3 is not mistaken for a refusal.
  int value = 42;
  KORBaseUnknown_var plain(new KORBaseUnknown);
  EXPECT_EQ(KORBoxingOfint::Unbox(plain, value), -1);
  EXPECT_EQ(KORBoxingOfint::Unbox(KORBaseUnknown_var(), value), -1);
  EXPECT_EQ(value, 42);
  EXPECT_EQ(KORBoxingOfint::Unbox(KORBaseUnknown_var(new KORBoxingOfint(-3)), value), 0);
  EXPECT_EQ(value, -3);
}

}  // namespace
