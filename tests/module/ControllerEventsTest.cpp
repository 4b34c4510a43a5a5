// Ray tracing following the host: window changes and deletion, access changes, settings edits.
#include "ControllerFixture.h"
#include "koremu/WholeHost.h"

namespace vrttc_test {
namespace {

using ControllerEventsTest = ControllerTest;

std::vector<std::string> IdleLooksWithoutServer() {
  return {"I_RayTracingToggle_NA unavailable 0", "I_RayTracingToggle available 0",
          "I_RdgLiveRenderNuvelar available 0", "I_RdgLiveRenderDistributedNuvelar unavailable 0",
          "I_RayTracingToggle available 0"};
}

TEST_F(ControllerEventsTest, AnotherWindowBecomingCurrentSwitchesRayTracingOff) {
  StartInWindowA();
  const int dialogRegistrations = koremu::SubscriptionCount("L");
  Select("RayTracingToggleHdr");
  ASSERT_TRUE(RayTraced("A"));
  koremu::JournalClear();
  Window("B");  // the layout tells A was deactivated

  EXPECT_FALSE(RayTraced("A"));
  EXPECT_FALSE(RayTraced("B"));
  EXPECT_EQ(Journal({"SetViewMode"}), (std::vector<std::string>{"SetViewMode A 0x200000 0"}));
  EXPECT_EQ(Journal({"SetCmdState"}),
            (std::vector<std::string>{"SetCmdState RayTracingToggleHdr 0", "SetCmdState LocalNuvelarToggle 0",
                                      "SetCmdState LocalNuvelarToggleView 0"}));
  EXPECT_EQ(Looks(), IdleLooksWithoutServer());
  // The layout subscriptions went with the deactivation.
  EXPECT_EQ(koremu::SubscriptionCount("L"), dialogRegistrations);
  // B had never a dialog; only the default one exists and it stays current.
  EXPECT_EQ(LogDialogs().size(), 1u);
  // Nothing runs: the next press switches B on.
  Select("RayTracingToggleHdr");
  EXPECT_TRUE(RayTraced("B"));
}

TEST_F(ControllerEventsTest, AccessChangeWithoutWindowChecksTheLocalHeadersAndTheMainToggle) {
  StartInWindowA();
  koremu::SetCurrentLayout("");
  koremu::JournalClear();
  koremu::SendAccessChanged();
  EXPECT_EQ(Journal({"SetCmdState"}),
            (std::vector<std::string>{"SetCmdState LocalNuvelarToggle 3", "SetCmdState LocalNuvelarToggleView 3",
                                      "SetCmdState RayTracingToggleHdr 3"}));
  EXPECT_EQ(Journal({"SetViewMode", "KORSetHardwareMode"}), std::vector<std::string>{});
  EXPECT_EQ(HeaderNamed("NuvelarRenderingLog").icon, "I_RayTracingToggle_LOG");
  // Checked already: a second one sets nothing.
  koremu::JournalClear();
  koremu::SendAccessChanged();
  EXPECT_EQ(Journal({"SetCmdState"}), std::vector<std::string>{});
}

TEST_F(ControllerEventsTest, AccessChangeInTheRayTracedWindowKeepsItRunning) {
  Configure(Server());
  StartInWindowA();
  Select("DistributedNuvelarToggle");
  KORCommandHeader::GetHeaderFromList("RayTracingToggleHdr", 0)->SetCmdState(0);
  koremu::JournalClear();
  koremu::SendAccessChanged();
  EXPECT_TRUE(RayTraced("A"));
  EXPECT_EQ(Journal({"SetViewMode"}), std::vector<std::string>{});
  // Running distributed: the distributed headers (checked already) and the main toggle.
  EXPECT_EQ(Journal({"SetCmdState"}), (std::vector<std::string>{"SetCmdState RayTracingToggleHdr 3"}));
}

// Closing the ray-traced window, with the host clearing the current window before or after it
// tells the window is deleted.
class DeletedWindowTest : public ControllerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DeletedWindowTest, IsSwitchedOffForGoodAndItsDialogDestroyed) {
  const bool currentFirst = GetParam();
  // The default dialog lives in another layout, so the controller hears of A's deletion first.
  Window("W0", "L0");
  Workshop();
  Window("A", "L");
  Select("RayTracingToggleHdr");
  Select("NuvelarRenderingLog");  // A's dialog, shown and current
  ASSERT_TRUE(RayTraced("A"));
  ASSERT_EQ(LogDialogs().size(), 2u);
  koremu::JournalClear();
  Delete("A", currentFirst);

