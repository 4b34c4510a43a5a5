// The controller's log dialogs: one per window, the current one, and the log header's look.
#include "RayTracingToggleCommandController.h"

#include "ControllerInternal.h"
#include "KORApplicationFrame.h"
#include "KORCommandHeader.h"
#include "VisRayTracingLogDialog.h"

#include <new>

using namespace vrttc_controller;

namespace {

constexpr int kShown = 2;
constexpr int kHidden = 4;

}  // namespace

VisRayTracingLogDialog* RayTracingToggleCommandController::CurrentLogDialog() const {
  std::lock_guard<std::mutex> lock(_currentLogDialogMutex);
  return _currentLogDialog;
}

void RayTracingToggleCommandController::SetCurrentLogDialog(VisRayTracingLogDialog* dialog) {
  std::lock_guard<std::mutex> lock(_currentLogDialogMutex);
  _currentLogDialog = dialog;
}

VisRayTracingLogDialog* RayTracingToggleCommandController::CreateLogDialogFor(KORFrmWindow* window) {
  auto* dialog = new VisRayTracingLogDialog();
  if (!dialog) return nullptr;
  dialog->AddRef();
  // Memory can run out in the build or for the table's entry: the dialog then goes again
  // instead of living on with a reference nobody holds, and there is no dialog, as when the
  // dialog itself could not be had.
  try {
    dialog->SetController(this);
    dialog->Build();
    _logDialogs[window] = dialog;
  } catch (const std::bad_alloc&) {
    dialog->SetController(nullptr);
    dialog->Release();
    return nullptr;
  }
  return dialog;
}

bool RayTracingToggleCommandController::IsLogDialogShownFor(KORFrmWindow* window) {
  VisRayTracingLogDialog* current = CurrentLogDialog();
  return current && current->GetWindow() == window && current->GetVisibility() != kHidden;
}

void RayTracingToggleCommandController::ShowLogDialog(KORFrmWindow* window) {
  if (!KORApplicationFrame::GetFrame()) return;

  auto found = _logDialogs.find(window);
  VisRayTracingLogDialog* dialog = found != _logDialogs.end() ? found->second : CreateLogDialogFor(window);
  if (!dialog) return;

  // The new dialog looks like the one the user had; the previous one stays as it is.
  VisRayTracingLogDialog* current = CurrentLogDialog();
  if (current && current != dialog) dialog->CopySettingsFrom(current);
  SetCurrentLogDialog(dialog);
  // A dialog that an earlier change of window let go of reports to the controller again.
  dialog->SetController(this);
  dialog->SetVisibility(kShown);

  KORCommandHeader* header = GetHeader(NuvelarRenderingLog);
  if (header && header->GetCmdState() == kCheckedState) header->SetCmdState(kUncheckedState);
  RefreshLogHeaderIcon();
}

void RayTracingToggleCommandController::HideLogDialog() {
  VisRayTracingLogDialog* current = CurrentLogDialog();
  if (!current) return;
  current->SetVisibility(kHidden);
  KORCommandHeader* header = GetHeader(NuvelarRenderingLog);
  if (header && header->GetCmdState() == kUncheckedState) header->SetCmdState(kCheckedState);
  RefreshLogHeaderIcon();
}

void RayTracingToggleCommandController::OnLogDialogClosed() {
  VisRayTracingLogDialog* current = CurrentLogDialog();
  if (!current || current->GetVisibility() != kHidden) return;
  if (KORCommandHeader* header = GetHeader(NuvelarRenderingLog)) header->SetCmdState(kUncheckedState);
  RefreshLogHeaderIcon();
}

void RayTracingToggleCommandController::OnLogDialogWindowDeleted(KORFrmWindow* window) {
  // The null key files the default dialog, which no window deletion concerns.
  if (!window) return;
  auto found = _logDialogs.find(window);
  if (found == _logDialogs.end()) return;
  VisRayTracingLogDialog* dialog = found->second;

  if (dialog == CurrentLogDialog()) {
    auto fallback = _logDialogs.find(nullptr);
    if (_logDialogs.size() == 2 && fallback != _logDialogs.end()) {
      // Only the default dialog remains: it takes over the leaving dialog's look.
      SetCurrentLogDialog(fallback->second);
      fallback->second->SetController(this);
      fallback->second->CopySettingsFrom(dialog);
      if (KORCommandHeader* header = GetHeader(NuvelarRenderingLog)) header->SetCmdState(kUncheckedState);
    } else {
      // Never leave the current dialog pointing at a released one.
      SetCurrentLogDialog(nullptr);
    }
  }

  _logDialogs.erase(found);
  dialog->Release();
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
  VisRayTracingLogDialog* dialog = found != _logDialogs.end() ? found->second : CreateLogDialogFor(window);
  if (!dialog) return;

  // The new dialog becomes current before the previous one is let go, so that no record can
  // reach the previous one after it stopped draining.
  SetCurrentLogDialog(dialog);
  if (previous) previous->SetController(nullptr);
  dialog->SetController(this);
}

void RayTracingToggleCommandController::RefreshLogHeaderIcon() {
  KORCommandHeader* header = GetHeader(NuvelarRenderingLog);
  if (!header) return;
  // The icon follows the dialog of the current window, not the current dialog.
  auto found = _logDialogs.find(CurrentWindow());
  const bool shown = found != _logDialogs.end() && found->second->GetVisibility() != kHidden;
  header->SetIconName(shown ? "IP_RayTracingToggle_LOG" : "I_RayTracingToggle_LOG", 0);
}
