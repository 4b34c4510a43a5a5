// The log dialogs the controller keeps: showing, hiding, following the window, window deletion, records.
#include "ControllerFixture.h"
#include "WidgetNames.h"
#include "koremu/LogManager.h"
#include "koremu/Widgets.h"

#include <atomic>
#include <thread>

namespace vrttc_test {
namespace {

namespace widgets = vrttc_widgets;

using ControllerLogDialogsTest = ControllerTest;

const char* const kLog = "NuvelarRenderingLog";

TEST_F(ControllerLogDialogsTest, FirstSelectionShowsANewDialogForTheWindow) {
  StartInWindowA();
  koremu::JournalClear();
  Select(kLog);
  ASSERT_EQ(LogDialogs().size(), 2u);
  EXPECT_TRUE(DrainArmed(1)) << "shown";
  EXPECT_FALSE(DrainArmed(0));
  EXPECT_EQ(Journal({"SetIconName"}), (std::vector<std::string>{"SetIconName NuvelarRenderingLog IP_RayTracingToggle_LOG"}));
  // The controller leaves the check state to the host here.
  EXPECT_EQ(Journal({"SetCmdState"}), (std::vector<std::string>{"SetCmdState NuvelarRenderingLog 3"}));
}

TEST_F(ControllerLogDialogsTest, SecondSelectionHidesTheDialogWhichStaysCurrent) {
  StartInWindowA();
  Select(kLog);
  koremu::JournalClear();
  Select(kLog);
  EXPECT_FALSE(DrainArmed(1)) << "hidden";
  EXPECT_EQ(HeaderNamed(kLog).icon, "I_RayTracingToggle_LOG");
  EXPECT_EQ(HeaderNamed(kLog).check, 0);
  EXPECT_EQ(LogDialogs().size(), 2u);
  // Hidden, it still receives the renderer's records.
  EmitRecord();
  EXPECT_TRUE(DrainArmed(1));
  EXPECT_FALSE(DrainArmed(0));
  // A third selection shows it again; no new dialog.
  Select(kLog);
  EXPECT_EQ(LogDialogs().size(), 2u);
  EXPECT_EQ(HeaderNamed(kLog).icon, "IP_RayTracingToggle_LOG");
}

TEST_F(ControllerLogDialogsTest, WindowChangeMakesTheNewWindowsDialogCurrent) {
  StartInWindowA();
  Select(kLog);
  Window("B");
  koremu::SendAccessChanged();
  // B gets a hidden dialog of its own, which receives the records from now on.
  ASSERT_EQ(LogDialogs().size(), 3u);
  EXPECT_FALSE(DrainArmed(2));
  EXPECT_EQ(HeaderNamed(kLog).icon, "I_RayTracingToggle_LOG");
  EmitRecord();
  EXPECT_TRUE(DrainArmed(2));
  // A's dialog stays (shown, never destroyed) but was let go: it takes no records.
  EXPECT_FALSE(DrainArmed(1));
  EXPECT_FALSE(LogDialogs()[1].destroyed);
  // Back in A: A's dialog is current again, and still shown.
  Activate("A");
  koremu::SendAccessChanged();
  EXPECT_EQ(LogDialogs().size(), 3u);
  EXPECT_EQ(HeaderNamed(kLog).icon, "IP_RayTracingToggle_LOG");
}

TEST_F(ControllerLogDialogsTest, ShowingForAnotherWindowKeepsThePreviousDialogOnScreen) {
  StartInWindowA();
  Select(kLog);
  Window("B");
  koremu::JournalClear();
  Select(kLog);
  ASSERT_EQ(LogDialogs().size(), 3u);
  EXPECT_TRUE(DrainArmed(1));
  EXPECT_TRUE(DrainArmed(2));
  EXPECT_EQ(HeaderNamed(kLog).icon, "IP_RayTracingToggle_LOG");
  // Shown from a checked header: the controller unchecks it, the host checks it again.
  EXPECT_EQ(Journal({"SetCmdState"}),
            (std::vector<std::string>{"SetCmdState NuvelarRenderingLog 0", "SetCmdState NuvelarRenderingLog 3"}));
}

TEST_F(ControllerLogDialogsTest, DefaultDialogAloneStaysCurrentAcrossWindows) {
  StartInWindowA();
  Window("B");
  koremu::SendAccessChanged();
  EXPECT_EQ(LogDialogs().size(), 1u);
  EmitRecord();
  EXPECT_TRUE(DrainArmed(0));
}

TEST_F(ControllerLogDialogsTest, DeletedWindowsDialogHandsOverToTheDefaultOne) {
  StartInWindowA();
  Select(kLog);
  koremu::JournalClear();
  Delete("A");
  ASSERT_EQ(LogDialogs().size(), 2u);
  EXPECT_TRUE(LogDialogs()[1].destroyed);
  EXPECT_EQ(LogDialogs()[1].delayedDestructionRequests, 0);
  EXPECT_EQ(Journal({"SetCmdState"}), (std::vector<std::string>{"SetCmdState NuvelarRenderingLog 0"}));
  EXPECT_EQ(HeaderNamed(kLog).icon, "I_RayTracingToggle_LOG");
  EmitRecord();
  EXPECT_TRUE(DrainArmed(0));
}

TEST_F(ControllerLogDialogsTest, DeletingAWindowWithoutDialogChangesNothing) {
  StartInWindowA();
  Select(kLog);
  Window("B");
  koremu::JournalClear();
  Delete("B");
  EXPECT_EQ(Journal(), std::vector<std::string>{});
  EXPECT_EQ(LogDialogs().size(), 2u);
  EXPECT_FALSE(LogDialogs()[1].destroyed);
}

// A's dialog, let go of when B became current, still leaves with its window: nothing keeps a
// dialog under a deleted window. Records it had queued were taken in when it was let go.
TEST_F(ControllerLogDialogsTest, LetGoDialogLeavesWithItsWindowAndKeepsItsQueuedRecords) {
  StartInWindowA();
  Select(kLog);
  EmitRecord();  // queued in A's dialog, not drained yet
  Window("B");
  koremu::SendAccessChanged();
  ASSERT_EQ(LogDialogs().size(), 3u);
  const KORCommand* dialogA = LogDialogs()[1].command;
  EXPECT_EQ(koremu::EditorLines(koremu::FindWidget(dialogA, widgets::kLogEditor)),
            (std::vector<std::string>{"[00:00:00][Info]record  "}));
  EXPECT_FALSE(DrainArmed(1));

  Delete("A");
  EXPECT_TRUE(LogDialogs()[1].destroyed);
  EXPECT_FALSE(LogDialogs()[2].destroyed);
  EmitRecord();
  EXPECT_TRUE(DrainArmed(2));
}

TEST_F(ControllerLogDialogsTest, ClearedCurrentDialogIsReplacedAtTheNextWindowChange) {
  StartInWindowA();
  Select(kLog);
  Select(kLog);  // A's dialog hidden, still current
  Window("B");
  Select(kLog);  // B's dialog shown and current; three dialogs
  ASSERT_EQ(LogDialogs().size(), 3u);
  Delete("B");
  ASSERT_TRUE(LogDialogs()[2].destroyed);
  // More than the default and B's dialog were left: none is current, records are dropped.
  EmitRecord();
  EXPECT_FALSE(DrainArmed(0));
  EXPECT_FALSE(DrainArmed(1));
  // The next window change makes that window's dialog current again.
  Activate("A");
  koremu::SendAccessChanged();
  EmitRecord();
  EXPECT_TRUE(DrainArmed(1));
  EXPECT_FALSE(DrainArmed(0));
}

TEST_F(ControllerLogDialogsTest, WithoutFrameTheLogHeaderShowsNothing) {
  StartInWindowA();
  koremu::SetFrameExists(false);
  koremu::JournalClear();
  Select(kLog);
  EXPECT_EQ(LogDialogs().size(), 1u);
  EXPECT_EQ(Journal({"SetIconName"}), std::vector<std::string>{});
  EXPECT_EQ(Journal({"SetCmdState"}), (std::vector<std::string>{"SetCmdState NuvelarRenderingLog 3"}));
}

// The log callback takes records from log notifications only: one of a class derived from the
// record's own is one, a notification of another class, or none, is not.
TEST_F(ControllerLogDialogsTest, OnlyLogNotificationsBringRecords) {
  struct DerivedLogNotification : KORVisRayTracingLogNotification {
    using KORVisRayTracingLogNotification::KORVisRayTracingLogNotification;
  };
  StartInWindowA();
  Select(kLog);
  KORVisRayTracingLogNotification::LogInfo info;
  info.level = KORVisRayTracingLogNotification::LevelInfo;
  info.text = "derived";
  KORBaseUnknown_var derived(new DerivedLogNotification(info));
  KORBaseUnknown_var other(new KORNotification());
  ASSERT_TRUE(derived != nullptr && other != nullptr);
  koremu::SendToLogSubscribers(static_cast<KORNotification*>(other.Get()));
  koremu::SendToLogSubscribers(nullptr);
  koremu::SendToLogSubscribers(static_cast<KORNotification*>(derived.Get()));
  EmitRecord();
  koremu::Advance(100);
  const KORCommand* dialogA = LogDialogs()[1].command;
  EXPECT_EQ(koremu::EditorLines(koremu::FindWidget(dialogA, widgets::kLogEditor)),
            (std::vector<std::string>{"[00:00:00][Info]derived  ", "[00:00:00][Info]record  "}));
}

TEST_F(ControllerLogDialogsTest, RecordsFromTheRendererThreadWhileDialogsComeAndGo) {
  StartInWindowA();
  std::atomic<bool> stop{false};
  std::thread renderer([&stop] {
    while (!stop.load()) EmitRecord();
  });
  for (int i = 0; i < 25; ++i) {
    const std::string window = "W" + std::to_string(i);
    Window(window);
    Select(kLog);  // a new current dialog
    koremu::SendAccessChanged();
    if (i % 2) Select(kLog);  // hidden again
    Delete(window);           // released while records may be on their way to it
    koremu::Advance(100);
  }
  stop.store(true);
  renderer.join();
  koremu::RunTurn();
  const auto dialogs = LogDialogs();
  ASSERT_EQ(dialogs.size(), 26u);
  for (std::size_t i = 1; i < dialogs.size(); ++i) EXPECT_TRUE(dialogs[i].destroyed) << i;
  // The default dialog took over and still receives records.
  EmitRecord();
  EXPECT_TRUE(DrainArmed(0));
}

}  // namespace
}  // namespace vrttc_test
