// The log dialog's render-info and progress labels, and its show, hide, close and window-deleted life cycle.
#include "VisRayTracingLogDialog.h"

#include "IconNames.h"
#include "KORCommandHeader.h"
#include "KORFrmWindow.h"
#include "KORVidControls.h"
#include "KORVidFraWindow.h"
#include "LogDialogInternal.h"
#include "LogDialogOwner.h"

#include <cstdio>

using Notification = KORVisRayTracingLogNotification;

void VisRayTracingLogDialog::UpdateInfoLabels(const LogInfo& info) {
  if (info.level == Notification::LevelConfig) {
    if (info.text != KORUnicodeString("Config:")) return;
    // The key and the value arrive as separate fields; the first label whose key matches
    // exactly takes the value verbatim.
    const struct {
      const char* key;
      KORVidGPLabel* label;
    } keys[] = {{"renderer:", _rendererInfoValueLbl},
                {"resolution:", _resolutionValueLbl},
                {"quality:", _qualityValueLbl}};
    for (const auto& key : keys) {
      if (key.label && info.detail1 == KORUnicodeString(key.key)) {
        key.label->SetText(info.detail2);
        return;
      }
    }
    return;
  }
  if (info.level == Notification::LevelProgress) {
    if (_elapsedTimeValueLbl) _elapsedTimeValueLbl->SetText(info.detail1);
    if (_estimatedTimeValueLbl) _estimatedTimeValueLbl->SetText(info.detail2);
    if (_progressValueLbl) {
      // Zero, negative (rendering stopped) and not-a-number all show 0%.
      if (info.progress > 0.f) {
        char percent[24];
        std::snprintf(percent, sizeof percent, "%d%%", vrttc_logdialog::Percent(info.progress));
        _progressValueLbl->SetText(percent);
      } else {
        _progressValueLbl->SetText("0%");
      }
    }
  }
}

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
