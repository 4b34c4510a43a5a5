// Module shell tests: exports, load-time registrations, meta-classes, the tie and unload.
#include "ModuleFixture.h"

#include "KORBaseUnknown.h"
#include "KORCommand.h"
#include "KORCommandHeader.h"
#include "KORIAfrGeneralWksAddin.h"
#include "KORMetaClass.h"
#include "koremu/Commands.h"
#include "koremu/Headers.h"
#include "koremu/Host.h"
#include "koremu/Journal.h"
#include "koremu/Loop.h"
#include "koremu/Modules.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

using vrttc_test::ModuleTest;

// Order matters: the first nine entries are creation functions called through KORCreateFunction,
// and index 9 is the tie's creation function, which TieCreation picks by position. Inserting a
// name before index 10 shifts what those tests call, and a wrong cast would call a function with
// the wrong signature.
const std::vector<std::string> kExportedFunctions = {
    "fctCreateCPURayTracingToggleCommand",
    "fctCreateDNuvelarRayTracingToggleCommand",
    "fctCreateDistributedRayTracingToggleCommand",
    "fctCreateGPURayTracingToggleCommand",
    "fctCreateLocalRayTracingToggleCommand",
    "fctCreateRayTracingToggleCommand",
    "fctCreateSharedRayTracingToggleCommand",
    "fctCreateNuvelarRenderingLogDialogCommand",
    "fctCreateVisRayTracingLogDialog",
    "CreateTIEKORIAfrGeneralWksAddinRayTracingToggleCommandAddin",
    "ORVANE_ZUB2_INTERNAL_VisRayTracingToggleCommand",
    "VisRayTracingToggleCommand_SetSwallowedErrorSink",
};
// Looked up by its mangled C++ name, since this one is a class member and not a plain C name; 53
// is the length of the class name that follows. Renaming the class changes both the number and the
// text.
const char* const kTieMetaObject = "_ZN53TIEKORIAfrGeneralWksAddinRayTracingToggleCommandAddin10MetaObjectEv";

// The module's registered classes, in load order.
const std::vector<std::string> kRegisteredClasses = {
    "CPURayTracingToggleCommand",    "DNuvelarRayTracingToggleCommand",
    "DistributedRayTracingToggleCommand", "GPURayTracingToggleCommand",
    "LocalRayTracingToggleCommand",  "RayTracingToggleCommand",
    "SharedRayTracingToggleCommand", "NuvelarRenderingLogDialogCommand",
    "VisRayTracingLogDialog",
};

// These signatures are applied by cast to raw symbol addresses, so the compiler cannot check them
// against the module. They have to be kept in step by hand.
typedef KORBaseUnknown* (*TieCreate)(KORBaseUnknown*, void*);
typedef KORMetaClass* (*MetaObjectFunction)();
typedef int (*MarkerFunction)();

// Counts entries equal to the whole string, so a class name that is a prefix of another does not
// match it: RayTracingToggleCommandAddin is not counted for RayTracingToggleCommand. The entries
// are held in a local so that begin and end belong to the same container.
int JournalCount(const std::string& entry) {
  auto entries = koremu::JournalEntries();
  return static_cast<int>(std::count(entries.begin(), entries.end(), entry));
}

// Reads the symbol table from disk with nm, because a lookup in the loaded module can confirm a
// known name but cannot list unexpected ones. If nm cannot run or finds nothing, the set is empty,
// and the caller's comparison with a non-empty list fails instead of passing unnoticed.
std::set<std::string> DefinedDynamicSymbols(const std::string& library) {
  std::set<std::string> symbols;
  std::string command = "nm -D --defined-only '" + library + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return symbols;
  char line[1024];
  while (fgets(line, sizeof line, pipe)) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // An nm line reads address, type letter, name, so the name is what follows the last space:
    // "0000000000001139 T fctX" gives "fctX".
    auto space = text.rfind(' ');
    if (space != std::string::npos) symbols.insert(text.substr(space + 1));
  }
  pclose(pipe);
  return symbols;
}

