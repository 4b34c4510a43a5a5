// Errors the module swallows rather than let into the host: none in a sound session, each injected one reported with its place.
#include "ControllerFixture.h"

#include "koremu/Host.h"
#include "koremu/LogManager.h"

namespace vrttc_test {
namespace {

using SwallowedErrorsTest = ControllerTest;

std::vector<std::string> Swallowed() { return koremu::JournalEntries("SwallowedError"); }

// The usual steps of a session: both renderings, the log dialog shown and fed, window changes,
// settings edits, time passing.
TEST_F(SwallowedErrorsTest, SessionWithoutFaultSwallowsNothing) {
  Configure(Server());
  Window("A");
  Window("B");
  Workshop();
  Select("NuvelarRenderingLog");
  Select("RayTracingToggleHdr");
  EmitRecord();
  koremu::Advance(250);
  Select("DistributedNuvelarToggle");
  Select("LocalNuvelarToggle");
  koremu::UserSetHardwareMode(1);
  koremu::RunTurn();
  Modify("FrameGeneral");
  Activate("A");
  EmitRecord();
  koremu::Advance(250);
  Select("NuvelarRenderingLog");
  Delete("B");
  Unload();
  EXPECT_EQ(Swallowed(), std::vector<std::string>{});
}

// A host call that fails inside a command's work: reported with the command's class and the
// error's text, and the command is still destroyed.
struct InjectedCase {
  const char* name;
  const char* failingCall;
  const char* selected;
  const char* report;
};

void PrintTo(const InjectedCase& c, std::ostream* os) { *os << c.name; }

class InjectedFailureTest : public ControllerTest, public ::testing::WithParamInterface<InjectedCase> {};

TEST_P(InjectedFailureTest, IsReportedWhereItWasSwallowed) {
  const InjectedCase& c = GetParam();
  StartInWindowA();
  koremu::JournalClear();
  koremu::FailNextCall(c.failingCall);
  Select(c.selected);
  EXPECT_EQ(Swallowed(), std::vector<std::string>{c.report});
  EXPECT_EQ(koremu::JournalEntries("RequestDelayedDestruction").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, InjectedFailureTest,
    ::testing::Values(
        InjectedCase{"ToggleSwitchingTheViewer", "SetViewMode", "RayTracingToggleHdr",
                     "SwallowedError RayTracingToggleCommand: injected failure of SetViewMode"},
        InjectedCase{"LocalTogglePresentingHeaders", "SetIconName", "LocalNuvelarToggle",
                     "SwallowedError LocalRayTracingToggleCommand: injected failure of SetIconName"},
        InjectedCase{"LogCommandShowingTheDialog", "EnsureVisible", "NuvelarRenderingLog",
                     "SwallowedError NuvelarRenderingLogDialogCommand: injected failure of EnsureVisible"}),
    [](const ::testing::TestParamInfo<InjectedCase>& info) { return std::string(info.param.name); });

// The renderer's thread: a post whose drain cannot be armed is dropped at the log callback.
TEST_F(SwallowedErrorsTest, FailedPostIsReportedByTheLogCallback) {
  StartInWindowA();
  koremu::FailNextCall("AddTimeOut");
  EmitRecord();
  EXPECT_EQ(Swallowed(), std::vector<std::string>{
                             "SwallowedError RayTracingToggleCommandController::OnRayTracingLog: "
                             "injected failure of AddTimeOut"});
  // The next record arms the drain again.
  EmitRecord();
  EXPECT_TRUE(DrainArmed(0));
}

// The drain: a record that cannot be shown is dropped, the drain goes on with the next one.
TEST_F(SwallowedErrorsTest, FailedRecordIsReportedByTheDrain) {
  StartInWindowA();
  KORVisRayTracingLogNotification::LogInfo progress;
  progress.level = KORVisRayTracingLogNotification::LevelProgress;
  progress.text = "0.5s";
  progress.progress = 0.5f;
  koremu::EmitLog(progress);
  koremu::EmitLog(progress);
  koremu::FailNextCall("SetText");
  koremu::Advance(100);
  EXPECT_EQ(Swallowed(), std::vector<std::string>{
                             "SwallowedError VisRayTracingLogDialog::DrainPendingLog: "
                             "injected failure of SetText"});
  EXPECT_TRUE(DrainArmed(0));
}

}  // namespace
}  // namespace vrttc_test
