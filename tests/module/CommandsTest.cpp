// Command tests: each command reads its header's arguments, acts on the controller by its rule, and is destroyed once.
#include "ModuleFixture.h"

#include "KORBaseUnknown.h"
#include "KORCommandHeader.h"
#include "KORFrmWindow.h"
#include "KORIAfrGeneralWksAddin.h"
#include "VisRayTracingLogDialog.h"
#include "koremu/Commands.h"
#include "koremu/Frame.h"
#include "koremu/Headers.h"
#include "koremu/Host.h"
#include "koremu/Journal.h"
#include "koremu/Loop.h"
#include "koremu/Renderer.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

using vrttc_test::ModuleTest;

// Signature for calling the factory that Symbol returns as a plain address. The cast is unchecked,
// so this must match the exported function exactly.
typedef KORBaseUnknown* (*TieCreate)(KORBaseUnknown*, void*);

// Both entries are compared as whole strings, window name included, so a test that relies on them
// must call its window "W".
const char* const kOn = "SetViewMode W 0x200000 1";
const char* const kOff = "SetViewMode W 0x200000 0";

// Matches a complete entry, not a prefix or a fragment: "SetViewMode W 0x200000 1" is not found by
// searching for "SetViewMode W".
bool Journalled(const std::string& entry) {
  auto entries = koremu::JournalEntries();
  return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

// Headers the controller checked, apart from the selected one (which the host toggles itself).
std::set<std::string> CheckedBesides(const std::string& selected) {
  std::set<std::string> checked;
  for (const auto& entry : koremu::JournalEntries("SetCmdState")) {
    const std::string prefix = "SetCmdState ";
    auto space = entry.rfind(' ');
    // The header name lies between the prefix and the last space. For "SetCmdState
    // LocalNuvelarToggle 3" the prefix is 12 long and the last space is at 30, so 18 characters
    // are taken from position 12. Searching from the end keeps a name that itself contains spaces
    // in one piece.
    std::string header = entry.substr(prefix.size(), space - prefix.size());
    // State 3 is the one counted as checked. Repeated entries for one header collapse in the set,
    // so callers compare which headers were checked, not how often or in what order.
    if (entry.substr(space + 1) == "3" && header != selected) checked.insert(header);
  }
  return checked;
}

void ExpectDestroyedOnce(const std::string& commandClass) {
  // Destruction is requested first and carried out later, so a turn has to run before the records
  // can show it.
  koremu::RunTurn();
  auto records = koremu::CommandsCreated(commandClass);
  // Without this an unknown or never started class would pass, as the loop would have nothing to
  // check. A fatal failure here leaves only this helper; the calling test goes on.
  ASSERT_FALSE(records.empty()) << commandClass;
  for (const auto& record : records) {
    EXPECT_EQ(record.delayedDestructionRequests, 1) << commandClass;
    EXPECT_TRUE(record.destroyed) << commandClass;
  }
}

class CommandsTest : public ModuleTest {
 protected:
  void SetUp() override {
    // Cleared ahead of the base set-up, so that whatever it starts sees neither variable, even if
    // the developer's shell exports them.
    unsetenv("VisNuvelarEnableRayTracingLog");
    unsetenv("VisNuvelarEnableRTTCFlyout");
    ModuleTest::SetUp();
  }
  // A window with a viewer and a configured distributed server, so that every header can be
  // selected.
  void WorkshopWithServer() {
    koremu::UserSetHostname("render");
    koremu::UserSetPort(7000);
    koremu::UserSetDistributed(true);
    Window("W");
    Workshop();
    // Last step, so that a test reads only the entries its own selections cause and none from the
    // set-up above.
    koremu::JournalClear();
  }
  void SelectTwice(const std::string& header) {
    Select(header);
    Select(header);
  }
};

struct ToggleCase {
  const char* header;
  const char* commandClass;
  int distributedWritten;          // the flag the activation writes to the renderer settings
  // The selected header is left out of this set, since CheckedBesides filters it away before the
  // comparison.
  std::set<std::string> checked;   // what the activation's check-state step checks
};

class ToggleCommandTest : public CommandsTest, public ::testing::WithParamInterface<ToggleCase> {};

// Selects the same header twice: the first selection must switch the view mode on, the second off.
// Each selection starts a command of its own, and both must be destroyed.
TEST_P(ToggleCommandTest, ActivatesWithItsIdentifierThenDeactivates) {
  const ToggleCase& row = GetParam();
  WorkshopWithServer();

  Select(row.header);
  EXPECT_TRUE(Journalled(kOn)) << row.header;
  EXPECT_FALSE(Journalled(kOff)) << row.header;
  EXPECT_TRUE(Journalled("KORSetDistributedRendering " + std::to_string(row.distributedWritten)));
  EXPECT_EQ(CheckedBesides(row.header), row.checked) << row.header;
  ExpectDestroyedOnce(row.commandClass);

  // Dropping the first selection's entries means that kOff, looked for below, can only come from
  // the second one.
  koremu::JournalClear();
  Select(row.header);
  EXPECT_TRUE(Journalled(kOff)) << row.header;
  ExpectDestroyedOnce(row.commandClass);
  // Clearing the journal leaves the command records in place, so both selections are still counted
  // here. The destruction check just above has therefore covered the first command again, and
  // would catch a late second request for it.
  EXPECT_EQ(koremu::CommandsCreated(row.commandClass).size(), 2u);
}

// Rows writing 1 check the distributed headers and rows writing 0 the local ones.
// LocalNuvelarToggle, for example, writes 0 and checks RayTracingToggleHdr and its own View twin.
// The header also becomes the test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Headers, ToggleCommandTest,
    ::testing::Values(
        ToggleCase{"RayTracingToggleHdr", "RayTracingToggleCommand", 1,
                   {"DistributedNuvelarToggle", "DistributedNuvelarToggleView"}},
        ToggleCase{"DistributedNuvelarToggle", "DistributedRayTracingToggleCommand", 1,
                   {"RayTracingToggleHdr", "DistributedNuvelarToggleView"}},
        ToggleCase{"LocalNuvelarToggle", "LocalRayTracingToggleCommand", 0,
                   {"RayTracingToggleHdr", "LocalNuvelarToggleView"}},
        ToggleCase{"DistributedNuvelarToggleView", "DNuvelarRayTracingToggleCommand", 1,
                   {"RayTracingToggleHdr", "DistributedNuvelarToggle"}},
        ToggleCase{"LocalNuvelarToggleView", "SharedRayTracingToggleCommand", 0,
                   {"RayTracingToggleHdr", "LocalNuvelarToggle"}}),
    [](const auto& info) { return std::string(info.param.header); });

