// Switching ray tracing on and off from the headers: configurations, check states and re-activation.
#include "ControllerFixture.h"
#include "koremu/WholeHost.h"

namespace vrttc_test {
namespace {

using ControllerActivationTest = ControllerTest;

// The host calls of PresentHeader for the idle look with no distributed server.
std::vector<std::string> RefreshWithoutServer(const std::string& title) {
  return {"SetIconName LocalNuvelarToggleView I_RayTracingToggle",
          "SetAvailable LocalNuvelarToggleView 1",
          "SetTitle LocalNuvelarToggleView " + title,
          "SetIconName LocalNuvelarToggle I_RdgLiveRenderNuvelar",
          "SetAvailable LocalNuvelarToggle 1",
          "SetIconName RayTracingToggleHdr I_RayTracingToggle",
          "SetAvailable RayTracingToggleHdr 1",
          "SetIconName DistributedNuvelarToggleView I_RayTracingToggle_NA",
          "SetAvailable DistributedNuvelarToggleView 0",
          "SetIconName DistributedNuvelarToggle I_RdgLiveRenderDistributedNuvelar",
          "SetAvailable DistributedNuvelarToggle 0",
          "SetIconName DistributedNuvelarToggle I_RdgLiveRenderDistributedNuvelar",
          "SetAvailable DistributedNuvelarToggle 0",
          "SetIconName DistributedNuvelarToggleView I_RayTracingToggle_NA",
          "SetAvailable DistributedNuvelarToggleView 0"};
}

std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

const std::vector<std::string> kUnsubscribeRenderSettings = {
    "RemoveCallback KORVisRayTracing", "RemoveCallback NuvelarPreciseRepository",
    "RemoveCallback PictoriaSettings", "RemoveCallback RenderingLiveSettings",
    "RemoveCallback RenderingBatchSettings"};
const std::vector<std::string> kSubscribeRenderSettings = {
    "AddCallback NuvelarPreciseRepository Repository_Modified",
    "AddCallback KORVisRayTracing Repository_Modified",
    "AddCallback PictoriaSettings Repository_Modified",
    "AddCallback RenderingLiveSettings Repository_Modified",
    "AddCallback RenderingBatchSettings Repository_Modified"};

TEST_F(ControllerActivationTest, FirstActivationFromMainToggleWithoutServer) {
  StartInWindowA();
  const std::string title = HeaderNamed("LocalNuvelarToggleView").title;
  koremu::JournalClear();
  Select("RayTracingToggleHdr");

  // Every host call, in order: nothing the controller writes comes back to it.
  const auto expected = Concat({
      {"AddCallback L WINDOW_DELETED", "AddCallback L WINDOW_DEACTIVATED"},
      RefreshWithoutServer(title),  // the deactivation of the (null) previous window
      {"AddCallback FrameGeneral Repository_Modified"},
      kUnsubscribeRenderSettings,
      {"KORSetHardwareMode 0", "KORSetDistributedRendering 0", "UpdateRayTracingProperties A"},
      kSubscribeRenderSettings,
      {"EnableRTVM A", "RemoveCallback FrameGeneral", "SetViewMode A 0x200000 1",
       "AddCallback FrameGeneral Repository_Modified"},
      RefreshWithoutServer(title),
      {"SetIconName LocalNuvelarToggleView IP_RayTracingToggle",
       "SetTitle LocalNuvelarToggleView " + title,
       "SetIconName RayTracingToggleHdr IP_RayTracingToggle",
       "SetIconName LocalNuvelarToggle I_RdgLiveRenderOnNuvelar",
       "SetIconName DistributedNuvelarToggle I_RdgLiveRenderDistributedNuvelar",
       "SetAvailable DistributedNuvelarToggle 0",
       "SetIconName DistributedNuvelarToggleView I_RayTracingToggle_NA",
       "SetAvailable DistributedNuvelarToggleView 0"},
      // Headers 2 and 1 checked, 3 and 0 left alone, 4 left to the host.
      {"SetCmdState LocalNuvelarToggle 3", "SetCmdState LocalNuvelarToggleView 3"},
  });
  // The command's first cast makes the controller's meta-class; the command's destruction
  // request and the host's own toggle of the selected header follow.
  auto journal = Journal();
  ASSERT_FALSE(journal.empty());
  EXPECT_EQ(journal.front(), "fct_RetrieveMetaObject RayTracingToggleCommandController");
  journal.erase(journal.begin());
  EXPECT_EQ(std::vector<std::string>(journal.begin() + std::min(journal.size(), expected.size()), journal.end()),
            (std::vector<std::string>{"RequestDelayedDestruction RayTracingToggleCommand",
                                      "SetCmdState RayTracingToggleHdr 3"}));
  journal.resize(std::min(journal.size(), expected.size()));
  EXPECT_EQ(journal, expected);
  EXPECT_TRUE(RayTraced("A"));
  EXPECT_EQ(HeaderNamed("RayTracingToggleHdr").check, 3);
  EXPECT_EQ(koremu::DescribeRenderer().hardware, 0);
  EXPECT_FALSE(koremu::DescribeRenderer().distributed);
  EXPECT_EQ(koremu::SubscriptionCount("FrameGeneral"), 1);
}

// Activation from idle with a distributed server: which headers are checked, and how it renders.
struct ActivationCase {
  const char* header;
  std::vector<std::string> checks;  // the controller's SetCmdState calls
  bool distributed;
};

// Test names and failure messages name the case, not its bytes.
void PrintTo(const ActivationCase& c, std::ostream* os) { *os << c.header; }

class ActivationChecksTest : public ControllerTest,
                             public ::testing::WithParamInterface<ActivationCase> {};

TEST_P(ActivationChecksTest, ChecksEveryHeaderButTheRequestingOnes) {
  Configure(Server());
  StartInWindowA();
  koremu::JournalClear();
  const ActivationCase& c = GetParam();
  Select(c.header);
  auto checks = Journal({"SetCmdState"});
  // The host toggles the selected header itself, last.
  ASSERT_FALSE(checks.empty());
  EXPECT_EQ(checks.back(), std::string("SetCmdState ") + c.header + " 3");
  checks.pop_back();
  EXPECT_EQ(checks, c.checks);
  EXPECT_TRUE(RayTraced("A"));
  EXPECT_EQ(koremu::DescribeRenderer().distributed, c.distributed);
  EXPECT_EQ(Count(Journal(), std::string("KORSetDistributedRendering ") + (c.distributed ? "1" : "0")), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Headers, ActivationChecksTest,
    ::testing::Values(
        ActivationCase{"RayTracingToggleHdr",
                       {"SetCmdState DistributedNuvelarToggle 3", "SetCmdState DistributedNuvelarToggleView 3"},
                       true},
        ActivationCase{"DistributedNuvelarToggle",
                       {"SetCmdState RayTracingToggleHdr 3", "SetCmdState DistributedNuvelarToggleView 3"},
                       true},
        ActivationCase{"LocalNuvelarToggle",
                       {"SetCmdState RayTracingToggleHdr 3", "SetCmdState LocalNuvelarToggleView 3"},
                       false},
        ActivationCase{"LocalNuvelarToggleView",
                       {"SetCmdState RayTracingToggleHdr 3", "SetCmdState LocalNuvelarToggle 3"},
                       false},
        ActivationCase{"DistributedNuvelarToggleView",
                       {"SetCmdState RayTracingToggleHdr 3", "SetCmdState DistributedNuvelarToggle 3"},
                       true}),
    [](const ::testing::TestParamInfo<ActivationCase>& info) { return std::string(info.param.header); });

// Pressing a header while ray tracing runs from another (or the same) one.
struct ReactivationCase {
  const char* name;
  ServerSettings settings;
  const char* running;  // header that started ray tracing
  const char* pressed;
  bool onAgain;
  std::vector<std::string> checks;  // the controller's SetCmdState calls, the host's toggle last
  bool distributedAfter;            // the renderer's distributed flag afterwards
};

void PrintTo(const ReactivationCase& c, std::ostream* os) { *os << c.name; }

class ReactivationTest : public ControllerTest,
                         public ::testing::WithParamInterface<ReactivationCase> {};

TEST_P(ReactivationTest, SwitchesOffAndOnAgainByTheRules) {
  const ReactivationCase& c = GetParam();
  Configure(c.settings);
  StartInWindowA();
  Select(c.running);
  ASSERT_TRUE(RayTraced("A"));
  koremu::JournalClear();
  Select(c.pressed);

  const auto journal = Journal();
  EXPECT_EQ(RayTraced("A"), c.onAgain);
  EXPECT_EQ(Count(journal, "SetViewMode A 0x200000 0"), 1);
  EXPECT_EQ(Count(journal, "SetViewMode A 0x200000 1"), c.onAgain ? 1 : 0);
  EXPECT_EQ(Journal({"SetCmdState"}), c.checks);
  EXPECT_EQ(koremu::DescribeRenderer().distributed, c.distributedAfter);
  EXPECT_EQ(koremu::DescribeRenderer().hardware, c.settings.hardware);
  // Every deactivation hands the settings back and listens to them again.
  for (const char* repository : kRenderRepositories)
    EXPECT_EQ(koremu::SubscriptionCount(repository), 1) << repository;
  EXPECT_EQ(koremu::SubscriptionCount("FrameGeneral"), 1);
}

const ServerSettings kNoServer{};
const ServerSettings kServer{"render-farm", 5000, true, 0};
const ServerSettings kServerFlagOff{"render-farm", 5000, false, 0};
const ServerSettings kGpuNoServer{"", 0, false, 1};

INSTANTIATE_TEST_SUITE_P(
    Rules, ReactivationTest,
    ::testing::Values(
        // The main toggle with distributed in use goes on again unless a distributed
        // header was pressed.
        ReactivationCase{"MainThenMainDistributed", kServer, "RayTracingToggleHdr", "RayTracingToggleHdr", true,
                         {"SetCmdState DistributedNuvelarToggle 0", "SetCmdState DistributedNuvelarToggleView 0",
                          "SetCmdState RayTracingToggleHdr 0", "SetCmdState DistributedNuvelarToggle 3",
                          "SetCmdState DistributedNuvelarToggleView 3", "SetCmdState RayTracingToggleHdr 3"},
                         true},
        ReactivationCase{"MainThenDistributed", kServer, "RayTracingToggleHdr", "DistributedNuvelarToggle", false,
                         {"SetCmdState RayTracingToggleHdr 0", "SetCmdState DistributedNuvelarToggleView 0",
                          "SetCmdState DistributedNuvelarToggle 0"},
                         true},
        ReactivationCase{"MainThenLocal", kServer, "RayTracingToggleHdr", "LocalNuvelarToggle", true,
                         {"SetCmdState RayTracingToggleHdr 0", "SetCmdState DistributedNuvelarToggle 0",
                          "SetCmdState DistributedNuvelarToggleView 0", "SetCmdState RayTracingToggleHdr 3",
                          "SetCmdState LocalNuvelarToggleView 3", "SetCmdState LocalNuvelarToggle 3"},
                         false},
        // Without a server distributed counts as in use, so a local header restarts the main
        // toggle's render, as with a server and distribution on.
        ReactivationCase{"MainThenLocalNoServer", kNoServer, "RayTracingToggleHdr", "LocalNuvelarToggle", true,
                         {"SetCmdState RayTracingToggleHdr 0", "SetCmdState LocalNuvelarToggleView 0",
                          "SetCmdState LocalNuvelarToggle 0", "SetCmdState RayTracingToggleHdr 3",
                          "SetCmdState LocalNuvelarToggleView 3", "SetCmdState LocalNuvelarToggle 3"},
                         false},
        ReactivationCase{"MainThenMainNoServerGpu", kGpuNoServer, "RayTracingToggleHdr", "RayTracingToggleHdr",
                         true,
                         {"SetCmdState LocalNuvelarToggle 0", "SetCmdState LocalNuvelarToggleView 0",
                          "SetCmdState RayTracingToggleHdr 0", "SetCmdState LocalNuvelarToggle 3",
                          "SetCmdState LocalNuvelarToggleView 3", "SetCmdState RayTracingToggleHdr 3"},
                         false},
        // The main toggle with local in use goes on again unless a local header was pressed.
        ReactivationCase{"MainThenMainLocal", kServerFlagOff, "RayTracingToggleHdr", "RayTracingToggleHdr", true,
                         {"SetCmdState LocalNuvelarToggle 0", "SetCmdState LocalNuvelarToggleView 0",
                          "SetCmdState RayTracingToggleHdr 0", "SetCmdState LocalNuvelarToggle 3",
                          "SetCmdState LocalNuvelarToggleView 3", "SetCmdState RayTracingToggleHdr 3"},
                         false},
        ReactivationCase{"MainLocalThenLocal", kServerFlagOff, "RayTracingToggleHdr", "LocalNuvelarToggle", false,
                         {"SetCmdState RayTracingToggleHdr 0", "SetCmdState LocalNuvelarToggleView 0",
                          "SetCmdState LocalNuvelarToggle 0"},
                         false},
        // From a local header, a local header or the main toggle switches off.
        ReactivationCase{"LocalThenLocal", kServer, "LocalNuvelarToggle", "LocalNuvelarToggle", false,
                         {"SetCmdState RayTracingToggleHdr 0", "SetCmdState LocalNuvelarToggleView 0",
                          "SetCmdState LocalNuvelarToggle 0"},
                         true},
        ReactivationCase{"LocalViewThenLocal", kServer, "LocalNuvelarToggleView", "LocalNuvelarToggle", false,
                         {"SetCmdState RayTracingToggleHdr 0", "SetCmdState LocalNuvelarToggleView 0",
                          "SetCmdState LocalNuvelarToggle 0"},
                         true},
        ReactivationCase{"LocalThenMain", kServer, "LocalNuvelarToggle", "RayTracingToggleHdr", false,
                         {"SetCmdState LocalNuvelarToggle 0", "SetCmdState LocalNuvelarToggleView 0",
                          "SetCmdState RayTracingToggleHdr 0"},
                         true},
        // From a local header a distributed one switches over, and back.
        ReactivationCase{"LocalThenDistributed", kServer, "LocalNuvelarToggle", "DistributedNuvelarToggle", true,
                         {"SetCmdState RayTracingToggleHdr 0", "SetCmdState LocalNuvelarToggleView 0",
                          "SetCmdState LocalNuvelarToggle 0", "SetCmdState RayTracingToggleHdr 3",
                          "SetCmdState DistributedNuvelarToggleView 3", "SetCmdState DistributedNuvelarToggle 3"},
                         true},
        ReactivationCase{"DistributedThenLocalView", kServer, "DistributedNuvelarToggle", "LocalNuvelarToggleView",
                         true,
                         {"SetCmdState RayTracingToggleHdr 0", "SetCmdState DistributedNuvelarToggle 0",
                          "SetCmdState DistributedNuvelarToggleView 0", "SetCmdState RayTracingToggleHdr 3",
                          "SetCmdState LocalNuvelarToggle 3", "SetCmdState LocalNuvelarToggleView 3"},
                         false},
        // From a distributed header, a distributed one or the main toggle switches off.
        ReactivationCase{"DistributedThenDistributedView", kServer, "DistributedNuvelarToggle",
                         "DistributedNuvelarToggleView", false,
                         {"SetCmdState RayTracingToggleHdr 0", "SetCmdState DistributedNuvelarToggle 0",
                          "SetCmdState DistributedNuvelarToggleView 0"},
                         true},
        ReactivationCase{"DistributedViewThenDistributed", kServer, "DistributedNuvelarToggleView",
                         "DistributedNuvelarToggle", false,
                         {"SetCmdState RayTracingToggleHdr 0", "SetCmdState DistributedNuvelarToggleView 0",
                          "SetCmdState DistributedNuvelarToggle 0"},
                         true},
        ReactivationCase{"DistributedThenMain", kServer, "DistributedNuvelarToggle", "RayTracingToggleHdr", false,
                         {"SetCmdState DistributedNuvelarToggle 0", "SetCmdState DistributedNuvelarToggleView 0",
                          "SetCmdState RayTracingToggleHdr 0"},
                         true}),
    [](const ::testing::TestParamInfo<ReactivationCase>& info) { return std::string(info.param.name); });

// After a settings edit restarted ray tracing on the controller's own account (mode 6), no
// activation header switches it on again.
class OutsideRestartTest : public ControllerTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(OutsideRestartTest, PressedHeaderSwitchesOff) {
  StartInWindowA();
  Select("RayTracingToggleHdr");
  koremu::UserSetHardwareMode(1);
  koremu::RunTurn();
  ASSERT_TRUE(RayTraced("A"));
  koremu::JournalClear();
  Select(GetParam());
  EXPECT_FALSE(RayTraced("A"));
  EXPECT_EQ(Count(Journal(), "SetViewMode A 0x200000 1"), 0);
}

INSTANTIATE_TEST_SUITE_P(Headers, OutsideRestartTest,
                         ::testing::Values("RayTracingToggleHdr", "LocalNuvelarToggle",
                                           "LocalNuvelarToggleView"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

TEST_F(ControllerActivationTest, ToggleWithoutWindowWhileRunningOnlyRefreshesHeaders) {
  Configure(Server());
  StartInWindowA();
  Select("LocalNuvelarToggle");
  ASSERT_TRUE(RayTraced("A"));
  koremu::SetCurrentLayout("");
  koremu::JournalClear();
  Select("LocalNuvelarToggle");

  EXPECT_TRUE(RayTraced("A"));
  EXPECT_EQ(Journal({"SetViewMode", "KORSetHardwareMode", "KORSetDistributedRendering", "EnableRTVM",
                     "UpdateRayTracingProperties", "AddCallback", "RemoveCallback"}),
            std::vector<std::string>{});
  // The configuration in use is the settings' again (distributed), but the render that goes on
  // is local: the distributed headers are not checked, and only the host toggles the pressed one.
  EXPECT_EQ(Journal({"SetCmdState"}),
            (std::vector<std::string>{"SetCmdState LocalNuvelarToggle 0"}));
  EXPECT_FALSE(Journal({"SetIconName"}).empty());
}

// A press without a window while ray tracing runs: the viewer is left alone and only the
// headers other than the pressed one (and its exclusions) are checked again.
struct NoWindowCase {
  const char* name;
  ServerSettings settings;
  const char* pressed;
  std::vector<std::string> checks;  // the controller's, then the host's toggle
};

void PrintTo(const NoWindowCase& c, std::ostream* os) { *os << c.name; }

class NoWindowDeactivationTest : public ControllerTest,
                                 public ::testing::WithParamInterface<NoWindowCase> {};

TEST_P(NoWindowDeactivationTest, ChecksAllButTheExcludedHeaders) {
  const NoWindowCase& c = GetParam();
  Configure(c.settings);
  StartInWindowA();
  Select("RayTracingToggleHdr");
  koremu::SetCurrentLayout("");
  for (const char* name : kHeaderNames) KORCommandHeader::GetHeaderFromList(name, 0)->SetCmdState(0);
  koremu::JournalClear();
  Select(c.pressed);
  EXPECT_EQ(Journal({"SetCmdState"}), c.checks);
  EXPECT_EQ(Journal({"SetViewMode", "KORSetHardwareMode", "KORSetDistributedRendering"}), std::vector<std::string>{});
  EXPECT_TRUE(RayTraced("A"));
}

const ServerSettings kServerRenderingLocal{"render-farm", 5000, false, 0};

INSTANTIATE_TEST_SUITE_P(
    Headers, NoWindowDeactivationTest,
    ::testing::Values(
        // Distributed in use: the local headers are never checked.
        NoWindowCase{"MainDistributed", kServer, "RayTracingToggleHdr",
                     {"SetCmdState DistributedNuvelarToggle 3", "SetCmdState DistributedNuvelarToggleView 3",
                      "SetCmdState RayTracingToggleHdr 3"}},
        NoWindowCase{"DistributedDistributed", kServer, "DistributedNuvelarToggle",
                     {"SetCmdState RayTracingToggleHdr 3", "SetCmdState DistributedNuvelarToggleView 3",
                      "SetCmdState DistributedNuvelarToggle 3"}},
        NoWindowCase{"LocalDistributed", kServer, "LocalNuvelarToggle",
                     {"SetCmdState RayTracingToggleHdr 3", "SetCmdState DistributedNuvelarToggle 3",
                      "SetCmdState DistributedNuvelarToggleView 3", "SetCmdState LocalNuvelarToggle 3"}},
        NoWindowCase{"LocalViewDistributed", kServer, "LocalNuvelarToggleView",
                     {"SetCmdState RayTracingToggleHdr 3", "SetCmdState DistributedNuvelarToggle 3",
                      "SetCmdState DistributedNuvelarToggleView 3", "SetCmdState LocalNuvelarToggleView 3"}},
        NoWindowCase{"DistributedViewDistributed", kServer, "DistributedNuvelarToggleView",
                     {"SetCmdState RayTracingToggleHdr 3", "SetCmdState DistributedNuvelarToggle 3",
                      "SetCmdState DistributedNuvelarToggleView 3"}},
        // Local in use: the distributed headers are never checked.
        NoWindowCase{"MainLocal", kServerRenderingLocal, "RayTracingToggleHdr",
                     {"SetCmdState LocalNuvelarToggle 3", "SetCmdState LocalNuvelarToggleView 3",
                      "SetCmdState RayTracingToggleHdr 3"}},
        NoWindowCase{"LocalLocal", kServerRenderingLocal, "LocalNuvelarToggle",
                     {"SetCmdState RayTracingToggleHdr 3", "SetCmdState LocalNuvelarToggleView 3",
                      "SetCmdState LocalNuvelarToggle 3"}},
        NoWindowCase{"LocalViewLocal", kServerRenderingLocal, "LocalNuvelarToggleView",
                     {"SetCmdState RayTracingToggleHdr 3", "SetCmdState LocalNuvelarToggle 3",
                      "SetCmdState LocalNuvelarToggleView 3"}}),
    [](const ::testing::TestParamInfo<NoWindowCase>& info) { return std::string(info.param.name); });

TEST_F(ControllerActivationTest, RequestWithoutLayoutFromTheModeHeaderDoesNothingAtAll) {
  StartInWindowA();
  koremu::SetCurrentLayout("");
  Select("NuvelarRenderingLog");  // the controller's meta-class exists from now on
  koremu::JournalClear();
  // Nothing runs, the window (none) is the ray-traced one (none), and 4 is the mode header.
  Select("RayTracingToggleHdr");
  EXPECT_EQ(Journal(), (std::vector<std::string>{"RequestDelayedDestruction RayTracingToggleCommand",
                                                 "SetCmdState RayTracingToggleHdr 3"}));

  // Another header is not the mode header: the headers are refreshed, nothing is switched.
  koremu::JournalClear();
  Select("LocalNuvelarToggle");
  const auto journal = Journal();
  EXPECT_EQ(Count(journal, "AddCallback FrameGeneral Repository_Modified"), 1);
  EXPECT_EQ(Journal({"SetViewMode", "EnableRTVM", "KORSetHardwareMode"}), std::vector<std::string>{});
  EXPECT_FALSE(Journal({"SetIconName"}).empty());
}

TEST_F(ControllerActivationTest, WindowWithoutViewerIsNeverRayTraced) {
  Window("A", "L", false);
  Workshop();
  koremu::JournalClear();
  Select("RayTracingToggleHdr");
  EXPECT_EQ(Journal({"SetViewMode", "EnableRTVM", "KORSetHardwareMode"}), std::vector<std::string>{});
  // Still inactive: the next press activates again (and again switches nothing).
  koremu::JournalClear();
  Select("LocalNuvelarToggle");
  EXPECT_EQ(Journal({"SetViewMode", "EnableRTVM", "KORSetHardwareMode"}), std::vector<std::string>{});
  // Ray tracing active stayed false: the main toggle the host checked is unchecked again.
  EXPECT_EQ(Journal({"SetCmdState"}), (std::vector<std::string>{"SetCmdState RayTracingToggleHdr 0",
                                                                "SetCmdState LocalNuvelarToggle 3"}));
}

}  // namespace
}  // namespace vrttc_test
