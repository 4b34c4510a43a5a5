// Meta-classes, dynamic casts, the class dictionary, ties and the general workshop.
#include "KORCommand.h"
#include "KORCommandHeader.h"
#include "KORIAfrGeneralWksAddin.h"
#include "KORMetaClass.h"
#include "KORTie.h"
#include "ModuleFixture.h"
#include "koremu/Host.h"
#include "koremu/Journal.h"
#include "koremu/Modules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

namespace {

// Checks the host's run-time class system: meta-classes found by name, casts along the base chain,
// classes created through dictionary entries, and ties that put an interface in front of an
// implementation object. Derived, TestAddin and TestTie carry the meta-class functions a module
// class would have, each keeping its meta-class in a function-local static that is made on first
// use. In the workshop test a dictionary entry leads to TestTie::Create, which binds a tie to a
// new TestAddin; the host then calls the tie and releases it. The counters and TestTie::lastBound
// are statics that outlive a test, so their expected values depend on what ran before in the
// process.
class MetaClassTest : public vrttc_test::HostTest {};

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

TEST_F(MetaClassTest, OneMetaClassPerNameJournalledWhenMade) {
  std::string name = "MetaTestOne";
  KORMetaClass* first = fct_RetrieveMetaObject(name.c_str(), Implementation, KORBaseUnknown::MetaObject(),
                                               "KORNull", "Tests", 16);
  name[0] = 'X';  // the caller's text may change or go away with its library
  // Apart from the name, the arguments all differ from the first call, so the checks below show
  // that a repeated name neither updates nor replaces the existing meta-class.
  KORMetaClass* again = fct_RetrieveMetaObject("MetaTestOne", DataExtension, nullptr, "Other", "Other", 1);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, again);
  EXPECT_STREQ(first->GetClassName(), "MetaTestOne");
  EXPECT_EQ(first->GetKindOfClass(), Implementation);  // the first registration's values stay
  EXPECT_STREQ(first->GetFrameworkName(), "Tests");
  EXPECT_EQ(first->GetInstanceSize(), 16u);
  EXPECT_EQ(first->GetIID(), nullptr);
  // Two calls leave one entry: the lookup that found an existing meta-class is not journalled.
  EXPECT_EQ(koremu::JournalEntries("fct_RetrieveMetaObject"),
            std::vector<std::string>{"fct_RetrieveMetaObject MetaTestOne"});
  // A null or empty name is refused with a null result instead of registering a nameless class.
  EXPECT_EQ(fct_RetrieveMetaObject(nullptr, 1, nullptr, "", "", 0), nullptr);
  EXPECT_EQ(fct_RetrieveMetaObject("", 1, nullptr, "", "", 0), nullptr);
}

// One row per host class. The meta-class is given as a function pointer, so building the table
// calls nothing; each MetaObject runs inside its test, where the journal can be checked.
struct HostMetaCase {
  KORMetaClass* (*meta)();
  const char* name;
  int kind;
  const char* base;  // "" for none
};

// GoogleTest finds this by argument-dependent lookup and shows the class name in failure messages
// instead of the bytes of the struct.
void PrintTo(const HostMetaCase& c, std::ostream* out) { *out << c.name; }

class HostMetaTest : public MetaClassTest, public ::testing::WithParamInterface<HostMetaCase> {};