// The choice follows the controller's active flag, never the check state the host delivers.
class CheckStateTest : public CommandsTest, public ::testing::WithParamInterface<int> {};

// For each forced state the outcome must be the same: on at the first selection, off at the
// second. A command that trusted the delivered state would fail for at least one of the values.
TEST_P(CheckStateTest, CheckStateIsReadButNotActedOn) {
  WorkshopWithServer();
  KORCommandHeader* header = KORCommandHeader::GetHeaderFromList("LocalNuvelarToggle", 0);
  ASSERT_NE(header, nullptr);
  header->SetCmdState(GetParam());
  koremu::JournalClear();
  Select("LocalNuvelarToggle");
  EXPECT_TRUE(Journalled(kOn));
  // Forced again because the first selection may have changed the header's state; both selections
  // must start from the same value.
  header->SetCmdState(GetParam());
  koremu::JournalClear();
  Select("LocalNuvelarToggle");
  EXPECT_TRUE(Journalled(kOff));
  EXPECT_FALSE(Journalled(kOn));
}

INSTANTIATE_TEST_SUITE_P(Values, CheckStateTest, ::testing::Values(0, 3, 7));

// Calls Workshop directly, because WorkshopWithServer would also create a window.
TEST_F(CommandsTest, WithoutLayoutTheToggleStillReachesTheController) {
  koremu::SetCurrentLayout("");
  Workshop();
  koremu::JournalClear();
  Select("LocalNuvelarToggle");
  // The activation subscribed to the frame settings although there is no window to switch.
  const auto added = koremu::JournalEntries("AddCallback");
  ASSERT_EQ(added.size(), 1u);
  // A search from position 0 that returns 0 is a prefix test; the rest of the entry is free to
  // vary.
  EXPECT_EQ(added[0].rfind("AddCallback FrameGeneral ", 0), 0u) << added[0];
  EXPECT_TRUE(koremu::JournalEntries("SetViewMode").empty());
  ExpectDestroyedOnce("LocalRayTracingToggleCommand");
}

TEST_F(CommandsTest, LogCommandShowsThenHidesTheCurrentWindowsDialog) {
  KORFrmWindow* window = Window("W");
  Workshop();
  // Counts the dialogs that are alive, visible and tied to the given window. A dialog that was
  // hidden and one that was destroyed both count as not shown.
  auto shownFor = [](KORFrmWindow* w) {
    int shown = 0;
    for (const auto& record : koremu::CommandsCreated("RayTracingLogDialog")) {
      // Must come before the cast: the record outlives its command, and the pointer of a destroyed
      // one may not be followed.
      if (record.destroyed) continue;
      auto* dialog =
          static_cast<VisRayTracingLogDialog*>(const_cast<KORCommand*>(record.command));
      if (dialog->GetVisibility() == 2 && dialog->GetWindow() == w) ++shown;
    }
    return shown;
  };
  EXPECT_EQ(shownFor(window), 0);
  Select("NuvelarRenderingLog");
  EXPECT_EQ(shownFor(window), 1);
  ExpectDestroyedOnce("NuvelarRenderingLogDialogCommand");
  Select("NuvelarRenderingLog");
  EXPECT_EQ(shownFor(window), 0);
  ExpectDestroyedOnce("NuvelarRenderingLogDialogCommand");
}

