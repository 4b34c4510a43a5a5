// The log dialog's widget tree: building it, the view check boxes and copying settings between dialogs.
#include "VisRayTracingLogDialog.h"

#include "CountedRef.h"
#include "IconNames.h"
#include "KORFrmWindow.h"
#include "KORVidControls.h"
#include "KORVidFraWindow.h"
#include "KORVidLayGrid.h"
#include "LogDialogInternal.h"
#include "WidgetNames.h"

#include <initializer_list>
#include <utility>

using vrttc_logdialog::CatalogText;
using vrttc_logdialog::kBarMaximum;
namespace widgets = vrttc_widgets;

namespace {

// Attachment flags (left, right, top, bottom) of a cell.
struct Attach {
  // Each field is 1 or 0, and their order matters: the constants below fill the struct by
  // position, so kWide{1, 1, 1, 0} attaches left, right and top and leaves bottom loose.
  int left, right, top, bottom;
};
// At natural size: check boxes and the progress box's name labels.
constexpr Attach kNatural{1, 0, 1, 0};
// As wide as the cell: labels, the bar, the combo and the fixed rows of the main grid.
constexpr Attach kWide{1, 1, 1, 0};
// Filling the cell: the log box and its editor, the only parts that take extra height.
constexpr Attach kFill{1, 1, 1, 1};

// Lower bounds, not fixed sizes: NewLabel hands them to SetMinimumDimension, so a longer catalog
// text or value can still widen its label.
constexpr float kNameLabelWidth = 80.f;
constexpr float kValueLabelWidth = 50.f;
constexpr float kLabelHeight = 18.f;
constexpr int kLabelTextHeight = 16;

// The row span is fixed at 1. Cell(0, 3, 3, kWide), for instance, covers columns 0 to 2 of row 3.
KORVidLayGridConstraints Cell(int column, int row, int columnSpan, const Attach& attach) {
  return KORVidLayGridConstraints(column, row, columnSpan, 1, attach.left, attach.right, attach.top,
                                  attach.bottom);
}

// Accepting null for either argument lets the builders pass on whatever a creation call returned;
// a widget that could not be made just leaves its cell empty.
void Place(KORVidLayGrid* grid, KORVidWidget* widget, const KORVidLayGridConstraints& cell) {
  if (grid && widget) grid->SetConstraints(widget, cell);
}

// May return null. The callers store the result unchecked, because Place and the two weight
// helpers test the grid themselves and SetContent is guarded at each call.
KORVidLayGrid* NewGrid(KORCommand* parent, const char* name) {
  auto* grid = new KORVidLayGrid(parent, name);
  if (!grid) return nullptr;
  grid->SetCellSpacing(1);
  grid->SetColor(KORVidColor(KORVidRGB(200, 200, 200), 216));
  return grid;
}

// Weights go to rows by their position in the list, starting at row 0: {0, 0, 1} leaves rows 0 and
// 1 at 0 and gives row 2 the weight 1. Adding a row to a grid means extending its list too.
void SetRowWeights(KORVidLayGrid* grid, std::initializer_list<float> weights) {
  if (!grid) return;
  int row = 0;
  for (float weight : weights) grid->SetRowWeight(row++, weight);
}

void SetColumnWeights(KORVidLayGrid* grid, std::initializer_list<float> weights) {
  if (!grid) return;
  int column = 0;
  for (float weight : weights) grid->SetColumnWeight(column++, weight);
}

// The label's height of 18 leaves a little room around the text height of 16, so the two constants
// should change together.
KORVidGPLabel* NewLabel(KORCommand* parent, const char* name, const KORUnicodeString& text,
                        float minimumWidth) {
  auto* label = new KORVidGPLabel(parent, name, 0);
  if (!label) return nullptr;
  label->SetText(text);
  label->SetHorizontalAlignment(0);
  label->SetVerticalAlignment(1);
  label->SetTextHeight(kLabelTextHeight);
  label->SetMinimumDimension(KORMathPoint2Df(minimumWidth, kLabelHeight));
  return label;
}

KORVidCtlCheckBox* NewCheckBox(KORCommand* parent, const char* name, const char* key,
                               const char* defaultText) {
  KORVidCtlCheckBox* box = KORVidCtlCheckBox::CreateCheckBox(parent, name);
  if (box) box->SetLabel(CatalogText(key, defaultText));
  return box;
}

// A box whose content is `grid`; hidden, it gives up its room.
KORVidCtlGroupBox* NewGroupBox(KORCommand* parent, const char* name, const char* key,
                               const char* defaultText) {
  KORVidCtlGroupBox* box = KORVidCtlGroupBox::CreateGroupBox(parent, name);
  if (!box) return nullptr;
  box->SetLabel(CatalogText(key, defaultText));
  box->SetLayoutWhenUnvisibleFlag(0);
  return box;
}

// The widget keeps its own reference to the handler, which reaches the dialog only while the
// dialog exists.
void Bind(KORVidWidget* widget, const char* eventName, KORBaseUnknown* target, KORSYPMethod method) {
  // A widget that failed to be created gets no handler, so callers can bind straight after
  // creating it without a test of their own.
  if (!widget) return;
  const auto handler = CountedRef<KORSYPEventHandler>::Retain(new KORSYPEventHandler(target, method));
  if (!handler) return;
  widget->AddHandler(eventName, handler.Get());
}

// A name label and its value label on one grid row.
struct InfoRow {
  // The last two fields point at the dialog's own label members, which BuildInfoRows fills in. The
  // name text goes through the catalog, while initialValue is shown as it stands, such as "-x-"
  // for the resolution.
  const char* name;
  const char* key;
  const char* defaultText;
  const char* valueName;
  const char* initialValue;
  KORVidGPLabel** nameLabel;
  KORVidGPLabel** valueLabel;
};

// A row is taken only by a name label that was created, so the rows close up over a missing
// one; a value label is made only beside its name label. Returns the next free row.
int BuildInfoRows(KORCommand* parent, KORVidLayGrid* grid, std::initializer_list<InfoRow> rows,
                  const Attach& nameAttach) {
  // If the second of three name labels cannot be made, the third moves up to row 1 and the result
  // is 2; with all three made it is 3.
  int row = 0;
  for (const InfoRow& info : rows) {
    *info.nameLabel = NewLabel(parent, info.name, CatalogText(info.key, info.defaultText),
                               kNameLabelWidth);
    // Skipping here also leaves the value label's member untouched, so code that uses a value
    // label has to test it separately.
    if (!*info.nameLabel) continue;
    Place(grid, *info.nameLabel, Cell(0, row, 1, nameAttach));
    *info.valueLabel = NewLabel(parent, info.valueName, info.initialValue, kValueLabelWidth);
    // The value spans columns 1 and 2, which together with the name in column 0 makes the three
    // columns that the progress bar also spans.
    Place(grid, *info.valueLabel, Cell(1, row, 2, kWide));
    ++row;
  }
  return row;
}

}  // namespace

