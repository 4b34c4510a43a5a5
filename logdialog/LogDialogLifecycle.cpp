// The log dialog's life cycle: its owner, shown and hidden, closed by the user, its window deleted.
#include "VisRayTracingLogDialog.h"

#include "IconNames.h"
#include "KORCommandHeader.h"
#include "KORFrmWindow.h"
#include "KORVidFraWindow.h"
#include "LogDialogOwner.h"

void VisRayTracingLogDialog::SetController(LogDialogOwner* owner) {
  _owner = owner;
  if (owner) {
    _lastOwner = owner;
    _lastOwnerAlive = KORBaseUnknown_WR(owner->GetOwnerObject());
    return;
  }
  // A dialog its owner lets go of receives no more records; its drain has nothing to do.
  TakeInPendingNow();
}

KORFrmWindow* VisRayTracingLogDialog::GetWindow() const { return _window; }

int VisRayTracingLogDialog::GetVisibility() const {
  return _toolWindow && _toolWindow->GetContentVisibleState() == 1 ? kShown : kHidden;
}

void VisRayTracingLogDialog::SetVisibility(int state) {
  if (!_toolWindow) return;
  if (state == kShown) {
    ApplyViewSettings();
    // Lines are written only while shown; the kept entries bring the editor up to date.
    RefillLog();
    _toolWindow->EnsureVisible();
    StartDrainTimer();
  } else {
    _toolWindow->SetVisibleFlag(0);
    StopDrainTimer();
  }
}

void VisRayTracingLogDialog::OnCloseRequested(const char*, void*, KORNotification*, void*,
                                              KORCallback) {
  if (!_window) return;
  // The host application's own live-log header, when it has one, shows its plain icon again.
  if (KORCommandHeader* header =
          KORCommandHeader::GetHeaderFromList(vrttc_icons::kLiveRenderLogHeader, 1)) {
    header->SetIconName(vrttc_icons::kLiveRenderLogIcon, 0);
  }
  if (_toolWindow) {
    _toolWindow->SetVisibleFlag(0);
    StopDrainTimer();
  }
  if (_owner) _owner->OnLogDialogClosed();
}

void VisRayTracingLogDialog::OnWindowDeleted(const char*, void* data, KORNotification*, void*,
                                             KORCallback) {
  // The owner decides whether the deleted window is this dialog's. A dialog its owner let go of
  // still tells that owner, while it exists, which would otherwise keep it under a dead window.
  LogDialogOwner* owner = _owner;
  if (!owner && _lastOwnerAlive.Get()) owner = _lastOwner;
  if (owner) owner->OnLogDialogWindowDeleted(static_cast<KORFrmWindow*>(data));
}
