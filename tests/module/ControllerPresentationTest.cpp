// The headers' looks: icons by state and configuration, availability, the hardware title suffix.
#include "ControllerFixture.h"

#include <cstdlib>

namespace vrttc_test {
namespace {

using ControllerPresentationTest = ControllerTest;

// The fields are host, port, distributed flag and hardware, in that order. Hardware 0 goes with
// the CPU looks and 1 with the GPU looks in the cases below.
const ServerSettings kNoServer{};
const ServerSettings kGpu{"", 0, false, 1};
const ServerSettings kServer{"render-farm", 5000, true, 0};
const ServerSettings kServerGpu{"render-farm", 5000, true, 1};
// Ports 1 and 2 stand on the two sides of a limit: a host with port 1 does not count as a
// configured server, a host with port 2 does.
const ServerSettings kPortOne{"render-farm", 1, true, 0};
const ServerSettings kPortTwoFlagOff{"render-farm", 2, false, 0};
const ServerSettings kNoHostFlagOn{"", 5000, true, 0};

// Looks of headers 0 to 4 ("icon availability check") after set-up and an optional selection.
struct LooksCase {
  const char* name;
  ServerSettings settings;
  const char* selected;  // null: set-up only
  // Icon name, availability and a number that is 0 for all five headers in every case without a
  // selection. Going by the icons in the journal tests below, the order is
  // DistributedNuvelarToggleView, LocalNuvelarToggleView, LocalNuvelarToggle,
  // DistributedNuvelarToggle, RayTracingToggleHdr.
  std::vector<std::string> looks;
};

// Test names and failure messages name the case, not its bytes.
void PrintTo(const LooksCase& c, std::ostream* os) { *os << c.name; }

class HeaderLooksTest : public ControllerTest, public ::testing::WithParamInterface<LooksCase> {};

TEST_P(HeaderLooksTest, FollowStateAndConfiguration) {
  const LooksCase& c = GetParam();
  // The settings have to be in place before the start, because set-up already reads them and picks
  // the first looks from them.
  Configure(c.settings);
  StartInWindowA();
  if (c.selected) Select(c.selected);
  // The whole list is compared, so a header that should have stayed as it was fails the case just
  // like one that should have changed.
  EXPECT_EQ(Looks(), c.looks);
}

// The look of header 0 wherever distributed rendering cannot be used; the cases without a usable
// server share it, except for PortOneRunning.
const char* const kNa = "I_RayTracingToggle_NA unavailable 0";
const char* const kDistributedLiveOff = "I_RdgLiveRenderDistributedNuvelar unavailable 0";

// ServerRunningMainToggle and ServerRunningDistributed expect the same five looks, since with a
// server the main toggle starts the distributed render. In ServerRunningLocal headers 1, 2 and 4
// look running while 0 and 3 stay idle, and header 4 keeps its _DST icon; ServerRunningLocalGpu
// adds _GPU to header 1 alone. PortOneRunning gives headers 0 and 3 running icons but a final 0,
// and the 3 goes to header 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderLooksTest,
    ::testing::Values(
        LooksCase{"IdleCpu", kNoServer, nullptr,
                  {kNa, "I_RayTracingToggle available 0", "I_RdgLiveRenderNuvelar available 0",
                   kDistributedLiveOff, "I_RayTracingToggle available 0"}},
        LooksCase{"IdleGpu", kGpu, nullptr,
                  {kNa, "I_RayTracingToggle_GPU available 0", "I_RdgLiveRenderNuvelar available 0",
                   kDistributedLiveOff, "I_RayTracingToggle_GPU available 0"}},
        LooksCase{"RunningCpu", kNoServer, "RayTracingToggleHdr",
                  {kNa, "IP_RayTracingToggle available 3", "I_RdgLiveRenderOnNuvelar available 3",
                   kDistributedLiveOff, "IP_RayTracingToggle available 3"}},
        LooksCase{"RunningGpu", kGpu, "RayTracingToggleHdr",
                  {kNa, "IP_RayTracingToggle_GPU available 3", "I_RdgLiveRenderOnNuvelar available 3",
                   kDistributedLiveOff, "IP_RayTracingToggle_GPU available 3"}},
        // With distributed rendering set up the main toggle takes the distributed names.
        LooksCase{"ServerIdle", kServer, nullptr,
                  {"I_RayTracingToggle_DST available 0", "I_RayTracingToggle available 0",
                   "I_RdgLiveRenderNuvelar available 0", "I_RdgLiveRenderDistributedNuvelar available 0",
                   "I_RayTracingToggle_DST available 0"}},
        LooksCase{"ServerRunningDistributed", kServer, "DistributedNuvelarToggle",
                  {"IP_RayTracingToggle_DST available 3", "I_RayTracingToggle available 0",
                   "I_RdgLiveRenderNuvelar available 0", "I_RdgLiveRenderOnDistributedNuvelar available 3",
                   "IP_RayTracingToggle_DST available 3"}},
        LooksCase{"ServerRunningMainToggle", kServer, "RayTracingToggleHdr",
                  {"IP_RayTracingToggle_DST available 3", "I_RayTracingToggle available 0",
                   "I_RdgLiveRenderNuvelar available 0", "I_RdgLiveRenderOnDistributedNuvelar available 3",
                   "IP_RayTracingToggle_DST available 3"}},
        LooksCase{"ServerRunningLocal", kServer, "LocalNuvelarToggle",
                  {"I_RayTracingToggle_DST available 0", "IP_RayTracingToggle available 3",
                   "I_RdgLiveRenderOnNuvelar available 3", "I_RdgLiveRenderDistributedNuvelar available 0",
                   "IP_RayTracingToggle_DST available 3"}},
        LooksCase{"ServerRunningLocalGpu", kServerGpu, "LocalNuvelarToggleView",
                  {"I_RayTracingToggle_DST available 0", "IP_RayTracingToggle_GPU available 3",
                   "I_RdgLiveRenderOnNuvelar available 3", "I_RdgLiveRenderDistributedNuvelar available 0",
                   "IP_RayTracingToggle_DST available 3"}},
        // Port 1: distributed rendering is configured but the server is not.
        LooksCase{"PortOneIdle", kPortOne, nullptr,
                  {kNa, "I_RayTracingToggle available 0", "I_RdgLiveRenderNuvelar available 0",
                   kDistributedLiveOff, "I_RayTracingToggle available 0"}},
        LooksCase{"PortOneRunning", kPortOne, "RayTracingToggleHdr",
                  {"IP_RayTracingToggle_DST available 0", "I_RayTracingToggle available 0",
                   "I_RdgLiveRenderNuvelar available 0", "I_RdgLiveRenderOnDistributedNuvelar available 0",
                   "IP_RayTracingToggle available 3"}},
        // Port 2 and the flag off: the server is configured, distributed rendering is not.
        LooksCase{"PortTwoFlagOff", kPortTwoFlagOff, nullptr,
                  {kNa, "I_RayTracingToggle available 0", "I_RdgLiveRenderNuvelar available 0",
                   kDistributedLiveOff, "I_RayTracingToggle available 0"}},
        LooksCase{"NoHostFlagOn", kNoHostFlagOn, nullptr,
                  {kNa, "I_RayTracingToggle available 0", "I_RdgLiveRenderNuvelar available 0",
                   kDistributedLiveOff, "I_RayTracingToggle available 0"}}),
    [](const ::testing::TestParamInfo<LooksCase>& info) { return std::string(info.param.name); });

// Looks() shows just the end result, so this test reads the journal to pin the steps in between:
// the view header goes available, available, unavailable.
TEST_F(ControllerPresentationTest, PortOneMakesDistributedHeadersAvailableThenUnavailableAgain) {
  Configure(kPortOne);
  Window("A");
  // Cleared after the window exists and before the workshop starts, so that the journal holds all
  // of set-up and nothing from making the window.
  koremu::JournalClear();
  Workshop();
  std::vector<std::string> distributedView;
  // Both kinds of entry are fetched together, which keeps their order relative to each other. The
  // blanks around the name in the search make it match as a whole word of the entry.
  for (const std::string& entry : Journal({"SetIconName", "SetAvailable"}))
    if (entry.find(" DistributedNuvelarToggleView ") != std::string::npos) distributedView.push_back(entry);
  // Set-up's read (configuration in use still local), then the refresh: idle first, then
  // unavailable because no server is configured.
  EXPECT_EQ(distributedView,
            (std::vector<std::string>{"SetIconName DistributedNuvelarToggleView I_RayTracingToggle_DST",
                                      "SetAvailable DistributedNuvelarToggleView 1",
                                      "SetIconName DistributedNuvelarToggleView I_RayTracingToggle_DST",
                                      "SetAvailable DistributedNuvelarToggleView 1",
                                      "SetIconName DistributedNuvelarToggleView I_RayTracingToggle_NA",
                                      "SetAvailable DistributedNuvelarToggleView 0"}));
}

// Covers a refresh while a distributed render runs: the settings read first gives the distributed
// headers their idle looks, then the active looks are put on top of them.
TEST_F(ControllerPresentationTest, ActiveLooksMakeOnlyUnavailableHeadersAvailable) {
  Configure(kServer);
  StartInWindowA();
  Select("RayTracingToggleHdr");
  // Taken before the edit because the refresh writes the title again; the hardware has not
  // changed, so the expected entry carries the same text.
  const std::string title = HeaderNamed("LocalNuvelarToggleView").title;
  // Makes the main toggle the one header that the active step finds unavailable. It therefore gets
  // a SetAvailable 1, while the distributed headers, which the settings read has just made
  // available, get their running icons with no second SetAvailable. The call comes before the
  // journal is cleared so that it is not recorded itself.
  KORCommandHeader::GetHeaderFromList("RayTracingToggleHdr", 0)->SetAvailable(0);
  koremu::JournalClear();
  // The frame settings changed, the view mode is still set: only the headers are presented.
  Modify("FrameGeneral");
  // The unfiltered journal is compared, so a view mode change or a check state change caused by
  // this edit would fail the test too.
  EXPECT_EQ(Journal(),
            (std::vector<std::string>{
                // The settings read.
                "SetIconName DistributedNuvelarToggle I_RdgLiveRenderDistributedNuvelar",
                "SetAvailable DistributedNuvelarToggle 1",
                "SetIconName DistributedNuvelarToggleView I_RayTracingToggle_DST",
                "SetAvailable DistributedNuvelarToggleView 1",
                // Running here, distributed: the local headers look idle.
                "SetIconName LocalNuvelarToggleView I_RayTracingToggle",
                "SetAvailable LocalNuvelarToggleView 1",
                "SetTitle LocalNuvelarToggleView " + title,
                "SetAvailable RayTracingToggleHdr 1",
                "SetIconName RayTracingToggleHdr IP_RayTracingToggle_DST",
                "SetIconName LocalNuvelarToggle I_RdgLiveRenderNuvelar",
                "SetAvailable LocalNuvelarToggle 1",
                "SetIconName DistributedNuvelarToggle I_RdgLiveRenderOnDistributedNuvelar",
                "SetIconName DistributedNuvelarToggleView IP_RayTracingToggle_DST"}));
  // The refresh must leave the running render alone.
  EXPECT_TRUE(RayTraced("A"));
}

// The local view header's title names the hardware.
struct TitleCase {
  const char* name;
  const char* title;
  // 0 expects the suffix (CPU), 1 the suffix (GPU).
  int hardware;
  const char* expected;
};

// GoogleTest finds this overload through the namespace of its argument, so it has to stay in the
// same namespace as TitleCase.
void PrintTo(const TitleCase& c, std::ostream* os) { *os << c.name; }

class TitleSuffixTest : public ControllerTest, public ::testing::WithParamInterface<TitleCase> {};

// Refreshes the same title twice, through two different repositories, to show that the old suffix
// is replaced and not added to.
TEST_P(TitleSuffixTest, NamesTheHardwareOnce) {
  const TitleCase& c = GetParam();
  Configure({"", 0, false, c.hardware});
  StartInWindowA();
  // Set after the start, so that the title checked below is the work of the refresh on exactly
  // this text and not of set-up.
  KORCommandHeader::GetHeaderFromList("LocalNuvelarToggleView", 0)->SetTitle(c.title);
  // Any render settings repository other than the renderer's and the frame's refreshes headers.
  Modify("PictoriaSettings");
  EXPECT_EQ(HeaderNamed("LocalNuvelarToggleView").title, c.expected);
  // The second refresh meets a title that already has its suffix: "Live (CPU)" has to stay as it
  // is and not grow to "Live (CPU) (CPU)".
  Modify("RenderingLiveSettings");
  EXPECT_EQ(HeaderNamed("LocalNuvelarToggleView").title, c.expected);
}

// In BothSuffixes the title "A (GPU) B (CPU)" loses " (GPU)" and " (CPU)" wherever they stand,
// which leaves "A B", and then gains " (GPU)" for hardware 1. The blank belongs to the suffix,
// otherwise two blanks would be left between A and B.
INSTANTIATE_TEST_SUITE_P(Titles, TitleSuffixTest,
                         ::testing::Values(TitleCase{"CpuToGpu", "Live (CPU)", 1, "Live (GPU)"},
                                           TitleCase{"GpuToCpu", "Live (GPU)", 0, "Live (CPU)"},
                                           TitleCase{"CpuKept", "Live (CPU)", 0, "Live (CPU)"},
                                           TitleCase{"NoSuffixCpu", "Live", 0, "Live (CPU)"},
                                           TitleCase{"NoSuffixGpu", "Live", 1, "Live (GPU)"},
                                           TitleCase{"BothSuffixes", "A (GPU) B (CPU)", 1, "A B (GPU)"},
                                           TitleCase{"Empty", "", 0, " (CPU)"}),
                         [](const ::testing::TestParamInfo<TitleCase>& info) { return std::string(info.param.name); });

TEST_F(ControllerPresentationTest, RunningTitleNamesTheHardwareInUse) {
  StartInWindowA();
  Select("RayTracingToggleHdr");
  // A title without a suffix shows that the refresh during a render adds one by itself and does
  // not depend on finding an old one.
  KORCommandHeader::GetHeaderFromList("LocalNuvelarToggleView", 0)->SetTitle("Live");
  // While ray tracing runs the title names the hardware in use.
  Modify("PictoriaSettings");
  EXPECT_EQ(HeaderNamed("LocalNuvelarToggleView").title, "Live (CPU)");
  // The user picks the GPU: ray tracing restarts with it and the title follows.
  koremu::UserSetHardwareMode(1);
  // The restart is checked after one turn of the loop, not straight after the user's choice.
  koremu::RunTurn();
  EXPECT_EQ(HeaderNamed("LocalNuvelarToggleView").title, "Live (GPU)");
  // Asks the renderer as well, since the title alone would not prove that the new hardware is in
  // use.
  EXPECT_EQ(koremu::DescribeRenderer().hardware, 1);
}

// With the distributed flag on at set-up the controller starts in distributed mode (0): a
// settings edit before any activation unchecks the distributed headers first.
class SetUpModeTest : public ControllerTest, public ::testing::WithParamInterface<bool> {};

// The mode is not read directly. It shows in the order in which an edit unchecks the headers, so
// the test compares that order.
TEST_P(SetUpModeTest, FollowsTheDistributedFlagRead) {
  const bool flag = GetParam();
  Configure({"render-farm", 5000, flag, 0});
  StartInWindowA();
  // Puts every header in state 3, so that the 0 written to each of them afterwards is a real
  // change.
  for (const char* name : kHeaderNames) KORCommandHeader::GetHeaderFromList(name, 0)->SetCmdState(3);
  koremu::JournalClear();
  Modify("NuvelarPreciseRepository");
  // Both lists hold the same five entries and differ in order alone; sorting them or the journal
  // would make the test pass in either mode.
  const std::vector<std::string> distributedMode = {
      "SetCmdState DistributedNuvelarToggle 0", "SetCmdState DistributedNuvelarToggleView 0",
      "SetCmdState LocalNuvelarToggleView 0", "SetCmdState LocalNuvelarToggle 0",
      "SetCmdState RayTracingToggleHdr 0"};
  // Here the main toggle comes first, then the local headers, then the distributed ones.
  const std::vector<std::string> mainMode = {
      "SetCmdState RayTracingToggleHdr 0", "SetCmdState LocalNuvelarToggle 0",
      "SetCmdState LocalNuvelarToggleView 0", "SetCmdState DistributedNuvelarToggle 0",
      "SetCmdState DistributedNuvelarToggleView 0"};
  EXPECT_EQ(Journal({"SetCmdState"}), flag ? distributedMode : mainMode);
}

// Bool() runs the test once with false and once with true.
INSTANTIATE_TEST_SUITE_P(Flag, SetUpModeTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "DistributedFlagOn" : "DistributedFlagOff");
                         });