// The order matters: the main grid must exist before the builders place their boxes in it, and the
// tool window comes last of them because it takes that grid as its content.
void VisRayTracingLogDialog::Build() {
  _mainLayout = NewGrid(this, widgets::kMainLayout);
  // Rows 0 to 2 hold the view check boxes, the rendering info and the progress box; row 3, the log
  // box, is the one that grows with the window.
  SetRowWeights(_mainLayout, {0.f, 0.f, 0.f, 1.f});
  BuildViewSettingsRow();
  BuildRenderInfoBox();
  BuildProgressBox();
  BuildLogBox();
  BuildToolWindow();

  // Both options count as on only at state 1. Without these calls AppendLogLine would not ask for
  // verbose lines and ClearLogOnNewSession would return without clearing.
  if (_verboseCheck) _verboseCheck->SetCheckState(1);
  if (_clearOnNewSessionCheck) _clearOnNewSessionCheck->SetCheckState(1);
  // Needs the group boxes and the tool window, so it follows all the builders. The three view
  // check boxes were ticked when they were made, so every box starts visible.
  ApplyViewSettings();

  // Without a current layout no window is recorded and no deletion callback is added.
  // CopySettingsFrom and OnCloseRequested do nothing while _window is null.
  if (KORFrmLayout* layout = KORFrmLayout::GetCurrentLayout()) {
    _layout = layout;
    // The raw pointer cannot tell whether the layout still exists; the weak reference beside it
    // can.
    _layoutAlive = KORBaseUnknown_WR(layout);
    _window = layout->GetCurrentWindow();
    // The subscription is on the layout rather than on one window, so the callback passes the
    // window it is given to the owner, which compares it with this dialog's.
    _windowDeletedCookie = KOREventSubscriber::AddCallback(
        this, layout, KORFrmWindow::WINDOW_DELETED,
        static_cast<KORSubscriberMethod>(&VisRayTracingLogDialog::OnWindowDeleted), nullptr);
  }

  // Built hidden: the controller shows the dialog when the user asks for it.
  if (_toolWindow) _toolWindow->SetVisibleFlag(0);
  // A hidden dialog runs no drain timer, the same pairing that SetVisibility keeps;
  // SetVisibility(kShown) starts it.
  StopDrainTimer();
  TellQueueOfProgressBar();
}

