// Log dialog test fixture: dialogs made by the module's exported factory, read through the toolkit's control API.
#pragma once

#include "ModuleFixture.h"

#include "KORVidControls.h"
#include "KORVidFraWindow.h"
#include "KORVisRayTracingLog.h"
#include "VisRayTracingLogDialog.h"
#include "WidgetNames.h"
#include "koremu/Journal.h"
#include "koremu/Loop.h"
#include "koremu/Widgets.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace vrttc_test {

namespace widgets = vrttc_widgets;

using LogInfo = VisRayTracingLogDialog::LogInfo;
using Level = KORVisRayTracingLogNotification::LogLevel;
using Log = KORVisRayTracingLogNotification;

// Both variables are cleared around each test, so a test that needs one has to set it after the
// fixture's set-up.
inline const char* const kDebugVariable = "YBXNuvelarTranslatorDebugLog";
inline const char* const kMaxVariable = "NuvelarLogDialogMaxEntries";
// Complete journal entries for use with Count. The 100 in them is the interval that Feed advances
// by, so the two have to change together.
inline const std::string kAddTimeOut = "AddTimeOut RayTracingLogDialog 100";
inline const std::string kRemoveTimeOut = "RemoveTimeOut RayTracingLogDialog 100";

// The six value labels, in the order of the boxes.
using vrttc_widgets::kValueLabels;
// What ValueLabels returns for a dialog that has received no values, index by index.
inline const std::vector<std::string> kInitialLabels = {"--", "-x-", "--", "(--)", "(--)", "(--)"};

// Level and text are enough for most uses; the defaults leave the details empty and the progress
// and time stamp at 0. The source is fixed at 0, so a test that needs another one has to set it on
// the result.
inline LogInfo Record(Level level, const std::string& text, const std::string& detail1 = "",
                      const std::string& detail2 = "", float progress = 0.f,
                      std::int64_t timeStamp = 0) {
  LogInfo info;
  info.timeStamp = timeStamp;
  info.level = level;
  info.text = KORUnicodeString(text.c_str());
  info.detail1 = KORUnicodeString(detail1.c_str());
  info.detail2 = KORUnicodeString(detail2.c_str());
  info.progress = progress;
  info.sourceId = 0;
  return info;
}

// Counts entries equal to the whole text. A prefix such as "AddTimeOut" alone gives 0.
inline int Count(const std::string& entry) {
  const auto entries = koremu::JournalEntries();
  return static_cast<int>(std::count(entries.begin(), entries.end(), entry));
}

