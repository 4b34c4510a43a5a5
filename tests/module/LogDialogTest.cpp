// Log dialog tests: environment settings, the built widget tree, view settings, visibility, closing and destruction.
#include "LogDialogFixture.h"

#include "KORCommandHeader.h"
#include "KORFrmWindow.h"
#include "RayTracingToggleCommandController.h"
#include "koremu/Commands.h"
#include "koremu/Frame.h"
#include "koremu/Host.h"
#include "koremu/Journal.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace vrttc_test;

// One environment and what it must lead to: the lines of the filter combo, and how many of the
// posted records survive until the dialog is first shown.
struct SettingsCase {
  const char* name;
  const char* debugValue;  // null: undefined
  const char* maxValue;    // null: undefined
  // The whole content of the combo in order, so a Debug line that is missing or comes uninvited
  // fails the row.
  std::vector<std::string> filterLines;
  int posted;  // Info records posted while hidden
  int kept;    // the newest that come back when the dialog is shown
};

const std::vector<std::string> kFourLines = {"Progress", "Info", "Warning", "Error"};
// Debug comes last, so the positions of the other four lines are the same with and without it.
const std::vector<std::string> kFiveLines = {"Progress", "Info", "Warning", "Error", "Debug"};

class LogDialogSettingsTest : public LogDialogTest,
                              public ::testing::WithParamInterface<SettingsCase> {};

// Both variables are read through their effects: the combo shows whether Debug is offered, and
// showing the dialog reveals how many records were kept.
TEST_P(LogDialogSettingsTest, EnvironmentDecidesDebugLineAndRetention) {
  const SettingsCase& row = GetParam();
  // The environment has to be in place before the dialog is created; a null value leaves the
  // variable undefined, which is a case of its own.
  if (row.debugValue) setenv(kDebugVariable, row.debugValue, 1);
  if (row.maxValue) setenv(kMaxVariable, row.maxValue, 1);
  VisRayTracingLogDialog* dialog = BuiltDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(koremu::ComboLines(Widget(dialog, widgets::kLogLevelCombo)), row.filterLines);
  UserCheck(dialog, widgets::kVerboseCheck, false);

  std::vector<LogInfo> records;
  for (int i = 0; i < row.posted; ++i) records.push_back(Record(Log::LevelInfo, std::to_string(i)));
  // Fed while hidden, so no live lines are written and what appears later can only come from the
  // kept records.
  Feed(dialog, records);
  EXPECT_TRUE(Lines(dialog).empty()) << "a hidden dialog writes no line";
  dialog->SetVisibility(VisRayTracingLogDialog::kShown);
  const std::vector<std::string> lines = Lines(dialog);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(row.kept));
  // The rows that keep nothing stop here, since front and back need at least one line.
  if (row.kept > 0) {
    // With 260 posted and 250 kept, the oldest line left is record 10 and the newest record 259.
    EXPECT_EQ(lines.front(), "[00:00:00][Info]" + std::to_string(row.posted - row.kept));
    EXPECT_EQ(lines.back(), "[00:00:00][Info]" + std::to_string(row.posted - 1));
  }
}

// The Debug line depends on the variable being defined, so "0" and an empty value both add it. The
// retention reads leading digits after blanks, so " 7x" is 7, while "abc" has none and counts as
// 0, which keeps nothing. Unset means 1000: of 1001 records the first is lost. A negative value
// keeps all, and a number too large for an int is clamped and still keeps all 1200.
INSTANTIATE_TEST_SUITE_P(
    Environment, LogDialogSettingsTest,
    ::testing::Values(SettingsCase{"Unset", nullptr, nullptr, kFourLines, 1001, 1000},
                      SettingsCase{"DebugZeroStillDefined", "0", nullptr, kFiveLines, 3, 3},
                      SettingsCase{"DebugEmptyStillDefined", "", nullptr, kFiveLines, 3, 3},
                      SettingsCase{"Max250", nullptr, "250", kFourLines, 260, 250},
                      SettingsCase{"MaxNotANumberKeepsNothing", nullptr, "abc", kFourLines, 5, 0},
                      SettingsCase{"MaxLeadingDigits", nullptr, " 7x", kFourLines, 9, 7},
                      SettingsCase{"MaxZero", nullptr, "0", kFourLines, 5, 0},
                      SettingsCase{"MaxNegativeIsUnbounded", nullptr, "-1", kFourLines, 1200, 1200},
                      SettingsCase{"MaxBeyondIntIsClamped", nullptr, "99999999999999999999",
                                   kFourLines, 1200, 1200}),
    [](const auto& info) { return std::string(info.param.name); });