// Outside set-up a settings read restarts running ray tracing when the mode header is the main
// toggle, or a local header and the configuration changed.
TEST_F(ControllerPresentationTest, SettingsReadRestartsByModeHeader) {
  Configure(kPortTwoFlagOff);  // a server, rendering local: the read changes nothing by itself
  StartInWindowA();
  Select("RayTracingToggleHdr");
  koremu::JournalClear();
  Modify("NuvelarPreciseRepository");
  // A restart shows as the view mode of window A going off and then on again. This is the main
  // toggle case: the edit changed no value, yet it restarts.
  EXPECT_EQ(Journal({"SetViewMode"}),
            (std::vector<std::string>{"SetViewMode A 0x200000 0", "SetViewMode A 0x200000 1"}));

  Select("RayTracingToggleHdr");  // off (mode 6 after the restart)
  // Stops the test if the render is still on, because the next selection would then not be a fresh
  // start from a local header.
  ASSERT_FALSE(RayTraced("A"));
  Select("LocalNuvelarToggleView");
  ASSERT_TRUE(RayTraced("A"));
  koremu::JournalClear();
  Modify("NuvelarPreciseRepository");
  // With a local header as the mode header and an unchanged configuration the same edit must not
  // touch the view mode.
  EXPECT_EQ(Journal({"SetViewMode"}), std::vector<std::string>{});

  // Now the configuration does change, so the local header restarts as well.
  koremu::UserSetHardwareMode(1);
  koremu::RunTurn();
  // The hardware is set between off and on. The journal has not been cleared since the quiet edit,
  // so a hardware call made by that edit would stand in front and fail the comparison.
  EXPECT_EQ(Journal({"SetViewMode", "KORSetHardwareMode"}),
            (std::vector<std::string>{"SetViewMode A 0x200000 0", "KORSetHardwareMode 1",
                                      "KORSetHardwareMode 1", "SetViewMode A 0x200000 1"}));
  EXPECT_TRUE(RayTraced("A"));
}

