// A log dialog as the host sees it: its construction record and the named widgets it built.
#include "DialogState.h"

#include "StateDump.h"

#include "koremu/Frame.h"
#include "koremu/Loop.h"
#include "koremu/Widgets.h"

#include "KORVidControls.h"
#include "KORVidFraWindow.h"

namespace korhost {

namespace {

// Turns the widgets of a live log dialog into a plain DialogState value. ReadDialog picks a record
// out of LogDialogs by index, then reaches each widget by name through DialogWidget and its window
// through DialogToolWindow. Both answer null for a destroyed dialog, and a null widget leaves its
// field empty instead of failing the read. The Text and BoxVisible helpers do the conversions that
// have to cope with null.
std::string Text(const KORUnicodeString& text) {
  const char* chars = text.ConvertToChar();
  return chars ? std::string(chars) : std::string();
}

std::optional<bool> BoxVisible(const KORVidWidget* box) {
  if (!box) return std::nullopt;
  return box->GetVisibleFlag() != 0;
}

}  // namespace

std::vector<koremu::CommandRecord> LogDialogs() {
  // A dialog the host made by name is no dialog of the module's.
  std::vector<koremu::CommandRecord> dialogs = koremu::CommandsCreated(kLogDialogCommandName);
  // Erasing keeps the order of the rest, so ids count module dialogs only: with a host-made record
  // first and two module ones after it, ids 0 and 1 are the second and third records.
  std::erase_if(dialogs, [](const koremu::CommandRecord& d) { return d.createdByHost; });
  return dialogs;
}

KORVidFraWindow* DialogToolWindow(const koremu::CommandRecord& dialog) {
  if (dialog.destroyed || !dialog.command) return nullptr;
  return koremu::ToolWindowOf(dialog.command);
}

KORVidWidget* DialogWidget(const koremu::CommandRecord& dialog, const std::string& name,
                           int occurrence) {
  if (dialog.destroyed || !dialog.command) return nullptr;
  return koremu::FindWidget(dialog.command, name, occurrence);
}

bool ReadDialog(int id, DialogState& state) {
  const std::vector<koremu::CommandRecord> dialogs = LogDialogs();
  // The negative test comes first because the cast would turn -1 into a huge index. On false,
  // `state` is left untouched.
  if (id < 0 || static_cast<std::size_t>(id) >= dialogs.size()) return false;
  const koremu::CommandRecord& d = dialogs[static_cast<std::size_t>(id)];
  // Starting from a fresh value keeps a reused `state` from carrying over fields of the dialog
  // read before.
  state = DialogState();
  state.id = id;
  state.destroyed = d.destroyed || !d.command;
  // A destroyed dialog still has its id, so the read succeeds; stopping here also keeps a null
  // command away from the calls below.
  if (state.destroyed) return true;
  state.drainArmed = koremu::PendingTimeOutCount(d.command) > 0;

  if (const KORVidFraWindow* tool = DialogToolWindow(d)) {
    state.hasToolWindow = true;
    if (const KORFrmWindow* window = koremu::CurrentWindowAtCreation(tool))
      state.window = koremu::WindowName(window);
    state.visible = tool->GetContentVisibleState() == 1;
    state.title = Text(tool->GetTitle());
  }

  for (const char* name : kDialogCheckBoxes) {
    std::optional<bool> checked;
    // The cast yields null both for a missing widget and for one of another type, so either leaves
    // `checked` empty. The entry is added regardless, which keeps the list in step with
    // kDialogCheckBoxes.
    if (const auto* box = dynamic_cast<const KORVidCtlButton*>(DialogWidget(d, name)))
      checked = box->GetCheckState() == 1;
    state.checks.emplace_back(name, checked);
  }

  state.renderInfoBox = BoxVisible(
      DialogWidget(d, vrttc_widgets::kRenderInfoBox, vrttc_widgets::kRenderInfoBoxOccurrence));
  state.progressInfoBox = BoxVisible(DialogWidget(d, vrttc_widgets::kProgressInfoBox));
  state.logBox =
      BoxVisible(DialogWidget(d, vrttc_widgets::kLogBox, vrttc_widgets::kLogBoxOccurrence));

  if (const KORVidWidget* combo = DialogWidget(d, kDialogFilterCombo)) {
    // The selection and lines are filled in only for a real combo; otherwise `hasFilter` stays
    // false and the index -1.
    if (const auto* base = dynamic_cast<const KORVidCtlBaseCombo*>(combo)) {
      state.hasFilter = true;
      state.filterSelected = base->GetSelectedIndex();
      state.filterLines = koremu::ComboLines(combo);
    }
  }

  for (const char* name : kDialogValueLabels) {
    std::optional<std::string> text;
    if (const auto* label = dynamic_cast<const KORVidGPLabel*>(DialogWidget(d, name)))
      text = Text(label->GetText());
    state.labels.emplace_back(name, text);
  }

  if (const auto* bar = dynamic_cast<const KORVidCtlProgressBar*>(DialogWidget(d, kDialogProgressBar)))
    state.progressBar = bar->GetValue();
  if (const auto* editor = dynamic_cast<const KORVidCtlTextEditor*>(DialogWidget(d, kDialogEditor)))
    state.editor = koremu::EditorLines(editor);
  return true;
}

}  // namespace korhost