void VisRayTracingLogDialog::BuildViewSettingsRow() {
  _viewSettingsLayout = NewGrid(this, widgets::kViewSettingsLayout);
  SetColumnWeights(_viewSettingsLayout, {0.f, 0.f, 0.f});
  Place(_mainLayout, _viewSettingsLayout, Cell(0, 0, 1, kWide));

  // Each entry ties a dialog member to its widget name, catalog key and fallback text, so another
  // view check box needs an entry here, a column weight above and a pair in ApplyViewSettings.
  struct {
    KORVidCtlCheckBox** check;
    const char* name;
    const char* key;
    const char* defaultText;
  } const checks[] = {
      {&_showRenderInfoCheck, widgets::kShowRenderInfoCheck, "RaytracingLogRenderInfoCheck.Text",
       "Rendering info"},
      {&_showProgressInfoCheck, widgets::kShowProgressInfoCheck,
       "RaytracingLogProgressInfoCheck.Text", "Progress Info"},
      {&_showLogInfoCheck, widgets::kShowLogInfoCheck, "RaytracingLogLogInfoCheck.Text",
       "Rendering Log"},
  };
  int column = 0;
  for (const auto& check : checks) {
    KORVidCtlCheckBox* box = NewCheckBox(this, check.name, check.key, check.defaultText);
    *check.check = box;
    // Ticked before Bind, so that this first change does not call OnViewSettingChanged while the
    // group boxes and the tool window are still to be built.
    if (box) box->SetCheckState(1);
    // The column advances even when the box is null, so the other check boxes keep their places;
    // the info rows, by contrast, close up.
    Place(_viewSettingsLayout, box, Cell(column++, 0, 1, kNatural));
    Bind(box, KORVidCtlButton::CheckStateChanged, this,
         static_cast<KORSYPMethod>(&VisRayTracingLogDialog::OnViewSettingChanged));
  }
}

void VisRayTracingLogDialog::BuildRenderInfoBox() {
  _renderInfoBox = NewGroupBox(this, widgets::kRenderInfoBox,
                               "RaytracingLogRenderInfoCheck.Text", "Rendering Info");
  Place(_mainLayout, _renderInfoBox, Cell(0, 1, 1, kWide));
  _renderInfoLayout = NewGrid(this, widgets::kRenderInfoLayout);
  // Name labels sit in column 0 with weight 1, and value labels span columns 1 and 2 with weights
  // 1 and 2, so the values have 3 of the 4 parts.
  SetColumnWeights(_renderInfoLayout, {1.f, 1.f, 2.f});
  SetRowWeights(_renderInfoLayout, {0.f, 0.f, 0.f});
  if (_renderInfoBox && _renderInfoLayout) _renderInfoBox->SetContent(_renderInfoLayout);

  // The returned row is not needed, since nothing follows the labels in this grid.
  BuildInfoRows(this, _renderInfoLayout,
                {{widgets::kRendererInfoLabel, "RendererConfigurationLabel.Text",
                  "Renderer configuration: ", widgets::kRendererInfoValue, "--", &_rendererInfoLbl,
                  &_rendererInfoValueLbl},
                 {widgets::kResolutionLabel, "ResolutionLabel.Text", "Resolution: ",
                  widgets::kResolutionValue, "-x-", &_resolutionLbl, &_resolutionValueLbl},
                 {widgets::kQualityLabel, "RenderingQualityLabel.Text", "Target Quality: ",
                  widgets::kQualityValue, "--", &_qualityLbl, &_qualityValueLbl}},
                kWide);
}

