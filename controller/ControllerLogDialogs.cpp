// The controller's log dialogs: one per window, the current one, and the log header's look.
#include "RayTracingToggleCommandController.h"

#include "ControllerInternal.h"
#include "KORApplicationFrame.h"
#include "KORCommandHeader.h"
#include "SwallowedErrors.h"
#include "VisRayTracingLogDialog.h"

#include <new>

using namespace vrttc_controller;

VisRayTracingLogDialog* RayTracingToggleCommandController::CurrentLogDialog() const {
  std::lock_guard<std::mutex> lock(_currentLogDialogMutex);
  return _currentLogDialog;
}

void RayTracingToggleCommandController::SetCurrentLogDialog(VisRayTracingLogDialog* dialog) {
  std::lock_guard<std::mutex> lock(_currentLogDialogMutex);
  _currentLogDialog = dialog;
}

VisRayTracingLogDialog* RayTracingToggleCommandController::CreateLogDialogFor(KORFrmWindow* window) {
  CountedRef<VisRayTracingLogDialog> dialog;
  try {
    dialog = CountedRef<VisRayTracingLogDialog>::Retain(new VisRayTracingLogDialog());
  } catch (const std::bad_alloc&) {
    // Its queue's first storage could not be had: as if the dialog itself could not be.
    return nullptr;
  }
  if (!dialog) return nullptr;
  // Memory can run out in the build or for the table's entry: the dialog then goes again
  // instead of living on with a reference nobody holds, and there is no dialog, as when the
  // dialog itself could not be had.
  VisRayTracingLogDialog* const created = dialog.Get();
  try {
    created->SetController(&_dialogOwner);
    created->Build();
    // The table's entry is made first: the holder moves into it only once it exists.
    CountedRef<VisRayTracingLogDialog>& entry = _logDialogs[window];
    entry = std::move(dialog);
    return created;
  } catch (const std::bad_alloc&) {
    vrttc::Guarded("RayTracingToggleCommandController::CreateLogDialogFor",
                   [created] { created->SetController(nullptr); });
    return nullptr;
  }
}

bool RayTracingToggleCommandController::IsLogDialogShownFor(KORFrmWindow* window) {
  VisRayTracingLogDialog* current = CurrentLogDialog();
  return current && current->GetWindow() == window &&
         current->GetVisibility() != VisRayTracingLogDialog::kHidden;
}

void RayTracingToggleCommandController::ShowLogDialog(KORFrmWindow* window) {
  if (!KORApplicationFrame::GetFrame()) return;

  auto found = _logDialogs.find(window);
  VisRayTracingLogDialog* dialog =
      found != _logDialogs.end() ? found->second.Get() : CreateLogDialogFor(window);
  if (!dialog) return;

  // The new dialog looks like the one the user had; the previous one stays as it is.
  VisRayTracingLogDialog* current = CurrentLogDialog();
  if (current && current != dialog) dialog->CopySettingsFrom(current);
  SetCurrentLogDialog(dialog);
  // A dialog that an earlier change of window let go of reports to the controller again.
  dialog->SetController(&_dialogOwner);
  dialog->SetVisibility(VisRayTracingLogDialog::kShown);
  TurnLogHeader(kCheckedState, kUncheckedState);
}

void RayTracingToggleCommandController::HideLogDialog() {
  VisRayTracingLogDialog* current = CurrentLogDialog();
  if (!current) return;
  current->SetVisibility(VisRayTracingLogDialog::kHidden);
  TurnLogHeader(kUncheckedState, kCheckedState);
}

void RayTracingToggleCommandController::TurnLogHeader(int from, int to) {
  KORCommandHeader* header = GetHeader(NuvelarRenderingLog);
  if (header && header->GetCmdState() == from) header->SetCmdState(to);
  RefreshLogHeaderIcon();
}

void RayTracingToggleCommandController::OnLogDialogClosed() {
  VisRayTracingLogDialog* current = CurrentLogDialog();
  if (!current || current->GetVisibility() != VisRayTracingLogDialog::kHidden) return;
  if (KORCommandHeader* header = GetHeader(NuvelarRenderingLog)) header->SetCmdState(kUncheckedState);
  RefreshLogHeaderIcon();
}

void RayTracingToggleCommandController::OnLogDialogWindowDeleted(KORFrmWindow* window) {
  // The null key files the default dialog, which no window deletion concerns.
  if (!window) return;
  auto found = _logDialogs.find(window);
  if (found == _logDialogs.end()) return;
  VisRayTracingLogDialog* dialog = found->second.Get();

  if (dialog == CurrentLogDialog()) {
    auto fallback = _logDialogs.find(nullptr);
    if (_logDialogs.size() == 2 && fallback != _logDialogs.end()) {
      // Only the default dialog remains: it takes over the leaving dialog's look.
      VisRayTracingLogDialog* defaultDialog = fallback->second.Get();
      SetCurrentLogDialog(defaultDialog);
      defaultDialog->SetController(&_dialogOwner);
      defaultDialog->CopySettingsFrom(dialog);
      if (KORCommandHeader* header = GetHeader(NuvelarRenderingLog)) header->SetCmdState(kUncheckedState);
    } else {
      // Never leave the current dialog pointing at a released one.
      SetCurrentLogDialog(nullptr);
    }
  }

  // The entry's reference goes with it.
  _logDialogs.erase(found);
  RefreshLogHeaderIcon();
}

void RayTracingToggleCommandController::FollowLogDialogToWindow(KORFrmWindow* window) {
  if (!_setUp || !window) return;
  if (_logDialogs.size() == 1 && _logDialogs.begin()->first == nullptr) return;
  // With no current dialog (its window was deleted) the window's dialog becomes current, so
  // that the renderer's records reach a dialog again.
  VisRayTracingLogDialog* previous = CurrentLogDialog();
  if (previous && previous->GetWindow() == window) return;

  auto found = _logDialogs.find(window);
  VisRayTracingLogDialog* dialog =
      found != _logDialogs.end() ? found->second.Get() : CreateLogDialogFor(window);
  if (!dialog) return;

  // The new dialog becomes current before the previous one is let go, so that no record can
  // reach the previous one after it stopped draining.
  SetCurrentLogDialog(dialog);
  if (previous) previous->SetController(nullptr);
  dialog->SetController(&_dialogOwner);
}

void RayTracingToggleCommandController::RefreshLogHeaderIcon() {
  KORCommandHeader* header = GetHeader(NuvelarRenderingLog);
  if (!header) return;
  // The icon follows the dialog of the current window, not the current dialog.
  auto found = _logDialogs.find(CurrentWindow());
  const bool shown = found != _logDialogs.end() &&
                     found->second->GetVisibility() != VisRayTracingLogDialog::kHidden;
  header->SetIconName(shown ? "IP_RayTracingToggle_LOG" : "I_RayTracingToggle_LOG", 0);
}