// Adds a fixed environment and the tie lookup to the module fixture. The header counts of six
// below depend on both variables being unset here.
class ShellTest : public ModuleTest {
 protected:
  void SetUp() override {
    // Both optional header groups wanted, whatever the calling environment says.
    unsetenv("VisNuvelarEnableRayTracingLog");
    unsetenv("VisNuvelarEnableRTTCFlyout");
    // Runs after the variables are cleared, so whatever the base fixture starts already sees them
    // unset.
    ModuleTest::SetUp();
  }
  TieCreate TieCreation() {
    return reinterpret_cast<TieCreate>(Symbol(kExportedFunctions[9].c_str()));
  }
};

// Checks both directions: each listed name resolves in the loaded module, and the library file
// defines no dynamic symbol beyond them. A newly exported function therefore fails here until it
// is added to the list.
TEST_F(ShellTest, ExportsExactlyTheHostEntryPoints) {
  for (const auto& name : kExportedFunctions) EXPECT_NE(Symbol(name.c_str()), nullptr) << name;
  EXPECT_NE(Symbol(kTieMetaObject), nullptr);

  std::set<std::string> expected(kExportedFunctions.begin(), kExportedFunctions.end());
  expected.insert(kTieMetaObject);
  EXPECT_EQ(DefinedDynamicSymbols(std::string(VRTTC_MODULE_DIR) +
                                  "/libVisRayTracingToggleCommand.so"),
            expected);
  // Internals stay hidden.
  EXPECT_EQ(Symbol("_ZN33RayTracingToggleCommandController11GetInstanceEv"), nullptr);
}

TEST_F(ShellTest, MarkerAlwaysAnswersOne) {
  auto marker = reinterpret_cast<MarkerFunction>(
      Symbol("ORVANE_ZUB2_INTERNAL_VisRayTracingToggleCommand"));
  ASSERT_NE(marker, nullptr);
  EXPECT_EQ(marker(), 1);
  EXPECT_EQ(marker(), 1);
}

TEST_F(ShellTest, RegistersItsClassesInLoadOrder) {
  std::vector<std::string> ours;
  // The host may have registered classes of its own, so only the module's names are kept, in the
  // order they were registered. Comparing the vectors then catches a missing class, a duplicate or
  // a changed order.
  for (const auto& name : koremu::RegisteredClassNames()) {
    if (std::find(kRegisteredClasses.begin(), kRegisteredClasses.end(), name) !=
        kRegisteredClasses.end()) {
      ours.push_back(name);
    }
  }
  EXPECT_EQ(ours, kRegisteredClasses);
  // The add-in's meta-class is registered while loading, not on first use.
  EXPECT_EQ(JournalCount("fct_RetrieveMetaObject RayTracingToggleCommandAddin"), 1);
}

TEST_F(ShellTest, EveryRegisteredCommandIsCreatableAndDestroyedOnce) {
  for (const auto& name : kRegisteredClasses) {
    // The dialog is left out because it is made unbuilt and released by its holder;
    // LogDialogIsCreatedUnbuilt covers it.
    if (name == "VisRayTracingLogDialog") continue;
    std::string error;
    ASSERT_TRUE(koremu::CreateAndRun(name, error)) << name << ": " << error;
    // Destruction is requested with a delay, so a turn of the loop has to pass before the record
    // can show the command as destroyed.
    koremu::RunTurn();
    auto records = koremu::CommandsCreated(name);
    ASSERT_EQ(records.size(), 1u) << name;
    EXPECT_EQ(records[0].delayedDestructionRequests, 1) << name;
    EXPECT_TRUE(records[0].destroyed) << name;
  }
  EXPECT_EQ(koremu::PendingDestructionCount(), 0);
}