void VisRayTracingLogDialog::BuildProgressBox() {
  _progressInfoBox = NewGroupBox(this, widgets::kProgressInfoBox,
                                 "RaytracingLogProgressInfoCheck.Text", "Progress Info");
  Place(_mainLayout, _progressInfoBox, Cell(0, 2, 1, kWide));
  _progressInfoLayout = NewGrid(this, widgets::kProgressInfoLayout);
  // Three label rows and the bar's row, none of which takes extra height.
  SetRowWeights(_progressInfoLayout, {0.f, 0.f, 0.f, 0.f});
  if (_progressInfoBox && _progressInfoLayout) _progressInfoBox->SetContent(_progressInfoLayout);

  // The bar goes directly below the labels: row 3 when all three name labels exist, row 2 when one
  // is missing.
  const int barRow = BuildInfoRows(
      this, _progressInfoLayout,
      {{widgets::kElapsedTimeLabel, "ElapsedTimeLabel.Text", "Elapsed: ",
        widgets::kElapsedTimeValue, "(--)", &_elapsedTimeLbl, &_elapsedTimeValueLbl},
       {widgets::kEstimatedTimeLabel, "EstimatedTimeLabel.Text", "Estimated: ",
        widgets::kEstimatedTimeValue, "(--)", &_estimatedTimeLbl, &_estimatedTimeValueLbl},
       {widgets::kProgressLabel, "ProgressLabel.Text", "Progress: ", widgets::kProgressValue,
        "(--)", &_progressLbl, &_progressValueLbl}},
      kNatural);

  _progressBar = KORVidCtlProgressBar::CreateProgressBar(this, widgets::kProgressBar);
  if (_progressBar) {
    // 0 is also the value MoveProgressBar sets for a negative or NaN progress, and the one
    // RefillLog starts from before it replays progress entries.
    _progressBar->SetMinimumValue(0);
    _progressBar->SetMaximumValue(kBarMaximum);
    _progressBar->SetTitle(CatalogText("ProgressBar.Title", "Progress"));
  }
  Place(_progressInfoLayout, _progressBar, Cell(0, barRow, 3, kWide));
}

void VisRayTracingLogDialog::BuildLogBox() {
  // The log box shares its widget name with the render-info box.
  _logBox = NewGroupBox(this, widgets::kLogBox, "RaytracingLogLogInfoCheck.Text",
                        "Rendering Log");
  Place(_mainLayout, _logBox, Cell(0, 3, 1, kFill));
  _logLayout = NewGrid(this, widgets::kLogLayout);
  SetColumnWeights(_logLayout, {0.f, 0.f, 0.f});
  // The check boxes use row 0 and the combo row 1; row 2, the editor's place below the combo,
  // takes the extra height.
  SetRowWeights(_logLayout, {0.f, 0.f, 1.f});
  if (_logBox && _logLayout) _logBox->SetContent(_logLayout);

  _verboseCheck = NewCheckBox(this, widgets::kVerboseCheck, "VerboseCheck.Text", "Verbose");
  Place(_logLayout, _verboseCheck, Cell(0, 0, 1, kNatural));
  // Verbose changes how a line is formatted, so a click has to rewrite the lines already in the
  // editor, which the shared handler does through RefillLog.
  Bind(_verboseCheck, KORVidCtlButton::Click, this,
       static_cast<KORSYPMethod>(&VisRayTracingLogDialog::OnLogOptionChanged));

  // Read when a new session starts; no handler of its own.
  _clearOnNewSessionCheck = NewCheckBox(this, widgets::kClearOnNewSessionCheck,
                                        "CleanOnNewSessionCheck.Text", "Clean log on new session");
  Place(_logLayout, _clearOnNewSessionCheck, Cell(1, 0, 1, kNatural));

  _logLevelCombo = KORVidCtlSimpleCombo::CreateSimpleCombo(this, widgets::kLogLevelCombo, 0);
  if (_logLevelCombo) {
    _logLevelCombo->SetTitle(CatalogText("LogLevelSelector.Title", "Filter"));
    // The flag is read once, while the combo is filled, so _debugLog must have its final value
    // before Build runs.
    const int lines = _debugLog ? vrttc_logdialog::kFilterLineCount
                                : vrttc_logdialog::kFilterLineCountWithoutDebug;
    for (int i = 0; i < lines; ++i) {
      // GetFilterLevel finds the level by comparing the selected line's text with FilterLineText,
      // so a line must carry exactly that text. If two catalog texts were equal, both lines would
      // select the level of the earlier one in kFilterLines.
      _logLevelCombo->SetLine(vrttc_logdialog::FilterLineText(vrttc_logdialog::kFilterLines[i]),
                              nullptr, -1, 0, KORUnicodeString());
    }
    // Selected before the handler is bound, so this first selection does not trigger a refill.
    _logLevelCombo->SetSelectedIndex(vrttc_logdialog::kDefaultFilterLine);
  }
  Place(_logLayout, _logLevelCombo, Cell(0, 1, 3, kWide));
  Bind(_logLevelCombo, KORVidCtlBaseCombo::ComboSelect, this,
       static_cast<KORSYPMethod>(&VisRayTracingLogDialog::OnLogOptionChanged));

  _logEditor = KORVidCtlTextEditor::CreateEditor(this, widgets::kLogEditor);
  if (_logEditor) {
    _logEditor->SetMinimumDimension(KORMathPoint2Df(400.f, 100.f));
    _logEditor->SetDimension(KORMathPoint2Df(400.f, 200.f));
    _logEditor->SetWordWrapMode(0);
    // The look of a read-only editor, while the dialog still inserts through its cursor.
    _logEditor->SetReadOnlyFlag(1);
    // The colour must be read between the two flag calls, while the editor still has its read-only
    // look.
    const KORVidColor background = _logEditor->GetBackgroundColor();
    _logEditor->SetReadOnlyFlag(0);
    _logEditor->SetBackgroundColor(background);
  }
  Place(_logLayout, _logEditor, Cell(0, _logLevelCombo ? 2 : 1, 3, kFill));
}