// Runs the controller with the log header and both view headers absent, which needs the two
// variables defined before the start creates the headers.
TEST_F(ControllerPresentationTest, MissingOptionalHeadersAreSkipped) {
  ::setenv("VisNuvelarEnableRTTCFlyout", "", 1);
  ::setenv("VisNuvelarEnableRayTracingLog", "1", 1);
  StartInWindowA();
  ::unsetenv("VisNuvelarEnableRTTCFlyout");
  ::unsetenv("VisNuvelarEnableRayTracingLog");
  // The variables are already unset at this point, so a failing assertion, which leaves the test
  // at once, cannot pass them on to later tests.
  ASSERT_FALSE(HeaderExists("LocalNuvelarToggleView"));
  ASSERT_FALSE(HeaderExists("NuvelarRenderingLog"));
  koremu::JournalClear();
  Select("RayTracingToggleHdr");
  EXPECT_TRUE(RayTraced("A"));
  // "View " with its blank matches the names of the two view headers but not SetViewMode, where an
  // M follows, so the entries that start the render do not trip the check.
  for (const std::string& entry : Journal())
    EXPECT_EQ(entry.find("View "), std::string::npos) << entry;
  // With the view headers gone the running state goes to the two local-side headers that remain;
  // DistributedNuvelarToggle gets no entry.
  EXPECT_EQ(Journal({"SetCmdState"}), (std::vector<std::string>{"SetCmdState LocalNuvelarToggle 3",
                                                                "SetCmdState RayTracingToggleHdr 3"}));
  Select("RayTracingToggleHdr");
  EXPECT_TRUE(RayTraced("A"));  // the main toggle again restarts its own render
}

}  // namespace
}  // namespace vrttc_test