TEST_P(HostMetaTest, HostClassesHaveTheirMetaClass) {
  const HostMetaCase& c = GetParam();
  KORMetaClass* meta = c.meta();
  ASSERT_NE(meta, nullptr);
  // A second call must give the same pointer, because meta-classes are compared by address
  // elsewhere in these tests.
  EXPECT_EQ(meta, c.meta());
  EXPECT_STREQ(meta->GetClassName(), c.name);
  EXPECT_EQ(meta->GetKindOfClass(), c.kind);
  EXPECT_STREQ(meta->GetFrameworkName(), "KORSystem");
  // EXPECT_STREQ treats a null pointer and "" as different, so a missing base is turned into "" to
  // match the table.
  EXPECT_STREQ(meta->GetBaseMeta() ? meta->GetBaseMeta()->GetClassName() : "", c.base);
  EXPECT_TRUE(meta->IsAKindOf(c.name));
  // Holds for the root row too, since a class counts as a kind of itself.
  EXPECT_TRUE(meta->IsAKindOf("KORBaseUnknown"));
  EXPECT_FALSE(meta->IsAKindOf("KORNothing"));
  EXPECT_FALSE(meta->IsAKindOf(nullptr));
  // Asking for the host's own classes leaves no journal entry, unlike the registration in the test
  // above, so the journal shows a module's registrations without host noise.
  EXPECT_TRUE(koremu::JournalEntries("fct_RetrieveMetaObject").empty());
}

// KORCommand is the row with a class between it and the root: KORCommand, KOREventSubscriber,
// KORBaseUnknown. Its check against KORBaseUnknown passes only if the whole chain is walked, not
// just the direct base.
INSTANTIATE_TEST_SUITE_P(
    HostClasses, HostMetaTest,
    ::testing::Values(HostMetaCase{&KORBaseUnknown::MetaObject, "KORBaseUnknown", 1, ""},
                      HostMetaCase{&KORNotification::MetaObject, "KORNotification", 1, "KORBaseUnknown"},
                      HostMetaCase{&KOREventSubscriber::MetaObject, "KOREventSubscriber", 1, "KORBaseUnknown"},
                      HostMetaCase{&KORCommand::MetaObject, "KORCommand", 1, "KOREventSubscriber"},
                      HostMetaCase{&KORCommandHeader::MetaObject, "KORCommandHeader", 1, "KORBaseUnknown"},
                      HostMetaCase{&KORBoxingOfint::MetaObject, "KORBoxingOfint", 1, "KORBaseUnknown"},
                      HostMetaCase{&KORIAfrGeneralWksAddin::MetaObject, "KORIAfrGeneralWksAddin", 2,
                                   "KORBaseUnknown"}));

// A class two steps below the root, giving the cast test a chain of MetaTestDerived,
// KOREventSubscriber, KORBaseUnknown.
class Derived : public KOREventSubscriber {
 public:
  static KORMetaClass* MetaObject() {
    // The base meta-class is an argument of this call, so it exists before the derived one is
    // registered. The static initialiser runs once, and later calls return the stored pointer.
    static KORMetaClass* meta = fct_RetrieveMetaObject("MetaTestDerived", Implementation,
                                                       KOREventSubscriber::MetaObject(), "KORNull",
                                                       "Tests", sizeof(Derived));
    return meta;
  }
  // Virtual, so code that holds a plain KORBaseUnknown pointer still reaches the meta-class of the
  // real class. Without these three overrides the object would report its base class.
  KORMetaClass* GetMetaObject() const override { return MetaObject(); }
  const char* IsA() const override { return MetaObject()->GetClassName(); }
  int IsAKindOf(const char* name) const override { return MetaObject()->IsAKindOf(name); }
};

TEST_F(MetaClassTest, DynamicCastFollowsTheBaseChain) {
  Derived object;
  EXPECT_STREQ(object.IsA(), "MetaTestDerived");
  EXPECT_EQ(KORSysDynamicCast(&object, Derived::MetaObject()), &object);
  EXPECT_EQ(KORSysDynamicCast(&object, KOREventSubscriber::MetaObject()), &object);
  EXPECT_EQ(KORSysDynamicCast(&object, KORBaseUnknown::MetaObject()), &object);
  // KORCommand shares the base KOREventSubscriber with Derived but is not on its chain, so the
  // cast to this sibling gives null.
  EXPECT_EQ(KORSysDynamicCast(&object, KORCommand::MetaObject()), nullptr);
  KORBaseUnknown plain;
  EXPECT_EQ(KORSysDynamicCast(&plain, Derived::MetaObject()), nullptr);
  // A null object and a null meta-class both give a null result rather than an error.
  EXPECT_EQ(KORSysDynamicCast(nullptr, Derived::MetaObject()), nullptr);
  EXPECT_EQ(KORSysDynamicCast(&object, nullptr), nullptr);
  KORBoxingOfint box(3);
  EXPECT_STREQ(box.IsA(), "KORBoxingOfint");
}