TEST_F(ShellTest, LogDialogIsCreatedUnbuilt) {
  const std::size_t before = koremu::LiveObjectCount();
  KORBaseUnknown* object = koremu::CreateByName("VisRayTracingLogDialog");
  ASSERT_NE(object, nullptr);
  // Takes a reference of the test's own, so the Release below is the one that ends the object and
  // brings the live count back to its starting value.
  object->AddRef();
  auto* command = static_cast<KORCommand*>(object);
  EXPECT_STREQ(command->GetName().ConvertToChar(), "RayTracingLogDialog");
  EXPECT_EQ(command->GetParent(), nullptr);
  // No meta-class of its own: the command's.
  EXPECT_STREQ(object->IsA(), KORCommand::MetaObject()->GetClassName());
  // No callback and no destruction request shows that creation alone neither wires up the dialog
  // nor schedules its end.
  EXPECT_EQ(koremu::JournalEntries("AddCallback").size(), 0u);
  EXPECT_EQ(koremu::JournalEntries("RequestDelayedDestruction").size(), 0u);
  object->Release();
  EXPECT_EQ(koremu::LiveObjectCount(), before);
}

TEST_F(ShellTest, CreationFunctionsYieldNullWhenMemoryIsExhausted) {
  for (std::size_t i = 0; i < 9; ++i) {
    auto create = reinterpret_cast<KORCreateFunction>(Symbol(kExportedFunctions[i].c_str()));
    ASSERT_NE(create, nullptr);
    // Armed again for each function and only after the symbol lookup, so the single failure is
    // meant for the creation call itself.
    koremu::FailNextAllocations(1);
    EXPECT_EQ(create(), nullptr) << kExportedFunctions[i];
  }
  koremu::FailNextAllocations(1);
  EXPECT_EQ(TieCreation()(nullptr, nullptr), nullptr);
  // A failed creation must not leave a half-made command in the host's records either.
  EXPECT_TRUE(koremu::CommandsCreated().empty());
}

// Whichever meta-object operation comes first registers the class once; the rest reuse it.
class HeaderMetaClassTest : public ShellTest, public ::testing::WithParamInterface<int> {};

// Each parameter runs in a fresh fixture, so the chosen call really is the first to ask for the
// meta-class. The loop afterwards mixes all three calls, and the count must still be one.
TEST_P(HeaderMetaClassTest, OneRegistrationPerClassWhicheverCallComesFirst) {
  Workshop();
  KORCommandHeader* header = KORCommandHeader::GetHeaderFromList("RayTracingToggleHdr", 0);
  ASSERT_NE(header, nullptr);
  const std::string entry = "fct_RetrieveMetaObject RayTracingToggleCommandHeader";
  ASSERT_EQ(JournalCount(entry), 0);  // nothing asked for it while the headers were made
  switch (GetParam()) {
    case 0: header->GetMetaObject(); break;
    case 1: header->IsA(); break;
    case 2: header->IsAKindOf("KORCommandHeader"); break;
  }
  EXPECT_EQ(JournalCount(entry), 1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_STREQ(header->IsA(), "RayTracingToggleCommandHeader");
    EXPECT_TRUE(header->IsAKindOf("RayTracingToggleCommandHeader"));
    EXPECT_TRUE(header->IsAKindOf("KORCommandHeader"));
    EXPECT_FALSE(header->IsAKindOf("KORCommand"));
    EXPECT_EQ(header->GetMetaObject(), header->GetMetaObject());
  }
  EXPECT_EQ(JournalCount(entry), 1);
}

// Indexed by the test parameter, so the order has to match the switch cases above: 0, 1 and 2 give
// the suffixes GetMetaObject, IsA and IsAKindOf.
const char* const kFirstCallNames[] = {"GetMetaObject", "IsA", "IsAKindOf"};

INSTANTIATE_TEST_SUITE_P(FirstCall, HeaderMetaClassTest, ::testing::Values(0, 1, 2),
                         [](const auto& info) { return std::string(kFirstCallNames[info.param]); });