// Pins down the state the other tests start from: what the constructor leaves undone, the complete
// widget tree, the default settings and the two subscriptions made by Build.
TEST_F(LogDialogTest, FreshDialogIsBuiltHiddenWithItsInitialState) {
  // Made before the dialog, so that Build finds a current window and layout to attach itself to.
  KORFrmWindow* window = Window("W", "L");
  VisRayTracingLogDialog* dialog = NewDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->GetWindow(), nullptr);
  EXPECT_EQ(koremu::ToolWindowOf(dialog), nullptr) << "the constructor builds nothing";
  // From here on the journal holds only what Build does, which the subscription check below relies
  // on.
  koremu::JournalClear();
  dialog->Build();

  // Every widget of the tree, rows from the top down, the tool window last.
  std::vector<std::string> names;
  for (KORVidWidget* widget : koremu::WidgetsOf(dialog)) names.push_back(widget->GetWidgetName().ConvertToChar());
  // Comparing the whole list fixes the order as well as the number of widgets; a new widget has to
  // be added here at its place in the tree.
  EXPECT_EQ(names, (std::vector<std::string>{
                       widgets::kMainLayout, widgets::kViewSettingsLayout, widgets::kShowRenderInfoCheck,
                       widgets::kShowProgressInfoCheck, widgets::kShowLogInfoCheck, widgets::kRenderInfoBox,
                       widgets::kRenderInfoLayout, widgets::kRendererInfoLabel, widgets::kRendererInfoValue,
                       widgets::kResolutionLabel, widgets::kResolutionValue, widgets::kQualityLabel, widgets::kQualityValue,
                       widgets::kProgressInfoBox, widgets::kProgressInfoLayout, widgets::kElapsedTimeLabel,
                       widgets::kElapsedTimeValue, widgets::kEstimatedTimeLabel, widgets::kEstimatedTimeValue,
                       widgets::kProgressLabel, widgets::kProgressValue, widgets::kProgressBar,
                       widgets::kLogBox, widgets::kLogLayout, widgets::kVerboseCheck,
                       widgets::kClearOnNewSessionCheck, widgets::kLogLevelCombo, widgets::kLogEditor,
                       widgets::kToolWindow}));

  KORVidFraWindow* tool = koremu::ToolWindowOf(dialog);
  ASSERT_NE(tool, nullptr);
  EXPECT_EQ(tool->GetTitle().ConvertToChar(), std::string("RayTracing Info"));
  EXPECT_EQ(dialog->GetVisibility(), VisRayTracingLogDialog::kHidden);
  EXPECT_FALSE(koremu::IsShown(tool));
  // The tool window has to be created while W is the current window, and GetWindow has to return
  // that same window afterwards.
  EXPECT_EQ(koremu::CurrentWindowAtCreation(tool), window);
  EXPECT_EQ(dialog->GetWindow(), window);

  // All five boxes start checked. Tests that expect short lines therefore uncheck Verbose first.
  for (const char* check : {widgets::kShowRenderInfoCheck, widgets::kShowProgressInfoCheck,
                            widgets::kShowLogInfoCheck, widgets::kVerboseCheck, widgets::kClearOnNewSessionCheck}) {
    EXPECT_TRUE(Checked(dialog, check)) << check;
  }
  EXPECT_EQ(ValueLabels(dialog), kInitialLabels);
  EXPECT_EQ(Label(dialog, widgets::kRendererInfoLabel), "Renderer configuration: ");
  // Info is the default filter, so Progress lines stay out until the user picks the wider one.
  EXPECT_EQ(SelectedLine(dialog), kInfoLine);
  EXPECT_TRUE(Lines(dialog).empty());
  EXPECT_EQ(Bar(dialog), 0);
  EXPECT_EQ(Widget(dialog, widgets::kProgressBar)->GetTitle().ConvertToChar(), std::string("Progress"));
  EXPECT_EQ(Widget(dialog, widgets::kLogLevelCombo)->GetTitle().ConvertToChar(), std::string("Filter"));

  // Subscribed to the tool window's close and the layout's window deletion; no drain time-out.
  const auto added = koremu::JournalEntries("AddCallback");
  // Stops on any other count, since both entries are read by index below.
  ASSERT_EQ(added.size(), 2u);
  // Searching backwards from position 0 matches only at the start of the entry. The rest of it,
  // which ends in the cookie, is left out because its value is not known beforehand.
  EXPECT_EQ(added[0].rfind(std::string("AddCallback RayTracingLogPanel ") + tool->GetCloseNotification() + " ", 0), 0u)
      << added[0];
  EXPECT_EQ(added[1].rfind(std::string("AddCallback L ") + KORFrmWindow::WINDOW_DELETED + " ", 0), 0u)
      << added[1];
  EXPECT_EQ(koremu::PendingTimeOutCount(dialog), 0);

  // Destruction removes the subscription again.
  const std::string cookie = added[1].substr(added[1].rfind(' ') + 1);
  koremu::JournalClear();
  Destroy(dialog);
  // The cookie is the last word of the layout's AddCallback entry, so this ties the removal to
  // that very subscription. Only this one is removed; none is recorded for the tool window's
  // close.
  EXPECT_EQ(koremu::JournalEntries("RemoveCallback"),
            std::vector<std::string>{"RemoveCallback L " + cookie});
}