TEST_F(MetaClassTest, InterfaceMetaClassIsAKindOfItsInterface) {
  // Built with the constructor that takes an interface identifier, and named after the interface.
  // Derived is recorded separately as the implementation, so the kind checks below follow the
  // interface and not the class behind it.
  KORMetaClass tie(IID_KORIAfrGeneralWksAddin, "KORIAfrGeneralWksAddin",
                   KORIAfrGeneralWksAddin::MetaObject(), Derived::MetaObject(), TIE);
  ASSERT_NE(tie.GetIID(), nullptr);
  EXPECT_TRUE(*tie.GetIID() == IID_KORIAfrGeneralWksAddin);
  EXPECT_FALSE(*tie.GetIID() == IID_KORBaseUnknown);
  EXPECT_EQ(tie.GetKindOfClass(), TIE);
  EXPECT_EQ(tie.GetImplementationMeta(), Derived::MetaObject());
  EXPECT_TRUE(tie.IsAKindOf("KORIAfrGeneralWksAddin"));
  EXPECT_TRUE(tie.IsAKindOf("KORBaseUnknown"));
}

// Raised by CreateThing. It is a global because the dictionary entry takes a plain function
// pointer, which leaves no object to count in.
int thingsMade = 0;
KORBaseUnknown* CreateThing() {
  ++thingsMade;
  return new KORBaseUnknown;
}
// Registered but yielding null, which lets the test tell a failed creation from an unknown name.
KORBaseUnknown* CreateNothing() { return nullptr; }

TEST_F(MetaClassTest, DictionaryEntriesLastAsLongAsTheirObject) {
  const std::size_t before = koremu::LiveObjectCount();
  {
    // The entry is tied to this object's lifetime: construction registers the name and the end of
    // the block removes it.
    KORFillDictionary thing("DictTestThing", &CreateThing);
    KORFillDictionary nothing("DictTestNothing", &CreateNothing);
    EXPECT_TRUE(Contains(koremu::RegisteredClassNames(), "DictTestThing"));
    KORBaseUnknown* made = koremu::CreateByName("DictTestThing");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetRefCount(), 0u);  // as created: the caller decides who holds it
    // Deleted directly because the count is still zero, and a Release on an unheld object destroys
    // nothing.
    delete made;
    EXPECT_EQ(koremu::CreateByName("DictTestUnknown"), nullptr);

    std::string error;
    EXPECT_TRUE(koremu::CreateAndRun("DictTestThing", error)) << error;
    EXPECT_EQ(koremu::LiveObjectCount(), before);  // held once by the host and released at once
    EXPECT_FALSE(koremu::CreateAndRun("DictTestUnknown", error));
    EXPECT_EQ(error, "unknown class 'DictTestUnknown'");
    EXPECT_FALSE(koremu::CreateAndRun("DictTestNothing", error));
    EXPECT_EQ(error, "the creation of 'DictTestNothing' failed");
  }
  EXPECT_FALSE(Contains(koremu::RegisteredClassNames(), "DictTestThing"));
  EXPECT_EQ(koremu::CreateByName("DictTestThing"), nullptr);
  // One object came from CreateByName and one from CreateAndRun. The unknown names and
  // CreateNothing never reach CreateThing.
  EXPECT_EQ(thingsMade, 2);
}

