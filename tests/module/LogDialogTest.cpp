// Log dialog tests: construction settings, build, visibility, and the thread-safe queue with its drain time-out.
#include "ModuleFixture.h"

#include "KORCommandHeader.h"
#include "KORFrmWindow.h"
#include "VisRayTracingLogDialog.h"
#include "koremu/Frame.h"
#include "koremu/Host.h"
#include "koremu/Journal.h"
#include "koremu/Loop.h"
#include "koremu/Modules.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using vrttc_test::ModuleTest;
using LogInfo = VisRayTracingLogDialog::LogInfo;
using Level = KORVisRayTracingLogNotification::LogLevel;

const char* const kDebugVariable = "YBXNuvelarTranslatorDebugLog";
const char* const kMaxVariable = "NuvelarLogDialogMaxEntries";
const std::string kAddTimeOut = "AddTimeOut RayTracingLogDialog 100";
const std::string kRemoveTimeOut = "RemoveTimeOut RayTracingLogDialog 100";

LogInfo Record(const std::string& text, Level level = KORVisRayTracingLogNotification::LevelInfo) {
  LogInfo info;
  info.timeStamp = 0;
  info.level = level;
  info.text = KORUnicodeString(text.c_str());
  info.progress = 0.0f;
  return info;
}

std::vector<std::string> Texts(const VisRayTracingLogDialog* dialog) {
  std::vector<std::string> texts;
  for (const auto& info : dialog->GetKeptEntries()) texts.push_back(info.text.ConvertToChar());
  return texts;
}

int Count(const std::string& entry) {
  auto entries = koremu::JournalEntries();
  return static_cast<int>(std::count(entries.begin(), entries.end(), entry));
}

class LogDialogTest : public ModuleTest {
 protected:
  void SetUp() override {
    unsetenv(kDebugVariable);
    unsetenv(kMaxVariable);
    ModuleTest::SetUp();
  }
  void TearDown() override {
    // Dialogs go before the library that holds their code.
    for (VisRayTracingLogDialog* dialog : _dialogs) dialog->Release();
    _dialogs.clear();
    unsetenv(kDebugVariable);
    unsetenv(kMaxVariable);
    ModuleTest::TearDown();
  }

  // A dialog created by name as the host would, held by the test.
  VisRayTracingLogDialog* NewDialog() {
    KORBaseUnknown* object = koremu::CreateByName("VisRayTracingLogDialog");
    if (!object) return nullptr;
    object->AddRef();
    auto* dialog = static_cast<VisRayTracingLogDialog*>(object);
    _dialogs.push_back(dialog);
    return dialog;
  }
  VisRayTracingLogDialog* BuiltDialog() {
    VisRayTracingLogDialog* dialog = NewDialog();
    if (dialog) dialog->Build();
    koremu::JournalClear();
    return dialog;
  }
  void Destroy(VisRayTracingLogDialog* dialog) {
    _dialogs.erase(std::find(_dialogs.begin(), _dialogs.end(), dialog));
    dialog->Release();
  }

 private:
  std::vector<VisRayTracingLogDialog*> _dialogs;
};

struct SettingsCase {
  const char* name;
  const char* debugValue;  // null: undefined
  const char* maxValue;    // null: undefined
  bool debug;
  int max;
};

class LogDialogSettingsTest : public LogDialogTest,
                              public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(LogDialogSettingsTest, ConstructionReadsTheEnvironment) {
  const SettingsCase& row = GetParam();
  if (row.debugValue) setenv(kDebugVariable, row.debugValue, 1);
  if (row.maxValue) setenv(kMaxVariable, row.maxValue, 1);
  VisRayTracingLogDialog* dialog = NewDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->IsDebugLog(), row.debug);
  EXPECT_EQ(dialog->GetMaxLogEntries(), row.max);
}