// The small catalog covers three cases: a key with a text, a key with an empty text and keys that
// are absent. The last two have to give the built-in texts.
TEST_F(LogDialogTest, TextsComeFromTheCatalogAndEmptyOnesFallBack) {
  // The process id in the name keeps test processes that run at the same time out of each other's
  // directory.
  const std::filesystem::path directory =
      std::filesystem::temp_directory_path() / ("logdialog_catalog_" + std::to_string(getpid()));
  std::filesystem::create_directories(directory);
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the dialog reads it.
  std::ofstream(directory / "VisRayTracingLogDialog.catalog")
      << "Dialog.Title = Render journal\n"
         "VerboseCheck.Text =\n"
         "LogLevelSelector.Info = Infos\n"
         "LogLevelSelector.Warning =\n";
  // Has to come before the dialog is built, because its texts are looked up for the widgets then.
  koremu::SetResourceDirectory(directory.string());

  VisRayTracingLogDialog* dialog = ShownDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(koremu::ToolWindowOf(dialog)->GetTitle().ConvertToChar(), std::string("Render journal"));
  auto* verbose = dynamic_cast<KORVidCtlButton*>(Widget(dialog, widgets::kVerboseCheck));
  ASSERT_NE(verbose, nullptr);
  EXPECT_EQ(verbose->GetLabel().ConvertToChar(), std::string("Verbose"));
  // Missing keys give the defaults too; filter lines fall back to the level names.
  EXPECT_EQ(Label(dialog, widgets::kResolutionLabel), "Resolution: ");
  // "Infos" comes from the catalog, Warning has an empty entry, and Progress and Error have none
  // at all.
  EXPECT_EQ(koremu::ComboLines(Widget(dialog, widgets::kLogLevelCombo)),
            (std::vector<std::string>{"Progress", "Infos", "Warning", "Error"}));

  // The lines' own texts map back to their levels.
  UserCheck(dialog, widgets::kVerboseCheck, false);
  // The level behind the selected line must be found although that line no longer reads "Info";
  // the selection is still the default one.
  Feed(dialog, {Record(Log::LevelInfo, "i"), Record(Log::LevelWarning, "w")});
  EXPECT_EQ(Lines(dialog).size(), 2u) << "Infos is the Info filter";
  UserFilter(dialog, kWarningLine);
  EXPECT_EQ(Lines(dialog), std::vector<std::string>{"[00:00:00][Warning]w"});

  // The normal resource directory is set again before the temporary one is deleted, so no later
  // lookup points at a directory that is gone.
  koremu::SetResourceDirectory(VRTTC_RESOURCE_DIR);
  std::filesystem::remove_all(directory);
}