// An add-in reached through a tie, as a module makes one.
class TestAddin : public KORBaseUnknown {
 public:
  static KORMetaClass* MetaObject() {
    static KORMetaClass* meta = fct_RetrieveMetaObject("TieTestAddin", DataExtension,
                                                       KORBaseUnknown::MetaObject(), "KORNull",
                                                       "Tests", sizeof(TestAddin));
    return meta;
  }
  KORMetaClass* GetMetaObject() const override { return MetaObject(); }
  const char* IsA() const override { return MetaObject()->GetClassName(); }
  int IsAKindOf(const char* name) const override { return MetaObject()->IsAKindOf(name); }
  ~TestAddin() override { ++destroyed; }

  // Static because the workshop creates and destroys the add-in itself, so a test has no object
  // left to inspect afterwards.
  static inline int commands = 0;
  static inline int toolbars = 0;
  static inline int destroyed = 0;
  static inline bool contextSeen = false;
};

// Stands in front of a TestAddin and answers the host's interface calls for it. Reference
// counting, queries and binding go through the Tie_ functions, which work on the three private
// fields by address.
class TestTie : public KORIAfrGeneralWksAddin {
 public:
  static KORMetaClass* MetaObject() {
    // TestAddin::MetaObject is called as an argument, so the add-in's meta-class is registered
    // before the tie's is complete.
    static KORMetaClass meta(IID_KORIAfrGeneralWksAddin, "KORIAfrGeneralWksAddin",
                             KORIAfrGeneralWksAddin::MetaObject(), TestAddin::MetaObject(), TIE);
    return &meta;
  }
  // Also runs for a tie whose construction failed, as Create deletes it then.
  ~TestTie() override { Tie_Destruct(&_implementation, &_context); }
  KORMetaClass* GetMetaObject() const override { return MetaObject(); }
  int QueryInterface(const IID& iid, void** object) override {
    return Tie_Query(this, MetaObject(), iid, object);
  }
  unsigned long AddRef() override { return Tie_AddRef(_implementation, &_count); }
  unsigned long Release() override {
    // A nonzero result means the last reference has gone. The literal 0 is returned because _count
    // can no longer be read once the tie has deleted itself.
    if (Tie_Release(_implementation, &_count, &_context)) {
      delete this;
      return 0;
    }
    return _count;
  }
  void CreateCommands() override {
    Tie_StackCtx context;
    context.Run(lastBound, _implementation);
    // Checked inside the call, because the context ends with this function and the previous one
    // comes back.
    TestAddin::contextSeen = Tie_StackCtx::Current() == _implementation;
    ++TestAddin::commands;
  }
  KORBaseUnknown* CreateToolbars() override {
    ++TestAddin::toolbars;
    return new KORBaseUnknown;  // handed to the host, which lets go of it
  }

  // Returns an unheld tie, or null if binding fails. It has the signature the dictionary entry
  // expects. MakeAddin is passed along so that an add-in can be made, as in the workshop test;
  // given an existing object, the tie binds to that one.
  static KORBaseUnknown* Create(KORBaseUnknown* object, void* context) {
    auto* tie = new TestTie;
    KORBaseUnknown* bound =
        Tie_Construct(tie, MetaObject(), &tie->_implementation, 1, object, "TieTestAddin",
                      DataExtension, lastBound, &MakeAddin, context, &tie->_context);
    // A failed binding deletes the half-made tie and leaves lastBound as it was, so the chain
    // continues from the last success.
    if (!bound) {
      delete tie;
      return nullptr;
    }
    lastBound = bound;
    return tie;
  }
  static KORBaseUnknown* MakeAddin() { return new TestAddin; }
  static inline KORBaseUnknown* lastBound = nullptr;

 private:
  KORBaseUnknown* _implementation = nullptr;
  // Starts at zero, so a new tie has no owner until its first AddRef or successful query.
  unsigned long _count = 0;
  void* _context = nullptr;
};

