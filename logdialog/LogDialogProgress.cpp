// The log dialog's render-info and progress labels.
#include "VisRayTracingLogDialog.h"

#include "KORVidControls.h"
#include "LogLineFormat.h"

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