// Each view check box shows or hides its own box, and the window is fitted again to the rows that
// remain.
TEST_F(LogDialogTest, UncheckingAViewBoxHidesItAndTheWindowShrinks) {
  VisRayTracingLogDialog* dialog = ShownDialog();
  ASSERT_NE(dialog, nullptr);
  KORVidFraWindow* tool = koremu::ToolWindowOf(dialog);
  KORVidWidget* progressBox = Widget(dialog, widgets::kProgressInfoBox);
  ASSERT_TRUE(koremu::IsShown(progressBox));
  // Four rows: the view settings and the boxes for render, progress and log information. The
  // checks below are relative to this number.
  const int rows = koremu::FittedRows(tool);
  EXPECT_EQ(rows, 4);

  UserCheck(dialog, widgets::kShowProgressInfoCheck, false);
  EXPECT_FALSE(koremu::IsShown(progressBox));
  EXPECT_EQ(koremu::FittedRows(tool), rows - 1);
  // The other boxes must not be affected by the one that was hidden.
  EXPECT_TRUE(koremu::IsShown(Widget(dialog, widgets::kRenderInfoBox)));
  EXPECT_TRUE(koremu::IsShown(Widget(dialog, widgets::kLogEditor)));

  UserCheck(dialog, widgets::kShowLogInfoCheck, false);
  EXPECT_FALSE(koremu::IsShown(Widget(dialog, widgets::kLogBox, widgets::kLogBoxOccurrence)));
  // Two boxes hidden leave 4 - 2 = 2 rows, the view settings and the render information.
  EXPECT_EQ(koremu::FittedRows(tool), rows - 2);

  UserCheck(dialog, widgets::kShowProgressInfoCheck, true);
  UserCheck(dialog, widgets::kShowLogInfoCheck, true);
  EXPECT_TRUE(koremu::IsShown(progressBox));
  // Checking the boxes again has to bring back the full height, so hiding must not destroy a box.
  EXPECT_EQ(koremu::FittedRows(tool), rows);
}

// Settings are copied only into a dialog that belongs to a window. A target built without a layout
// has none and keeps its defaults.
TEST_F(LogDialogTest, CopySettingsFromNeedsAWindow) {
  VisRayTracingLogDialog* source = BuiltDialog();
  ASSERT_NE(source, nullptr);
  // The source is moved away from the defaults in four settings, since a copy of default values
  // could not be told from no copy at all.
  UserCheck(source, widgets::kShowProgressInfoCheck, false);
  UserCheck(source, widgets::kVerboseCheck, false);
  UserCheck(source, widgets::kClearOnNewSessionCheck, false);
  UserFilter(source, kWarningLine);

  struct {
    bool inLayout;
    bool copied;
  } const cases[] = {{false, false}, {true, true}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.inLayout ? "built in a layout" : "built without a layout");
    // Decides whether the target built next gets a window; the source was built earlier and keeps
    // its own.
    koremu::SetCurrentLayout(row.inLayout ? "L" : "");
    VisRayTracingLogDialog* target = NewDialog();
    ASSERT_NE(target, nullptr);
    target->Build();
    target->CopySettingsFrom(source);
    // The source has this box unchecked and a fresh target has it checked, so checked means "not
    // copied". The next two lines work the same way.
    EXPECT_EQ(Checked(target, widgets::kShowProgressInfoCheck), !row.copied);
    EXPECT_EQ(Checked(target, widgets::kVerboseCheck), !row.copied);
    EXPECT_EQ(Checked(target, widgets::kClearOnNewSessionCheck), !row.copied);
    // Left checked in the source, so it has to be checked in both rows.
    EXPECT_TRUE(Checked(target, widgets::kShowRenderInfoCheck));
    EXPECT_EQ(SelectedLine(target), row.copied ? kWarningLine : kInfoLine);
    // The copied view settings take effect at once.
    EXPECT_EQ(Widget(target, widgets::kProgressInfoBox)->GetVisibleFlag(), row.copied ? 0 : 1);
  }
}