TEST_F(MetaClassTest, WorkshopAsksEveryAddinThroughItsTieAndLetsGo) {
  // The counter is static and may hold destructions from an earlier test.
  TestAddin::destroyed = 0;
  const std::size_t before = koremu::LiveObjectCount();
  {
    KORFillDictionary entry(TestAddin::MetaObject(), KORIAfrGeneralWksAddin::MetaObject(),
                            &TestTie::Create, nullptr, 1);
    // The result is the number of add-ins asked: 1 while the entry lives, 0 after the block.
    EXPECT_EQ(koremu::StartWorkshop(), 1);
    EXPECT_EQ(TestAddin::commands, 1);
    EXPECT_EQ(TestAddin::toolbars, 1);
    EXPECT_TRUE(TestAddin::contextSeen);
    EXPECT_EQ(TestAddin::destroyed, 1);  // the tie, its add-in and the toolbar are gone
    EXPECT_EQ(koremu::LiveObjectCount(), before);
    koremu::TieRecord first = koremu::GetTieRecord();
    EXPECT_EQ(first.constructions, 1);
    // Holds while no earlier test has made a TestTie, since lastBound is then still null.
    EXPECT_EQ(first.lastBoundPassed, nullptr);

    EXPECT_EQ(koremu::StartWorkshop(), 1);
    koremu::TieRecord second = koremu::GetTieRecord();
    EXPECT_EQ(second.constructions, 2);
    EXPECT_EQ(second.lastBoundPassed, first.lastBoundReturned);  // chained to the last bound
    EXPECT_EQ(koremu::JournalEntries("Tie_Construct"),
              (std::vector<std::string>{"Tie_Construct TieTestAddin", "Tie_Construct TieTestAddin"}));
  }
  EXPECT_EQ(koremu::StartWorkshop(), 0);
  EXPECT_EQ(Tie_StackCtx::Current(), nullptr);
}

TEST_F(MetaClassTest, TieBindsToAnObjectOfItsImplementationClass) {
  TestAddin::destroyed = 0;
  auto* addin = new TestAddin;
  // The test's own reference. Without it the add-in would go together with the tie, and the counts
  // below could not be read.
  addin->AddRef();
  KORBaseUnknown* tie = TestTie::Create(addin, nullptr);
  ASSERT_NE(tie, nullptr);
  EXPECT_EQ(addin->GetRefCount(), 2u);  // the tie holds the object it was asked of
  void* found = nullptr;
  // A successful query returns 0 and takes a reference, which is the tie's first; a failed one
  // returns -1 and clears the output pointer.
  EXPECT_EQ(tie->QueryInterface(IID_KORIAfrGeneralWksAddin, &found), 0);
  EXPECT_EQ(found, tie);
  const IID other = {9, 9, 9, {9, 9, 9, 9, 9, 9, 9, 9}};
  EXPECT_EQ(tie->QueryInterface(other, &found), -1);
  EXPECT_EQ(found, nullptr);
  tie->Release();  // the reference the query took: the tie goes
  EXPECT_EQ(addin->GetRefCount(), 1u);
  EXPECT_EQ(TestAddin::destroyed, 0);
  addin->Release();
  EXPECT_EQ(TestAddin::destroyed, 1);
}

// The nested blocks fix the order in which the contexts end: the current object goes from inner to
// outer, then to null.
TEST_F(MetaClassTest, TieStackContextRestoresTheOuterCall) {
  KORBaseUnknown outer;
  KORBaseUnknown inner;
  {
    Tie_StackCtx first;
    first.Run(nullptr, &outer);
    {
      Tie_StackCtx second;
      second.Run(&outer, &inner);
      EXPECT_EQ(Tie_StackCtx::Current(), &inner);
    }
    EXPECT_EQ(Tie_StackCtx::Current(), &outer);
  }
  EXPECT_EQ(Tie_StackCtx::Current(), nullptr);
}

}  // namespace