// Headers made while the controller could not be allocated publish an empty "Controller":
// every command then does nothing, throws nothing, and is still destroyed once.
TEST_F(CommandsTest, EmptyControllerEntryCountsAsNoController) {
  Window("W");
  auto create = reinterpret_cast<TieCreate>(
      Symbol("CreateTIEKORIAfrGeneralWksAddinRayTracingToggleCommandAddin"));
  ASSERT_NE(create, nullptr);
  KORBaseUnknown* tie = create(nullptr, nullptr);
  ASSERT_NE(tie, nullptr);
  void* object = nullptr;
  ASSERT_EQ(tie->QueryInterface(IID_KORIAfrGeneralWksAddin, &object), 0);
  auto* addin = static_cast<KORIAfrGeneralWksAddin*>(object);
  // Armed directly before CreateCommands so that the single failure falls inside it. An allocation
  // added between the two lines could use it up and leave the controller intact.
  koremu::FailNextAllocations(1);
  addin->CreateCommands();
  // Gives back the reference that QueryInterface handed out.
  addin->Release();
  koremu::JournalClear();

  for (const auto& header : koremu::DescribeHeaders()) {
    std::string error;
    // The outer macro catches a throw and the inner one a refused selection, so one bad header is
    // reported and the loop still tries the others.
    EXPECT_NO_THROW(EXPECT_TRUE(koremu::SelectHeader(header.name, error)) << error);
    ExpectDestroyedOnce(header.commandClass);
  }
  EXPECT_TRUE(koremu::JournalEntries("SetViewMode").empty());
  EXPECT_TRUE(koremu::JournalEntries("AddCallback").empty());
}

TEST_F(CommandsTest, ControllerEntryHoldingAnotherObjectCountsAsNoController) {
  WorkshopWithServer();
  KORCommandHeader* header = KORCommandHeader::GetHeaderFromList("RayTracingToggleHdr", 0);
  ASSERT_NE(header, nullptr);
  KORAfrCommandHeaderArgs* args = header->GetArgs();
  ASSERT_NE(args, nullptr);
  // Replaces the controller with a boxed integer. The entry is not null, so a command that tested
  // only for null would go on to use an object of the wrong type.
  args->Set("Controller", KORBaseUnknown_var(new KORBoxingOfint(1)), 0);
  args->Release();
  Select("RayTracingToggleHdr");
  EXPECT_TRUE(koremu::JournalEntries("SetViewMode").empty());
  ExpectDestroyedOnce("RayTracingToggleCommand");
}

// Registered but started by no header of the module: given a header that carries the
// controller, they still act on nothing.
TEST_F(CommandsTest, CpuAndGpuCommandsActOnNothing) {
  WorkshopWithServer();
  KORCommandHeader* toggle = KORCommandHeader::GetHeaderFromList("RayTracingToggleHdr", 0);
  ASSERT_NE(toggle, nullptr);
  KORAfrCommandHeaderArgs* toggleArgs = toggle->GetArgs();
  ASSERT_NE(toggleArgs, nullptr);
  // Keeps its own hold on the controller, so it can be handed to both new headers after the
  // argument list is released.
  const KORBaseUnknown_var controller = toggleArgs->Get("Controller");
  toggleArgs->Release();
  ASSERT_NE(controller, nullptr);

  for (const char* name : {"CPURayTracingToggleCommand", "GPURayTracingToggleCommand"}) {
    const std::string headerName = std::string(name) + "Hdr";
    auto* header = new KORCommandHeader(headerName.c_str(), "VisRayTracingToggleCommand", name,
                                        nullptr, 1);
    ASSERT_NE(header, nullptr);
    KORAfrCommandHeaderArgs* args = header->GetArgs();
    ASSERT_NE(args, nullptr);
    args->Set("Controller", controller, 0);
    args->Release();
    // Comes after the header is built and filled, so those steps cannot show up among the entries
    // checked below.
    koremu::JournalClear();
    Select(headerName);
    ExpectDestroyedOnce(name);
    // Works as an allow-list: a journal entry of a new kind fails the test until it is admitted
    // here. ExpectDestroyedOnce has already run the turn, so the destruction request and anything
    // done during that turn are checked too.
    for (const auto& entry : koremu::JournalEntries()) {
      // Only the host's own steps, and the cast's first use of the controller's meta-class.
      const bool hostOnly = entry.rfind("RequestDelayedDestruction ", 0) == 0 ||
                            entry.rfind("SetCmdState " + headerName, 0) == 0 ||
                            entry == "fct_RetrieveMetaObject RayTracingToggleCommandController";
      EXPECT_TRUE(hostOnly) << entry;
    }
    // The host's header outlives the module; it must not hold the controller at unload.
    args = header->GetArgs();
    args->Set("Controller", KORBaseUnknown_var(), 0);
    args->Release();
  }
}

}  // namespace