  const auto journal = Journal();
  EXPECT_EQ(Count(journal, "SetViewMode A 0x200000 0"), 1);
  EXPECT_EQ(Count(journal, "SetViewMode A 0x200000 1"), 0) << "a deleted window is never switched on";
  EXPECT_EQ(Count(journal, "RequestDelayedDestruction RayTracingLogDialog"), 1);
  ASSERT_EQ(LogDialogs().size(), 2u);
  EXPECT_TRUE(LogDialogs()[1].destroyed);
  EXPECT_EQ(LogDialogs()[1].delayedDestructionRequests, 1);
  EXPECT_EQ(Looks(), IdleLooksWithoutServer());
  EXPECT_EQ(koremu::SubscriptionCount("L"), 0);

  // Ray tracing is off with no ray-traced window: the next press switches the new window on.
  Activate("W0");
  koremu::JournalClear();
  Select("RayTracingToggleHdr");
  EXPECT_TRUE(RayTraced("W0"));
  EXPECT_EQ(Count(Journal(), "SetViewMode A 0x200000 0"), 0);
  // No dialog is current any more; records are dropped until one is.
  EmitRecord();
  EXPECT_FALSE(DrainArmed(0));
}

INSTANTIATE_TEST_SUITE_P(HostOrder, DeletedWindowTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "CurrentClearedFirst" : "DeletedWhileCurrent");
                         });

TEST_F(ControllerEventsTest, RendererSettingsEditRestartsWithTheNewHardware) {
  StartInWindowA();
  Select("RayTracingToggleHdr");
  koremu::JournalClear();
  koremu::UserSetHardwareMode(1);
  koremu::RunTurn();
  // Off, then at once on again with the GPU; the controller's own writes do not come back.
  EXPECT_EQ(Journal({"SetViewMode", "KORSetHardwareMode"}),
            (std::vector<std::string>{"SetViewMode A 0x200000 0", "KORSetHardwareMode 1",
                                      "KORSetHardwareMode 1", "SetViewMode A 0x200000 1"}));
  EXPECT_TRUE(RayTraced("A"));
  EXPECT_EQ(HeaderNamed("RayTracingToggleHdr").icon, "IP_RayTracingToggle_GPU");
  for (const char* repository : kRenderRepositories)
    EXPECT_EQ(koremu::SubscriptionCount(repository), 1) << repository;
  EXPECT_EQ(koremu::SubscriptionCount("FrameGeneral"), 1);
}

TEST_F(ControllerEventsTest, ViewModeClearedFromOutsideInTheCurrentWindowComesBack) {
  StartInWindowA();
  Select("RayTracingToggleHdr");
  ASSERT_TRUE(koremu::PokeViewMode("A", false));
  koremu::JournalClear();
  Modify("FrameGeneral");
  EXPECT_EQ(Journal({"SetViewMode"}),
            (std::vector<std::string>{"SetViewMode A 0x200000 0", "SetViewMode A 0x200000 1"}));
  EXPECT_TRUE(RayTraced("A"));
  // The controller now runs on its own account (mode 6): the main toggle switches off for good.
  Select("RayTracingToggleHdr");
  EXPECT_FALSE(RayTraced("A"));
}

