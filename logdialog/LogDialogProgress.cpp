// The log dialog's render-info and progress labels.
#include "VisRayTracingLogDialog.h"

#include "KORVidControls.h"
#include "LogDialogInternal.h"
#include "LogLineFormat.h"

#include <cstdio>
#include <iterator>

using Notification = KORVisRayTracingLogNotification;

void VisRayTracingLogDialog::UpdateInfoLabels(const LogInfo& info) {
  if (info.level == Notification::LevelConfig) {
    if (info.text != KORUnicodeString(vrttc_logdialog::kConfigText)) return;
    // The key and the value arrive as separate fields; the first label whose key matches
    // exactly takes the value verbatim.
    KORVidGPLabel* const labels[] = {_rendererInfoValueLbl, _resolutionValueLbl, _qualityValueLbl};
    static_assert(std::size(labels) == vrttc_logdialog::kConfigKeyCount);
    for (int key = 0; key < vrttc_logdialog::kConfigKeyCount; ++key) {
      if (labels[key] && info.detail1 == KORUnicodeString(vrttc_logdialog::kConfigKeys[key])) {
        labels[key]->SetText(info.detail2);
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