TEST_F(ShellTest, MetaClassesCarryTheirDeclaredValues) {
  Workshop();
  struct Expected {
    const char* header;
    const char* className;
  };
  // Pairs the name a header is listed under with its class. The two do not follow from each other:
  // LocalNuvelarToggleView belongs to the Shared class, and DistributedNuvelarToggleView to the
  // DNuvelar one.
  const Expected rows[] = {
      {"RayTracingToggleHdr", "RayTracingToggleCommandHeader"},
      {"DistributedNuvelarToggle", "DistributedRayTracingToggleCommandHeader"},
      {"LocalNuvelarToggle", "LocalRayTracingToggleCommandHeader"},
      {"NuvelarRenderingLog", "NuvelarRenderingLogDialogCommandHeader"},
      {"DistributedNuvelarToggleView", "DNuvelarRayTracingToggleCommandHeader"},
      {"LocalNuvelarToggleView", "SharedRayTracingToggleCommandHeader"},
  };
  for (const auto& row : rows) {
    KORCommandHeader* header = KORCommandHeader::GetHeaderFromList(row.header, 0);
    ASSERT_NE(header, nullptr) << row.header;
    KORMetaClass* meta = header->GetMetaObject();
    ASSERT_NE(meta, nullptr);
    EXPECT_STREQ(meta->GetClassName(), row.className);
    EXPECT_EQ(meta->GetKindOfClass(), Implementation);
    EXPECT_EQ(meta->GetBaseMeta(), KORCommandHeader::MetaObject());
    EXPECT_STREQ(meta->GetExtendedType(), "KORNull");
    EXPECT_STREQ(meta->GetFrameworkName(), "VisualizationCommands");
    // Strictly greater, so a class registered with its base's size by mistake is caught.
    EXPECT_GT(meta->GetInstanceSize(), sizeof(KORCommandHeader));
    EXPECT_STREQ(header->GetFrameworkName(), "VisualizationCommands");
    EXPECT_EQ(JournalCount(std::string("fct_RetrieveMetaObject ") + row.className), 1);
  }
}

TEST_F(ShellTest, TieMetaClassIsMadeOnceFromTheInterface) {
  auto metaObject = reinterpret_cast<MetaObjectFunction>(Symbol(kTieMetaObject));
  ASSERT_NE(metaObject, nullptr);
  KORMetaClass* meta = metaObject();
  ASSERT_NE(meta, nullptr);
  // A second call has to return the same pointer, since the meta-class is made once and then kept.
  EXPECT_EQ(metaObject(), meta);
  ASSERT_NE(meta->GetIID(), nullptr);
  EXPECT_TRUE(*meta->GetIID() == IID_KORIAfrGeneralWksAddin);
  EXPECT_EQ(meta->GetKindOfClass(), TIE);
  KORMetaClass* addinMeta = meta->GetImplementationMeta();
  ASSERT_NE(addinMeta, nullptr);
  EXPECT_STREQ(addinMeta->GetClassName(), "RayTracingToggleCommandAddin");
  EXPECT_EQ(addinMeta->GetKindOfClass(), DataExtension);
  EXPECT_EQ(addinMeta->GetBaseMeta(), KORBaseUnknown::MetaObject());
  EXPECT_STREQ(addinMeta->GetExtendedType(), "KORVisuRayTracingAddinLT");
  EXPECT_STREQ(addinMeta->GetFrameworkName(), "VisualizationCommands");
  // Not a class registration: the journal names only the add-in, once.
  EXPECT_EQ(JournalCount("fct_RetrieveMetaObject KORIAfrGeneralWksAddin"), 0);
  EXPECT_EQ(JournalCount("fct_RetrieveMetaObject RayTracingToggleCommandAddin"), 1);
}