// The fixture owns the dialogs it makes: NewDialog takes one reference on each and records it, and
// TearDown or Destroy gives that reference back.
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

  // A dialog from the exported factory, held by the test; not built.
  VisRayTracingLogDialog* NewDialog() {
    using Factory = KORBaseUnknown* (*)();
    // The symbol is looked up by name without a type, so the Factory signature has to agree with
    // the exported function.
    auto create = reinterpret_cast<Factory>(Symbol("fctCreateVisRayTracingLogDialog"));
    if (!create) {
      ADD_FAILURE() << "fctCreateVisRayTracingLogDialog is not exported";
      return nullptr;
    }
    KORBaseUnknown* object = create();
    // Returns null without reporting a failure, unlike the missing export above, so the caller has
    // to check the result.
    if (!object) return nullptr;
    object->AddRef();
    // The cast goes down by way of KORCommand and has no run-time check, so it relies on the
    // factory making exactly this dialog class.
    auto* dialog = static_cast<VisRayTracingLogDialog*>(static_cast<KORCommand*>(object));
    _dialogs.push_back(dialog);
    return dialog;
  }
  // Built in window W of layout L (unless another layout is current), journal cleared.
  VisRayTracingLogDialog* BuiltDialog() {
    // One window is made per test, so several dialogs of the same test are built in it.
    if (!_hasWindow) {
      Window("W");
      _hasWindow = true;
    }
    VisRayTracingLogDialog* dialog = NewDialog();
    if (dialog) dialog->Build();
    // Tests that start from here see just the entries caused by their own steps, not those of
    // creation and building.
    koremu::JournalClear();
    return dialog;
  }
  VisRayTracingLogDialog* ShownDialog() {
    VisRayTracingLogDialog* dialog = BuiltDialog();
    if (dialog) dialog->SetVisibility(VisRayTracingLogDialog::kShown);
    koremu::JournalClear();
    return dialog;
  }
  void Destroy(VisRayTracingLogDialog* dialog) {
    // Taken off the list before the release, otherwise TearDown would release the dialog a second
    // time. The dialog must come from NewDialog and still be on the list.
    _dialogs.erase(std::find(_dialogs.begin(), _dialogs.end(), dialog));
    dialog->Release();
  }
  // Posts the records and lets one drain run.
  static void Feed(VisRayTracingLogDialog* dialog, const std::vector<LogInfo>& records) {
    for (const LogInfo& info : records) dialog->PostLogInfo(info);
    // All records are posted before the time moves on, so one drain meets them together.
    koremu::Advance(100);
  }

  // The occurrence, counted from 0, chooses among widgets that have the same name.
  static KORVidWidget* Widget(const VisRayTracingLogDialog* dialog, const std::string& name,
                              int occurrence = 0) {
    return koremu::FindWidget(dialog, name, occurrence);
  }
  static std::vector<std::string> Lines(const VisRayTracingLogDialog* dialog) {
    return koremu::EditorLines(Widget(dialog, widgets::kLogEditor));
  }
  // A missing label gives a text with its name in it, so the comparison in the test fails and says
  // which label was not found.
  static std::string Label(const VisRayTracingLogDialog* dialog, const std::string& name) {
    auto* label = dynamic_cast<KORVidGPLabel*>(Widget(dialog, name));
    return label ? label->GetText().ConvertToChar() : "<no label " + name + ">";
  }
  static std::vector<std::string> ValueLabels(const VisRayTracingLogDialog* dialog) {
    std::vector<std::string> texts;
    for (const char* name : kValueLabels) texts.push_back(Label(dialog, name));
    return texts;
  }
  // -1 stands for a missing bar, which keeps it apart from a bar at 0.
  static int Bar(const VisRayTracingLogDialog* dialog) {
    auto* bar = dynamic_cast<KORVidCtlProgressBar*>(Widget(dialog, widgets::kProgressBar));
    return bar ? bar->GetValue() : -1;
  }
  // False also when there is no such button, so a test for the unchecked state does not prove that
  // the button exists.
  static bool Checked(const VisRayTracingLogDialog* dialog, const std::string& name) {
    auto* button = dynamic_cast<KORVidCtlButton*>(Widget(dialog, name));
    return button && button->GetCheckState() == 1;
  }
  // -2 for a missing combo keeps it apart from an index of -1.
  static int SelectedLine(const VisRayTracingLogDialog* dialog) {
    auto* combo = dynamic_cast<KORVidCtlBaseCombo*>(Widget(dialog, widgets::kLogLevelCombo));
    return combo ? combo->GetSelectedIndex() : -2;
  }
  // Acts as the user would and reports a refused action with the widget's name, so a test does not
  // go on unnoticed with a click that did nothing.
  static void UserCheck(const VisRayTracingLogDialog* dialog, const std::string& name, bool on) {
    EXPECT_TRUE(koremu::UserSetCheck(Widget(dialog, name), on)) << name;
  }
  // The line is one of the FilterLine values below, for example kErrorLine for 3.
  static void UserFilter(const VisRayTracingLogDialog* dialog, int line) {
    EXPECT_TRUE(koremu::UserSelectLine(Widget(dialog, widgets::kLogLevelCombo), line)) << line;
  }
  // Filter lines by name.
  enum FilterLine { kProgressLine = 0, kInfoLine = 1, kWarningLine = 2, kErrorLine = 3, kDebugLine = 4 };

 private:
  // Holds one counted reference for each dialog not yet destroyed.
  std::vector<VisRayTracingLogDialog*> _dialogs;
  bool _hasWindow = false;
};

}  // namespace vrttc_test
