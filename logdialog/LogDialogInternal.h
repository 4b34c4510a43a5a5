// Helpers shared by the log dialog's source files: catalog texts, the filter lines, the bar's range.
#pragma once

#include "KORString.h"
#include "KORVisRayTracingLog.h"

namespace vrttc_logdialog {

inline constexpr const char* kCatalog = "VisRayTracingLogDialog";
// The progress bar's range is 0 to this.
inline constexpr int kBarMaximum = 5000;

// The catalog's text for `key`, or `defaultText` when the look-up yields an empty text.
KORUnicodeString CatalogText(const char* key, const char* defaultText);

// The level's display name; never null.
const char* LevelName(KORVisRayTracingLogNotification::LogLevel level);

// One line of the filter combo: its catalog key and the level it selects.
struct FilterLine {
  const char* key;
  KORVisRayTracingLogNotification::LogLevel level;
};

// In combo order; the last (Debug) line exists only with the debug-log flag.
inline constexpr FilterLine kFilterLines[] = {
    {"LogLevelSelector.Progress", KORVisRayTracingLogNotification::LevelProgress},
    {"LogLevelSelector.Info", KORVisRayTracingLogNotification::LevelInfo},
    {"LogLevelSelector.Warning", KORVisRayTracingLogNotification::LevelWarning},
    {"LogLevelSelector.Error", KORVisRayTracingLogNotification::LevelError},
    {"LogLevelSelector.Debug", KORVisRayTracingLogNotification::LevelDebug},
};
inline constexpr int kFilterLineCount = sizeof(kFilterLines) / sizeof(kFilterLines[0]);
// Without the debug-log flag the Debug line is left out.
inline constexpr int kFilterLineCountWithoutDebug = kFilterLineCount - 1;
// Info, selected after Build.
inline constexpr int kDefaultFilterLine = 1;

// The log editor keeps at least this many of its newest lines, and the kept entries' bound if
// that is larger.
inline constexpr int kMinEditorLines = 1000;

// A configuration record sets a label only with this text, and the label of its key (its first
// detail), in this order, to its value (its second detail).
inline constexpr const char* kConfigText = "Config:";
inline constexpr const char* kConfigKeys[] = {"renderer:", "resolution:", "quality:"};
inline constexpr int kConfigKeyCount = sizeof(kConfigKeys) / sizeof(kConfigKeys[0]);

// The text a combo line carries: the catalog text of its key, or the level's display name.
KORUnicodeString FilterLineText(const FilterLine& line);

}  // namespace vrttc_logdialog