TEST_F(ControllerEventsTest, ViewModeClearedFromOutsideElsewhereStaysOff) {
  Configure({"render-farm", 5000, false, 0});  // a server, rendering local
  StartInWindowA();
  Select("RayTracingToggleHdr");
  koremu::SetCurrentLayout("M");
  std::string error;
  ASSERT_TRUE(koremu::CreateWindow("B", true, error)) << error;  // M had no current window
  ASSERT_TRUE(koremu::PokeViewMode("A", false));
  koremu::JournalClear();
  Modify("FrameGeneral");
  EXPECT_EQ(Journal({"SetViewMode"}), (std::vector<std::string>{"SetViewMode A 0x200000 0"}));
  EXPECT_EQ(Journal({"SetCmdState"}),
            (std::vector<std::string>{"SetCmdState RayTracingToggleHdr 0", "SetCmdState LocalNuvelarToggle 0",
                                      "SetCmdState LocalNuvelarToggleView 0"}));

  // The controller noted the outside change (mode 6): an unchanged settings read no longer
  // asks to switch off, so only the refresh unchecks the headers, in its own order.
  for (const char* name : kHeaderNames) KORCommandHeader::GetHeaderFromList(name, 0)->SetCmdState(3);
  koremu::JournalClear();
  Modify("NuvelarPreciseRepository");
  EXPECT_EQ(Journal({"SetCmdState"}),
            (std::vector<std::string>{"SetCmdState LocalNuvelarToggleView 0", "SetCmdState LocalNuvelarToggle 0",
                                      "SetCmdState RayTracingToggleHdr 0", "SetCmdState DistributedNuvelarToggle 0",
                                      "SetCmdState DistributedNuvelarToggleView 0"}));

  Select("RayTracingToggleHdr");
  EXPECT_TRUE(RayTraced("B"));
  EXPECT_FALSE(RayTraced("A"));
}

TEST_F(ControllerEventsTest, OtherRenderSettingsOnlyRepresentTheHeaders) {
  StartInWindowA();
  Select("RayTracingToggleHdr");
  for (const char* repository : {"KORVisRayTracing", "PictoriaSettings", "RenderingLiveSettings",
                                 "RenderingBatchSettings"}) {
    SCOPED_TRACE(repository);
    koremu::JournalClear();
    Modify(repository);
    EXPECT_TRUE(RayTraced("A"));
    EXPECT_EQ(Journal({"SetViewMode", "KORSetHardwareMode", "AddCallback", "RemoveCallback", "SetCmdState"}),
              std::vector<std::string>{});
    EXPECT_EQ(Journal({"SetIconName"}).front(), "SetIconName LocalNuvelarToggleView IP_RayTracingToggle");
  }
}

TEST_F(ControllerEventsTest, LayoutSubscriptionsLeaveTheLayoutThatHoldsThem) {
  Window("A", "L1");
  Workshop();
  const int dialogRegistrations = koremu::SubscriptionCount("L1");
  Select("RayTracingToggleHdr");
  ASSERT_EQ(koremu::SubscriptionCount("L1"), dialogRegistrations + 2);
  // A press without a window leaves A running and the subscriptions on L1.
  koremu::SetCurrentLayout("");
  Select("RayTracingToggleHdr");
  ASSERT_TRUE(RayTraced("A"));

  // The user works in another layout now; the press there switches A off.
  koremu::SetCurrentLayout("L2");
  std::string error;
  ASSERT_TRUE(koremu::CreateWindow("B", true, error)) << error;
  koremu::JournalClear();
  Select("RayTracingToggleHdr");
  EXPECT_FALSE(RayTraced("A"));
  EXPECT_EQ(Journal({"RemoveCallback"}).front(), "RemoveCallback L1");
  EXPECT_EQ(koremu::SubscriptionCount("L1"), dialogRegistrations);
  EXPECT_EQ(koremu::SubscriptionCount("L2"), 0);

  Select("RayTracingToggleHdr");
  ASSERT_TRUE(RayTraced("B"));
  EXPECT_EQ(koremu::SubscriptionCount("L2"), 2);
  // Back to A: L2 tells B was deactivated, once.
  koremu::JournalClear();
  Activate("A");
  EXPECT_EQ(Journal({"SetViewMode"}), (std::vector<std::string>{"SetViewMode B 0x200000 0"}));
  EXPECT_EQ(koremu::SubscriptionCount("L2"), 0);
}

}  // namespace
}  // namespace vrttc_test
