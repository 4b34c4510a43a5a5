// The log dialog's construction from the environment, its destruction, its creation function and shared helpers.
#include "VisRayTracingLogDialog.h"

#include "KORFrmWindow.h"
#include "KORGetEnv.h"
#include "KORMsgCatalog.h"
#include "LogDialogFactory.h"
#include "LogDialogInternal.h"

#include <climits>
#include <cstdlib>

namespace vrttc_logdialog {

KORUnicodeString CatalogText(const char* key, const char* defaultText) {
  KORUnicodeString text = KORMsgCatalog::BuildMessage(kCatalog, key, nullptr, 0, defaultText);
  if (text.IsEmpty()) return KORUnicodeString(defaultText);
  return text;
}

KORUnicodeString FilterLineText(const FilterLine& line) {
  return CatalogText(line.key, LevelName(line.level));
}

}  // namespace vrttc_logdialog

namespace {

// Reads a number the way atoi does (leading blanks, a sign, digits; anything else gives 0),
// but clamps a value beyond the int range instead of leaving it undefined.
int ParseEntryCount(const char* text) {
  const long value = std::strtol(text, nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace

VisRayTracingLogDialog::VisRayTracingLogDialog() : KORCommand(nullptr, "RayTracingLogDialog") {
  // Defined at all, whatever its value, admits the records below the Progress level.
  _debugLog = KORGetEnv("YBXNuvelarTranslatorDebugLog") != nullptr;
  if (const char* maxEntries = KORGetEnv("NuvelarLogDialogMaxEntries")) {
    _maxLogEntries = ParseEntryCount(maxEntries);
  }
  _pending.Configure(_maxLogEntries, _debugLog);
#ifdef VRTTC_LOG_QUEUE_KEEPS_ALL
  // The benchmarks' baseline build: the queue as it was before it let superseded records go.
  _pending.Rule().KeepEverything();
#endif
}

VisRayTracingLogDialog::~VisRayTracingLogDialog() {
  StopDrainTimer();
  // A layout destroyed before the dialog took its registrations with it.
  if (_layout && _windowDeletedCookie && _layoutAlive.Get()) {
    KOREventSubscriber::RemoveCallback(this, _layout, _windowDeletedCookie);
  }
  _windowDeletedCookie = 0;

  // The toolkit destroys the widgets with the command; the dialog only forgets them.
  _toolWindow = nullptr;
  _mainLayout = nullptr;
  _viewSettingsLayout = nullptr;
  _showRenderInfoCheck = nullptr;
  _showProgressInfoCheck = nullptr;
  _showLogInfoCheck = nullptr;
  _renderInfoBox = nullptr;
  _renderInfoLayout = nullptr;
  _rendererInfoLbl = nullptr;
  _rendererInfoValueLbl = nullptr;
  _resolutionLbl = nullptr;
  _resolutionValueLbl = nullptr;
  _qualityLbl = nullptr;
  _qualityValueLbl = nullptr;
  _progressInfoBox = nullptr;
  _progressInfoLayout = nullptr;
  _elapsedTimeLbl = nullptr;
  _elapsedTimeValueLbl = nullptr;
  _estimatedTimeLbl = nullptr;
  _estimatedTimeValueLbl = nullptr;
  _progressLbl = nullptr;
  _progressValueLbl = nullptr;
  _progressBar = nullptr;
  _logBox = nullptr;
  _logLayout = nullptr;
  _verboseCheck = nullptr;
  _clearOnNewSessionCheck = nullptr;
  _logLevelCombo = nullptr;
  _logEditor = nullptr;

  _window = nullptr;
  _layout = nullptr;
  _owner = nullptr;
  _lastOwner = nullptr;
  _kept.clear();
}

extern "C" KORBaseUnknown* fctCreateVisRayTracingLogDialog() { return new VisRayTracingLogDialog(); }