void VisRayTracingLogDialog::BuildToolWindow() {
  _toolWindow = new KORVidFraPanel(this, widgets::kToolWindow, 1, 0);
  if (!_toolWindow) return;
  _toolWindow->SetTitle(CatalogText("Dialog.Title", "RayTracing Info"));
  _toolWindow->SetIconName(vrttc_icons::kLogDialogWindow);
  if (_mainLayout) _toolWindow->SetApplicativeWidget(_mainLayout);
  // Closing only notifies; OnCloseRequested hides the window and tells the controller.
  _toolWindow->SetAutoCloseFlag(0);
  _toolWindow->SetCompactFlag(0);
  _toolWindow->SetResizableFlag(1);
  _toolWindow->SetMinimizeButtonFlag(1);
  // Visible just for the rest of the build: ApplyViewSettings runs on the shown window, and Build
  // then hides it.
  _toolWindow->SetVisibleFlag(1);
  _toolWindow->SetActiveFlag(1);
  AddAnalyseNotificationCB(_toolWindow, _toolWindow->GetCloseNotification(),
                           static_cast<KORSubscriberMethod>(&VisRayTracingLogDialog::OnCloseRequested),
                           nullptr);
}

// Reads the check boxes afresh on each call, so it can be repeated at will; Build, SetVisibility,
// CopySettingsFrom and the check boxes' handler all rely on it.
void VisRayTracingLogDialog::ApplyViewSettings() {
  const std::initializer_list<std::pair<KORVidCtlGroupBox*, KORVidCtlCheckBox*>> boxes = {
      {_renderInfoBox, _showRenderInfoCheck},
      {_logBox, _showLogInfoCheck},
      {_progressInfoBox, _showProgressInfoCheck}};
  for (const auto& [box, check] : boxes) {
    // Any state other than 1 hides the box. If the check box is missing, its group box keeps the
    // visibility it has.
    if (box && check) box->SetVisibleFlag(check->GetCheckState() == 1 ? 1 : 0);
  }
  // Switching vertical compactness on and off makes the window re-fit its height.
  if (_toolWindow) {
    _toolWindow->SetVerticallyCompactFlag(1);
    _toolWindow->SetVerticallyCompactFlag(0);
  }
}

// Does nothing unless Build found a window. Settings are copied widget by widget, so one missing
// on either side is skipped and the rest still carry over.
void VisRayTracingLogDialog::CopySettingsFrom(VisRayTracingLogDialog* other) {
  if (!_window || !other) return;
  const std::initializer_list<std::pair<KORVidCtlCheckBox*, KORVidCtlCheckBox*>> checks = {
      {_showRenderInfoCheck, other->_showRenderInfoCheck},
      {_showProgressInfoCheck, other->_showProgressInfoCheck},
      {_showLogInfoCheck, other->_showLogInfoCheck},
      {_verboseCheck, other->_verboseCheck},
      {_clearOnNewSessionCheck, other->_clearOnNewSessionCheck}};
  for (const auto& [mine, theirs] : checks) {
    if (mine && theirs) mine->SetCheckState(theirs->GetCheckState());
  }
  if (_logLevelCombo && other->_logLevelCombo) {
    // Copying the index is enough because both combos are filled from kFilterLines in the same
    // order: index 2 is Warning in each.
    _logLevelCombo->SetSelectedIndex(other->_logLevelCombo->GetSelectedIndex());
  }
  // The editor is redrawn by the SetVisibility(kShown) that follows.
  ApplyViewSettings();
}

// One handler serves all three check boxes: it ignores which one changed, as ApplyViewSettings
// looks at every one.
void VisRayTracingLogDialog::OnViewSettingChanged(KORVidWidget*, KORBaseUnknown*) {
  ApplyViewSettings();
}

// Shared by the verbose check box and the filter combo. _kept holds entries whatever the filter
// was when they arrived, so going from Error back to Info brings the info lines back, as far as
// their entries are still within the _maxLogEntries bound.
void VisRayTracingLogDialog::OnLogOptionChanged(KORVidWidget*, KORBaseUnknown*) { RefillLog(); }