// Showing arms the drain and hiding removes it, and repeating either request must not do so twice.
TEST_F(LogDialogTest, VisibilityArmsAndRemovesTheDrain) {
  VisRayTracingLogDialog* dialog = BuiltDialog();
  ASSERT_NE(dialog, nullptr);

  dialog->SetVisibility(VisRayTracingLogDialog::kShown);
  dialog->SetVisibility(VisRayTracingLogDialog::kShown);
  EXPECT_EQ(dialog->GetVisibility(), VisRayTracingLogDialog::kShown);
  EXPECT_TRUE(koremu::IsShown(koremu::ToolWindowOf(dialog)));
  // Two requests to show, one registration: the second finds the drain already armed.
  EXPECT_EQ(Count(kAddTimeOut), 1);
  EXPECT_EQ(koremu::PendingTimeOutCount(dialog), 1);

  dialog->SetVisibility(VisRayTracingLogDialog::kHidden);
  dialog->SetVisibility(7);  // any value but 2 hides
  EXPECT_EQ(dialog->GetVisibility(), VisRayTracingLogDialog::kHidden);
  // The second request to hide finds nothing armed, so only the first removes a time-out.
  EXPECT_EQ(Count(kRemoveTimeOut), 1);
  EXPECT_EQ(koremu::PendingTimeOutCount(dialog), 0);

  // A dialog the controller lets go of loses its drain.
  dialog->SetVisibility(VisRayTracingLogDialog::kShown);
  // Dropping the controller removes the drain but leaves the visibility alone, as the next two
  // checks show.
  dialog->SetController(nullptr);
  EXPECT_EQ(koremu::PendingTimeOutCount(dialog), 0);
  EXPECT_EQ(dialog->GetVisibility(), VisRayTracingLogDialog::kShown);
}

// Before Build there is no tool window to show. The request must leave the state hidden and must
// not arm a drain, hence the empty journal.
TEST_F(LogDialogTest, UnbuiltDialogIgnoresVisibilityRequests) {
  VisRayTracingLogDialog* dialog = NewDialog();
  ASSERT_NE(dialog, nullptr);
  koremu::JournalClear();
  dialog->SetVisibility(VisRayTracingLogDialog::kShown);
  EXPECT_EQ(dialog->GetVisibility(), VisRayTracingLogDialog::kHidden);
  EXPECT_TRUE(koremu::JournalEntries().empty());
}

// Time-outs are registered with the application. While there is none, posting, showing and hiding
// all have to get by without it.
TEST_F(LogDialogTest, WithoutApplicationTimeOutsAreNeitherRegisteredNorRemoved) {
  VisRayTracingLogDialog* dialog = BuiltDialog();
  ASSERT_NE(dialog, nullptr);
  // Switched off only after the dialog is built, so the three calls below meet a complete dialog
  // without an application.
  koremu::SetApplicationExists(false);
  dialog->PostLogInfo(Record(Log::LevelInfo, "a"));
  dialog->SetVisibility(VisRayTracingLogDialog::kShown);
  dialog->SetVisibility(VisRayTracingLogDialog::kHidden);
  koremu::SetApplicationExists(true);
  EXPECT_TRUE(koremu::JournalEntries("AddTimeOut").empty());
  EXPECT_TRUE(koremu::JournalEntries("RemoveTimeOut").empty());
  // The flag did not change: the first post with an application arms the drain.
  dialog->PostLogInfo(Record(Log::LevelInfo, "b"));
  // Had the failed attempts above marked the drain as armed, this post would take it for pending
  // and no record would be drained from then on.
  EXPECT_EQ(Count(kAddTimeOut), 1);
}

// Posting arms the drain even while the dialog is hidden, so a dialog can be destroyed with a
// time-out pending that would call back into it.
TEST_F(LogDialogTest, DestructionRemovesAnArmedDrain) {
  VisRayTracingLogDialog* dialog = BuiltDialog();
  ASSERT_NE(dialog, nullptr);
  dialog->PostLogInfo(Record(Log::LevelInfo, "a"));
  ASSERT_EQ(koremu::PendingTimeOutCount(dialog), 1);
  Destroy(dialog);
  EXPECT_EQ(Count(kRemoveTimeOut), 1);
  // Without an argument the count covers the time-outs of all dialogs, and the destroyed pointer
  // is not used again.
  EXPECT_EQ(koremu::PendingTimeOutCount(), 0);
  koremu::Advance(200);  // nothing left to call into the destroyed dialog
}

