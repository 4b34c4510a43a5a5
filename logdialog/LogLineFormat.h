// How one renderer log record reads as a line of the log (a pure function of the record and the options), and the progress arithmetic.
#pragma once

#include "KORVisRayTracingLog.h"

#include <string>

namespace vrttc_logdialog {

// What a progress record did to the bar before its line is formatted.
enum class ProgressLine {
  None,     // not a progress record, or no bar to drive
  Stopped,  // a negative or not-a-number progress: rendering stopped, the bar back at 0
  Moved,    // the bar moved to the record's progress
};

struct LogLineOptions {
  ProgressLine progress = ProgressLine::None;
  // The verbose check box is on: texts and both details.
  bool verbose = false;
};

// "[hh:mm:ss][Level]" and the body the record and options call for, ending in "\r\n".
std::string FormatLogLine(const KORVisRayTracingLogNotification::LogInfo& info,
                          const LogLineOptions& options);

// The progress in percent, truncated toward zero; clamped to the int range, so defined for huge
// and infinite values. `progress` is not a NaN.
int Percent(float progress);

// The bar's value for a progress in [0, 1], clamped to the bar's range (0 to kBarMaximum).
// `progress` is not a NaN.
int BarValue(float progress);

}  // namespace vrttc_logdialog