TEST_F(ShellTest, SecondTieCreationChainsTheImplementationTheFirstBound) {
  TieCreate create = TieCreation();
  ASSERT_NE(create, nullptr);
  // Taken as a baseline because ties may already have been constructed before this test body
  // starts; the checks below count from it.
  const int before = koremu::GetTieRecord().constructions;

  KORBaseUnknown* first = create(nullptr, nullptr);
  ASSERT_NE(first, nullptr);
  first->AddRef();
  const koremu::TieRecord afterFirst = koremu::GetTieRecord();
  EXPECT_EQ(afterFirst.constructions, before + 1);
  ASSERT_NE(afterFirst.lastBoundReturned, nullptr);

  KORBaseUnknown* second = create(nullptr, nullptr);
  ASSERT_NE(second, nullptr);
  second->AddRef();
  EXPECT_NE(second, first);
  const koremu::TieRecord afterSecond = koremu::GetTieRecord();
  EXPECT_EQ(afterSecond.constructions, before + 2);
  // This is the chain itself: what binding the first tie returned is what the second tie passes in
  // when it binds.
  EXPECT_EQ(afterSecond.lastBoundPassed, afterFirst.lastBoundReturned);
  EXPECT_EQ(JournalCount("Tie_Construct RayTracingToggleCommandAddin"), before + 2);

  // Each tie forwards to an add-in.
  for (KORBaseUnknown* tie : {first, second}) {
    KORBaseUnknown* implementation = tie->GetImpl(0);
    ASSERT_NE(implementation, nullptr);
    EXPECT_STREQ(implementation->IsA(), "RayTracingToggleCommandAddin");
    EXPECT_TRUE(implementation->IsAKindOf("RayTracingToggleCommandAddin"));
    // The tie reports the same meta-class object that the exported function returns, not an equal
    // copy.
    EXPECT_EQ(tie->GetMetaObject(),
              reinterpret_cast<MetaObjectFunction>(Symbol(kTieMetaObject))());
  }
  second->Release();
  first->Release();
}

TEST_F(ShellTest, TieForwardsBothOperationsAndToolbarsAreNone) {
  KORIAfrGeneralWksAddin* addin = NewAddinTie();
  ASSERT_NE(addin, nullptr);
  EXPECT_EQ(addin->CreateToolbars(), nullptr);
  // Asking for toolbars must not create headers as a side effect; they appear only once
  // CreateCommands runs.
  EXPECT_TRUE(koremu::ListedHeaders().empty());
  addin->CreateCommands();
  EXPECT_EQ(koremu::ListedHeaders().size(), 6u);
  addin->Release();
}

TEST_F(ShellTest, WorkshopAsksTheAddinOnce) {
  EXPECT_EQ(koremu::StartWorkshop(), 1);
  EXPECT_EQ(koremu::ListedHeaders().size(), 6u);
}

TEST_F(ShellTest, UnloadWithoutControllerDestroysNothing) {
  const std::size_t before = koremu::LiveObjectCount();
  // Cleared just before unloading, so the checks below see only what the unload itself wrote.
  koremu::JournalClear();
  Unload();
  EXPECT_EQ(koremu::LiveObjectCount(), before);
  EXPECT_TRUE(koremu::JournalEntries("RequestDelayedDestruction").empty());
  EXPECT_TRUE(koremu::CommandsCreated().empty());
}

TEST_F(ShellTest, UnloadAfterWorkshopLeavesNoModuleObjectBehind) {
  // Measured with the module loaded but before the workshop makes headers and the controller, so
  // equality after Unload means all of those are gone.
  const std::size_t before = koremu::LiveObjectCount();
  Workshop();
  EXPECT_GT(koremu::LiveObjectCount(), before);
  Unload();
  EXPECT_EQ(koremu::LiveObjectCount(), before);
  // The controller's single log dialog went with it.
  auto dialogs = koremu::CommandsCreated("RayTracingLogDialog");
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_TRUE(dialogs[0].destroyed);
  EXPECT_EQ(dialogs[0].delayedDestructionRequests, 1);
}

// A second load has to run the load-time registrations again; without them the workshop would not
// reach the add-in, and the six headers would be absent.
TEST_F(ShellTest, ReloadRegistersAgain) {
  Unload();
  Load();
  Workshop();
  EXPECT_EQ(koremu::ListedHeaders().size(), 6u);
}

}  // namespace