// Widgets are reference counted and can live longer than the dialog that made them. Their events
// must then find no dialog instead of calling into a destroyed one.
TEST_F(LogDialogTest, WidgetEventsAfterDestructionCallNothing) {
  VisRayTracingLogDialog* dialog = ShownDialog();
  ASSERT_NE(dialog, nullptr);
  // The test holds the widgets, so they outlive their command.
  std::vector<KORVidWidget*> held;
  for (const char* name : {widgets::kShowProgressInfoCheck, widgets::kVerboseCheck, widgets::kLogLevelCombo}) {
    KORVidWidget* widget = Widget(dialog, name);
    ASSERT_NE(widget, nullptr) << name;
    // This reference keeps the widget alive through Destroy and is given back at the end of the
    // test.
    widget->AddRef();
    held.push_back(widget);
  }
  KORVidFraWindow* tool = koremu::ToolWindowOf(dialog);
  tool->AddRef();
  Destroy(dialog);
  // Cleared after the destruction, so its own entries do not count as effects of the events below.
  koremu::JournalClear();

  // The indexes follow the list of names above: 0 is a view box, 1 is Verbose and 2 is the filter
  // combo. With a live dialog these would re-fit the window or refill the editor.
  EXPECT_TRUE(koremu::UserSetCheck(held[0], false));
  EXPECT_TRUE(koremu::UserSetCheck(held[1], false));
  EXPECT_TRUE(koremu::UserSelectLine(held[2], kWarningLine));
  koremu::UserClose(tool);
  // No re-fit, no refill, no icon, nothing: the handlers found no dialog.
  EXPECT_TRUE(koremu::JournalEntries().empty());
  for (KORVidWidget* widget : held) widget->Release();
  tool->Release();
}

// Build must get through any number of failed creations, and the half-built dialog then has to
// survive records, clicks, a clear, a copy, a close and its destruction.
TEST_F(LogDialogTest, FailedWidgetCreationsAreSkipped) {
  // Closing has no effect on a dialog without a window, so the check for the hidden state at the
  // end of each round needs one.
  Window("W");
  // The first n creations fail; whatever remains must still work as far as it exists.
  for (int failures = 1; failures <= 40; ++failures) {
    SCOPED_TRACE("failures " + std::to_string(failures));
    VisRayTracingLogDialog* dialog = NewDialog();
    ASSERT_NE(dialog, nullptr);
    // Set after the dialog object exists, so the failures hit the widgets made by Build and not
    // the dialog itself.
    koremu::FailNextAllocations(failures);
    dialog->Build();
    // Drops the failures Build did not use up, otherwise they would hit the steps that follow.
    koremu::FailNextAllocations(0);
    // A value label is made only beside its name label.
    for (const char* value : kValueLabels) {
      std::string name = value;
      // Turns the value label's name into that of its name label by replacing the eight characters
      // "ValueLbl" with "Lbl". Each entry of kValueLabels has to contain that part, or replace
      // throws.
      name.replace(name.find("ValueLbl"), 8, "Lbl");
      if (Widget(dialog, value)) {
        EXPECT_NE(Widget(dialog, name), nullptr) << value;
      } else if (failures == 1) {
        ADD_FAILURE() << value << " missing though only MainLayout failed";
      }
    }
    dialog->SetVisibility(VisRayTracingLogDialog::kShown);
    // The four records reach different widgets: the editor, a value label, the bar with the
    // percentage, and the reset after a stop.
    Feed(dialog, {Record(Log::LevelInfo, "i", "a", "b"), Record(Log::LevelConfig, "Config:", "renderer:", "CPU"),
                  Record(Log::LevelProgress, "Initialization", "e", "s", 0.05f),
                  Record(Log::LevelProgress, "x", "e", "s", -1.f)});
    for (const char* check : {widgets::kVerboseCheck, widgets::kShowLogInfoCheck}) {
      // The widget may be one of those that failed, so it is clicked only if it exists.
      if (KORVidWidget* widget = Widget(dialog, check)) koremu::UserSetCheck(widget, false);
    }
    if (KORVidWidget* combo = Widget(dialog, widgets::kLogLevelCombo)) koremu::UserSelectLine(combo, 0);
    dialog->ClearLogOnNewSession();
    // Source and target are the same incomplete dialog, so the copy has to cope with missing
    // widgets on both sides.
    dialog->CopySettingsFrom(dialog);
    koremu::UserClose(koremu::ToolWindowOf(dialog));
    EXPECT_EQ(dialog->GetVisibility(), VisRayTracingLogDialog::kHidden);
    Destroy(dialog);
  }
}