INSTANTIATE_TEST_SUITE_P(
    Environment, LogDialogSettingsTest,
    ::testing::Values(SettingsCase{"Unset", nullptr, nullptr, false, 1000},
                      SettingsCase{"ZeroStillDefinesDebug", "0", "250", true, 250},
                      SettingsCase{"EmptyDebugNonNumericMax", "", "abc", true, 0},
                      SettingsCase{"NegativeMax", nullptr, "-5", false, -5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LogDialogTest, BuildRecordsTheCurrentWindowAndEndsHidden) {
  KORFrmWindow* window = Window("W", "L");
  VisRayTracingLogDialog* dialog = NewDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->GetWindow(), nullptr);
  koremu::JournalClear();
  dialog->Build();

  EXPECT_EQ(dialog->GetWindow(), window);
  const KORCallback cookie = dialog->GetWindowDeletedCookie();
  ASSERT_NE(cookie, 0);
  EXPECT_EQ(koremu::JournalEntries("AddCallback"),
            std::vector<std::string>{std::string("AddCallback L ") + KORFrmWindow::WINDOW_DELETED +
                                     " " + std::to_string(cookie)});
  EXPECT_EQ(dialog->GetVisibility(), 4);
  EXPECT_FALSE(dialog->IsDrainTimerArmed());
  EXPECT_EQ(koremu::PendingTimeOutCount(dialog), 0);

  koremu::JournalClear();
  Destroy(dialog);
  EXPECT_EQ(koremu::JournalEntries("RemoveCallback"),
            std::vector<std::string>{"RemoveCallback L " + std::to_string(cookie)});
}

TEST_F(LogDialogTest, WithoutLayoutThereIsNoWindowAndCloseDoesNothing) {
  koremu::SetCurrentLayout("");
  VisRayTracingLogDialog* dialog = BuiltDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->GetWindow(), nullptr);
  EXPECT_EQ(dialog->GetWindowDeletedCookie(), 0);

  dialog->SetVisibility(2);
  dialog->OnCloseRequested(nullptr, nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(dialog->GetVisibility(), 2);
  EXPECT_EQ(Count(kRemoveTimeOut), 0);

  koremu::JournalClear();
  Destroy(dialog);
  EXPECT_TRUE(koremu::JournalEntries("RemoveCallback").empty());
  EXPECT_EQ(Count(kRemoveTimeOut), 1);  // it was still shown, so armed
}

TEST_F(LogDialogTest, VisibilityArmsAndRemovesTheDrain) {
  Window("W");
  VisRayTracingLogDialog* dialog = BuiltDialog();
  ASSERT_NE(dialog, nullptr);

  dialog->SetVisibility(2);
  dialog->SetVisibility(2);
  EXPECT_EQ(dialog->GetVisibility(), 2);
  EXPECT_TRUE(dialog->IsDrainTimerArmed());
  EXPECT_EQ(Count(kAddTimeOut), 1);
  EXPECT_EQ(koremu::PendingTimeOutCount(dialog), 1);

  dialog->SetVisibility(4);
  dialog->SetVisibility(7);
  EXPECT_EQ(dialog->GetVisibility(), 4);
  EXPECT_FALSE(dialog->IsDrainTimerArmed());
  EXPECT_EQ(Count(kRemoveTimeOut), 1);
  EXPECT_EQ(koremu::PendingTimeOutCount(dialog), 0);
}

TEST_F(LogDialogTest, UnbuiltDialogCannotBeShown) {
  VisRayTracingLogDialog* dialog = NewDialog();
  ASSERT_NE(dialog, nullptr);
  koremu::JournalClear();
  dialog->SetVisibility(2);
  EXPECT_EQ(dialog->GetVisibility(), 4);
  EXPECT_TRUE(koremu::JournalEntries().empty());
}

TEST_F(LogDialogTest, RecordsAreQueuedAndDrainedTogetherByOneSelfRearmingTimeOut) {
  Window("W");
  VisRayTracingLogDialog* dialog = BuiltDialog();
  ASSERT_NE(dialog, nullptr);

  for (const char* text : {"a", "b", "c"}) dialog->PostLogInfo(Record(text));
  EXPECT_EQ(Count(kAddTimeOut), 1);
  EXPECT_EQ(dialog->GetPendingCount(), 3u);
  EXPECT_TRUE(Texts(dialog).empty());

  koremu::Advance(99);
  EXPECT_EQ(dialog->GetPendingCount(), 3u);
  koremu::Advance(1);
  EXPECT_EQ(dialog->GetPendingCount(), 0u);
  EXPECT_EQ(Texts(dialog), (std::vector<std::string>{"a", "b", "c"}));
  // Re-armed at the drain, and again at each later one, even with nothing queued.
  EXPECT_EQ(Count(kAddTimeOut), 2);
  EXPECT_EQ(koremu::PendingTimeOutCount(dialog), 1);
  koremu::Advance(100);
  EXPECT_EQ(Count(kAddTimeOut), 3);

  // Hiding removes it; the next record arms it again, and is kept though the dialog is hidden.
  dialog->SetVisibility(4);
  EXPECT_EQ(koremu::PendingTimeOutCount(dialog), 0);
  dialog->PostLogInfo(Record("d"));
  EXPECT_EQ(Count(kAddTimeOut), 4);
  koremu::Advance(100);
  EXPECT_EQ(Texts(dialog), (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST_F(LogDialogTest, WithoutApplicationTimeOutsAreNeitherRegisteredNorRemoved) {
  Window("W");
  koremu::SetApplicationExists(false);
  VisRayTracingLogDialog* dialog = BuiltDialog();
  ASSERT_NE(dialog, nullptr);
  dialog->PostLogInfo(Record("a"));
  dialog->SetVisibility(2);
  EXPECT_EQ(dialog->GetVisibility(), 2);
  dialog->SetVisibility(4);
  EXPECT_EQ(dialog->GetPendingCount(), 1u);
  EXPECT_FALSE(dialog->IsDrainTimerArmed());
  EXPECT_TRUE(koremu::JournalEntries("AddTimeOut").empty());
  EXPECT_TRUE(koremu::JournalEntries("RemoveTimeOut").empty());
  Destroy(dialog);
  EXPECT_TRUE(koremu::JournalEntries("RemoveTimeOut").empty());
  koremu::SetApplicationExists(true);
}

TEST_F(LogDialogTest, DestructionRemovesAnArmedTimeOut) {
  Window("W");
  VisRayTracingLogDialog* dialog = BuiltDialog();
  ASSERT_NE(dialog, nullptr);
  dialog->PostLogInfo(Record("a"));
  ASSERT_EQ(koremu::PendingTimeOutCount(dialog), 1);
  Destroy(dialog);
  EXPECT_EQ(Count(kRemoveTimeOut), 1);
  EXPECT_EQ(koremu::PendingTimeOutCount(dialog), 0);
  koremu::Advance(200);  // nothing left to call into the destroyed dialog
}

struct GateCase {
  int level;
  bool debug;
  bool kept;
};

class LogDialogGateTest : public LogDialogTest, public ::testing::WithParamInterface<GateCase> {};

TEST_P(LogDialogGateTest, RecordsBelowProgressNeedTheDebugFlag) {
  const GateCase& row = GetParam();
  if (row.debug) setenv(kDebugVariable, "1", 1);
  Window("W");
  VisRayTracingLogDialog* dialog = BuiltDialog();
  ASSERT_NE(dialog, nullptr);
  dialog->PostLogInfo(Record("x", static_cast<Level>(row.level)));
  koremu::Advance(100);
  EXPECT_EQ(Texts(dialog).size(), row.kept ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Levels, LogDialogGateTest,
                         ::testing::Values(GateCase{0, false, false}, GateCase{2, false, false},
                                           GateCase{3, false, true}, GateCase{7, false, true},
                                           GateCase{0, true, true}, GateCase{2, true, true}),
                         [](const auto& info) {
                           return "Level" + std::to_string(info.param.level) +
                                  (info.param.debug ? "Debug" : "NoDebug");
                         });

struct BoundCase {
  const char* name;
  const char* maxValue;  // null: default
  int posted;
  int firstKept;  // index of the oldest record still kept
  int keptCount;
};

class LogDialogBoundTest : public LogDialogTest, public ::testing::WithParamInterface<BoundCase> {};

TEST_P(LogDialogBoundTest, KeptEntriesAreBoundedOldestFirstOut) {
  const BoundCase& row = GetParam();
  if (row.maxValue) setenv(kMaxVariable, row.maxValue, 1);
  Window("W");
  VisRayTracingLogDialog* dialog = BuiltDialog();
  ASSERT_NE(dialog, nullptr);
  for (int i = 0; i < row.posted; ++i) dialog->PostLogInfo(Record(std::to_string(i)));
  koremu::Advance(100);
  std::vector<std::string> expected;
  for (int i = row.firstKept; i < row.firstKept + row.keptCount; ++i) {
    expected.push_back(std::to_string(i));
  }
  EXPECT_EQ(Texts(dialog), expected);
}

INSTANTIATE_TEST_SUITE_P(Bounds, LogDialogBoundTest,
                         ::testing::Values(BoundCase{"Three", "3", 5, 2, 3},
                                           BoundCase{"Zero", "0", 4, 0, 0},
                                           BoundCase{"NegativeIsUnbounded", "-1", 1200, 0, 1200},
                                           BoundCase{"Default", nullptr, 1001, 1, 1000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LogDialogTest, NewSessionClearsKeptEntriesButNotTheQueue) {
  Window("W");
  VisRayTracingLogDialog* dialog = BuiltDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->IsCleanOnNewSession());
  dialog->PostLogInfo(Record("old"));
  koremu::Advance(100);
  dialog->PostLogInfo(Record("queued"));
  dialog->ClearLogOnNewSession();
  EXPECT_TRUE(Texts(dialog).empty());
  EXPECT_EQ(dialog->GetPendingCount(), 1u);
  koremu::Advance(100);
  EXPECT_EQ(Texts(dialog), std::vector<std::string>{"queued"});
}

TEST_F(LogDialogTest, CloseHidesStopsTheDrainAndResetsTheHostLiveLogIcon) {
  Window("W");
  auto* liveLog = new KORCommandHeader("LiveRenderLog", "Host", "LiveRenderLogCommand", nullptr, 1);
  ASSERT_NE(liveLog, nullptr);
  VisRayTracingLogDialog* dialog = BuiltDialog();
  ASSERT_NE(dialog, nullptr);
  dialog->SetVisibility(2);
  koremu::JournalClear();

  dialog->OnCloseRequested(nullptr, nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(dialog->GetVisibility(), 4);
  EXPECT_FALSE(dialog->IsDrainTimerArmed());
  EXPECT_EQ(Count(kRemoveTimeOut), 1);
  EXPECT_EQ(Count("SetIconName LiveRenderLog I_RdgLiveLog"), 1);
}

TEST_F(LogDialogTest, WindowDeletionWithoutControllerIsHarmless) {
  Window("W");
  VisRayTracingLogDialog* dialog = BuiltDialog();
  ASSERT_NE(dialog, nullptr);
  std::string error;
  ASSERT_TRUE(koremu::DeleteWindow("W", error)) << error;
  EXPECT_EQ(dialog->GetVisibility(), 4);
}

// Several renderer threads post at once while the interactive thread drains: nothing is lost,
// each thread's records keep their order, and the time-out is never registered twice.
TEST_F(LogDialogTest, ThreadPostsFromSeveralThreadsAreAllDrainedInOrder) {
  Window("W");
  VisRayTracingLogDialog* dialog = BuiltDialog();
  ASSERT_NE(dialog, nullptr);
  dialog->SetVisibility(2);

  constexpr int kThreads = 4;
  constexpr int kPerThread = 250;
  std::atomic<int> finished{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([dialog, t, &finished] {
      for (int i = 0; i < kPerThread; ++i) {
        dialog->PostLogInfo(Record(std::to_string(t) + ":" + std::to_string(i)));
        std::this_thread::yield();  // spread the posts over several drains
      }
      finished.fetch_add(1);
    });
  }
  while (finished.load() < kThreads) {
    koremu::Advance(100);
    EXPECT_LE(koremu::PendingTimeOutCount(dialog), 1);
  }
  for (auto& thread : threads) thread.join();
  koremu::Advance(100);

  EXPECT_EQ(dialog->GetPendingCount(), 0u);
  EXPECT_EQ(koremu::PendingTimeOutCount(dialog), 1);
  const std::vector<std::string> texts = Texts(dialog);
  ASSERT_EQ(texts.size(), static_cast<std::size_t>(kThreads * kPerThread));
  std::vector<int> next(kThreads, 0);
  for (const auto& text : texts) {
    const int thread = std::stoi(text.substr(0, text.find(':')));
    const int index = std::stoi(text.substr(text.find(':') + 1));
    EXPECT_EQ(index, next[thread]) << text;
    next[thread] = index + 1;
  }
}

}  // namespace