// Without a layout, Build finds no window. The dialog can still be shown and hidden by request,
// but the user's close is ignored.
TEST_F(LogDialogTest, WithoutLayoutThereIsNoWindowAndClosingDoesNothing) {
  koremu::SetCurrentLayout("");
  VisRayTracingLogDialog* dialog = NewDialog();
  ASSERT_NE(dialog, nullptr);
  koremu::JournalClear();
  dialog->Build();
  EXPECT_EQ(dialog->GetWindow(), nullptr);
  const auto added = koremu::JournalEntries("AddCallback");
  // The window deletion subscription is missing, since there is no layout to make it on.
  ASSERT_EQ(added.size(), 1u) << "only the tool window's close";
  EXPECT_EQ(added[0].rfind("AddCallback RayTracingLogPanel ", 0), 0u) << added[0];

  dialog->SetVisibility(VisRayTracingLogDialog::kShown);
  koremu::UserClose(koremu::ToolWindowOf(dialog));
  EXPECT_EQ(dialog->GetVisibility(), VisRayTracingLogDialog::kShown);
  // The ignored close must also leave the drain running, or a dialog still shown would stop taking
  // records.
  EXPECT_EQ(Count(kRemoveTimeOut), 0);
  // The controller can still hide it.
  dialog->SetVisibility(VisRayTracingLogDialog::kHidden);
  EXPECT_EQ(dialog->GetVisibility(), VisRayTracingLogDialog::kHidden);

  koremu::JournalClear();
  Destroy(dialog);
  // Nothing was subscribed on a layout, so the destruction has nothing to take back.
  EXPECT_TRUE(koremu::JournalEntries("RemoveCallback").empty());
}

TEST_F(LogDialogTest, ClosingWithoutControllerHidesAndResetsTheLiveLogIcon) {
  // The close looks for the header by this name in order to change its icon, so it has to exist
  // before then.
  auto* liveLog = new KORCommandHeader("LiveRenderLog", "Host", "LiveRenderLogCommand", nullptr, 1);
  ASSERT_NE(liveLog, nullptr);
  VisRayTracingLogDialog* dialog = ShownDialog();
  ASSERT_NE(dialog, nullptr);

  // The user's close takes the same way as a request to hide: the state changes and the one armed
  // drain is removed.
  koremu::UserClose(koremu::ToolWindowOf(dialog));
  EXPECT_EQ(dialog->GetVisibility(), VisRayTracingLogDialog::kHidden);
  EXPECT_EQ(koremu::PendingTimeOutCount(dialog), 0);
  EXPECT_EQ(Count(kRemoveTimeOut), 1);
  EXPECT_EQ(Count("SetIconName LiveRenderLog I_RdgLiveLog"), 1);
  EXPECT_TRUE(koremu::JournalEntries("SetCmdState").empty()) << "no controller to tell";
}

TEST_F(LogDialogTest, WindowDeletionWithoutControllerIsHarmless) {
  VisRayTracingLogDialog* dialog = BuiltDialog();
  ASSERT_NE(dialog, nullptr);
  std::string error;
  // A real deletion, so the notification reaches the dialog through the subscription it made in
  // Build.
  ASSERT_TRUE(koremu::DeleteWindow("W", error)) << error;
  EXPECT_EQ(dialog->GetVisibility(), VisRayTracingLogDialog::kHidden);
  // With no controller set, the notification has no one to be passed on to and no command header
  // changes.
  EXPECT_TRUE(koremu::JournalEntries("SetCmdState").empty());
}

// The controller's own dialogs: the dialog tells the controller of its closing and of the
// deletion of a window, passing the deleted window on.
class LogDialogControllerTest : public LogDialogTest {
 protected:
  // A's dialog (the controller's second) shown and current; window Other exists, without dialog.
  VisRayTracingLogDialog* ShowControllerDialogInA() {
    Window("Other");
    Window("A");
    Workshop();
    Select("NuvelarRenderingLog");
    const auto dialogs = koremu::CommandsCreated("RayTracingLogDialog");
    // Reported with ADD_FAILURE because the ASSERT macros return without a value and do not
    // compile in a function that returns a pointer.
    if (dialogs.size() != 2u) {
      ADD_FAILURE() << dialogs.size() << " dialogs";
      return nullptr;
    }
    // The creation list holds const base pointers. The cast down relies on the list being asked
    // for this one command name; index 1 is A's dialog, made after the default one.
    auto* dialog = static_cast<VisRayTracingLogDialog*>(const_cast<KORCommand*>(dialogs[1].command));
    // Leaves out what the set-up recorded, so the tests see only the effects of their own steps.
    koremu::JournalClear();
    return dialog;
  }
};

// The controller learns of the close from the dialog. Comparing whole lists shows that it reacted
// exactly once.
TEST_F(LogDialogControllerTest, ClosingTellsTheControllerOnce) {
  VisRayTracingLogDialog* dialog = ShowControllerDialogInA();
  ASSERT_NE(dialog, nullptr);
  ASSERT_EQ(dialog->GetVisibility(), VisRayTracingLogDialog::kShown);
  koremu::UserClose(koremu::ToolWindowOf(dialog));
  EXPECT_EQ(dialog->GetVisibility(), VisRayTracingLogDialog::kHidden);
  // The controller found its current dialog hidden: header unchecked, plain icon.
  EXPECT_EQ(koremu::JournalEntries("SetCmdState"),
            std::vector<std::string>{"SetCmdState NuvelarRenderingLog 0"});
  // Exactly one icon change, on the controller's header and not on the one used by a dialog
  // without a controller.
  EXPECT_EQ(koremu::JournalEntries("SetIconName"),
            std::vector<std::string>{"SetIconName NuvelarRenderingLog I_RayTracingToggle_LOG"});
}

// The handler is called directly with a window as its second argument, which separates the window
// the dialog belongs to from the one being deleted.
TEST_F(LogDialogControllerTest, WindowDeletionPassesTheDeletedWindowOn) {
  VisRayTracingLogDialog* dialog = ShowControllerDialogInA();
  ASSERT_NE(dialog, nullptr);
  KORFrmWindow* a = koremu::FindWindow("A");

  // Another window's deletion: the controller has no dialog for it and changes nothing.
  KORFrmWindow* other = koremu::FindWindow("Other");
  dialog->OnWindowDeleted(KORFrmWindow::WINDOW_DELETED, other, nullptr, nullptr, 0);
  // A dialog that reported its own window instead of the deleted one would make the controller
  // release it here.
  EXPECT_TRUE(koremu::JournalEntries().empty());
  EXPECT_FALSE(koremu::CommandsCreated("RayTracingLogDialog")[1].destroyed);

  // A's deletion: A's dialog hands over to the default one and is released at once.
  dialog->OnWindowDeleted(KORFrmWindow::WINDOW_DELETED, a, nullptr, nullptr, 0);
  // The default dialog takes over as the current one and is hidden, so the header is unchecked
  // once.
  EXPECT_EQ(Count("SetCmdState NuvelarRenderingLog 0"), 1);
  const auto dialogs = koremu::CommandsCreated("RayTracingLogDialog");
  // The dialog is destroyed during its own handler call, so from here on its state is read from
  // the creation record and the pointer must not be used.
  EXPECT_TRUE(dialogs[1].destroyed);
  // No delayed destruction was requested: the release took effect within the call.
  EXPECT_EQ(dialogs[1].delayedDestructionRequests, 0);
}

}  // namespace
