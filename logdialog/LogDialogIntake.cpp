// The log dialog's intake: records queued from any thread, drained on the interactive thread, kept, formatted and filtered.
#include "VisRayTracingLogDialog.h"

#include "KORApplication.h"
#include "KORTime.h"
#include "KORVidControls.h"
#include "KORVidFraWindow.h"
#include "LogDialogInternal.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

using vrttc_logdialog::LevelName;
using Notification = KORVisRayTracingLogNotification;

namespace {

constexpr int kBarMaximum = 5000;

// The progress times `scale`, truncated toward zero, clamped to [low, high] first so that huge
// and infinite values convert without undefined behaviour. `progress` is not a NaN.
int ScaledProgress(float progress, float scale, float low, float high, int lowValue, int highValue) {
  const float value = progress * scale;
  if (value >= high) return highValue;
  if (value <= low) return lowValue;
  return static_cast<int>(value);
}

// The bar cannot show more than its range.
int BarValue(float progress) {
  return ScaledProgress(progress, static_cast<float>(kBarMaximum), 0.f,
                        static_cast<float>(kBarMaximum), 0, kBarMaximum);
}

std::string Text(const KORUnicodeString& text) { return text.ConvertToChar(); }

}  // namespace

namespace vrttc_logdialog {

int Percent(float progress) {
  // 2^31 as a float; every float below it converts to an int.
  constexpr float kIntLimit = 2147483648.f;
  return ScaledProgress(progress, 100.f, -kIntLimit, kIntLimit, INT32_MIN, INT32_MAX);
}

}  // namespace vrttc_logdialog

void VisRayTracingLogDialog::PostLogInfo(const LogInfo& info) {
  std::lock_guard<std::mutex> lock(_pendingMutex);
  _pending.push_back(info);
#ifdef VRTTC_LOG_INTAKE_COUNTS
  ++_posted;
#endif
  // Tested and armed under the mutex, so that two posting threads never both register it.
  StartDrainTimerLocked();
}

void VisRayTracingLogDialog::DrainPendingLog(KORCommand* command, void*) {
  auto* dialog = static_cast<VisRayTracingLogDialog*>(command);
  if (!dialog) return;

  // The mutex is held only to take the queue over and to re-arm, never while records are
  // handled, so the renderer's thread is not held up by widget work.
  std::list<LogInfo> batch;
  {
    std::lock_guard<std::mutex> lock(dialog->_pendingMutex);
    batch.swap(dialog->_pending);
  }
  for (const LogInfo& info : batch) {
    // One record that cannot be handled (memory exhausted) must not stop the drain for good,
    // nor throw into the host's loop.
    try {
      dialog->HandleLogInfo(info);
    } catch (...) {
    }
  }
  {
    std::lock_guard<std::mutex> lock(dialog->_pendingMutex);
    // The host ran this time-out once; arm the next one.
    dialog->_timeOutArmed = false;
    dialog->StartDrainTimerLocked();
  }
}

void VisRayTracingLogDialog::HandleLogInfo(const LogInfo& info) {
  if (info.level <= Notification::LevelDetail && !_debugLog) {
#ifdef VRTTC_LOG_INTAKE_COUNTS
    ++_gateDropped;
#endif
    return;
  }
#ifdef VRTTC_LOG_INTAKE_COUNTS
  ++_handled;
#endif

  // A hidden dialog writes no line; SetVisibility(kShown) redraws the kept entries.
  if (_toolWindow && _toolWindow->GetContentVisibleState() == 1) AppendLogLine(info);
  UpdateInfoLabels(info);

  _kept.push_back(info);
  // The bound is signed: widened with its sign and compared as a count, a negative bound
  // never removes anything and 0 keeps nothing.
  const auto bound = static_cast<std::uint64_t>(static_cast<std::int64_t>(_maxLogEntries));
  if (bound < _kept.size()) _kept.pop_front();
}

void VisRayTracingLogDialog::AppendLogLine(const LogInfo& info, std::optional<int> filterLevel) {
  const KORTime time(info.timeStamp);
  char stamp[48];
  std::snprintf(stamp, sizeof stamp, "[%02d:%02d:%02d]", time.GetHour(0), time.GetMinute(0),
                time.GetSecond(0));
  // The level name is printed in full, whatever its length.
  std::string line = std::string(stamp) + "[" + LevelName(info.level) + "]";

  const std::string text = Text(info.text);
  std::string body = text;
  if (_progressBar && info.level == Notification::LevelProgress) {
    if (std::isnan(info.progress) || info.progress < 0.f) {
      body = "Rendering stopped.";
      _progressBar->SetValue(0);
    } else {
      const int previous = _progressBar->GetValue();
      const int value = BarValue(info.progress);
      _progressBar->SetValue(value);
      // Progress that does not move the bar is not worth a line.
      if (value == previous) return;
      if (info.text == KORUnicodeString("Initialization")) {
        char initialization[48];
        std::snprintf(initialization, sizeof initialization, "Initialization: %2d%%",
                      vrttc_logdialog::Percent(info.progress));
        body = initialization;
      } else {
        body = "Time/Sample: " + text + ", Elapsed: " + Text(info.detail1) +
               ", To Quality: " + Text(info.detail2);
      }
    }
  } else if ((_verboseCheck && _verboseCheck->GetCheckState() == 1) ||
             info.level == Notification::LevelConfig) {
    body = text + " " + Text(info.detail1) + " " + Text(info.detail2);
  }
  line += body;

  if (!_logEditor) return;
  if (info.level < (filterLevel ? *filterLevel : GetFilterLevel())) return;
  if (KORVidTextCursor* cursor = _logEditor->GetTextCursor()) {
    cursor->MovePosition(1, 0, 1);
    cursor->InsertText(KORUnicodeString((line + "\r\n").c_str()), 0);
  }
}

int VisRayTracingLogDialog::GetFilterLevel() const {
  if (!_logLevelCombo) return Notification::LevelInfo;
  KORUnicodeString text;
  KORString image;
  if (_logLevelCombo->GetLine(_logLevelCombo->GetSelectedIndex(), text, image) != 0) {
    return Notification::LevelInfo;
  }
  int level = Notification::LevelInfo;
  return LevelFromFilterLine(text, level) ? level : Notification::LevelInfo;
}

bool VisRayTracingLogDialog::LevelFromFilterLine(const KORUnicodeString& text, int& level) {
  // The Debug text is compared even when the combo has no Debug line.
  for (const vrttc_logdialog::FilterLine& line : vrttc_logdialog::kFilterLines) {
    if (vrttc_logdialog::FilterLineText(line) == text) {
      level = line.level;
      return true;
    }
  }
  return false;
}

void VisRayTracingLogDialog::RefillLog() {
  if (_logEditor) _logEditor->SetText(KORUnicodeString());
  const int filterLevel = GetFilterLevel();

  // Progress entries write a line only when they move the bar. Replaying them from the bar's
  // starting value writes the lines they wrote when they arrived; from the bar's last value the
  // first of them would be lost whenever it equals that value.
  if (_progressBar && Notification::LevelProgress >= filterLevel) {
    for (const LogInfo& info : _kept) {
      if (info.level == Notification::LevelProgress) {
        _progressBar->SetValue(0);
        break;
      }
    }
  }
  for (const LogInfo& info : _kept) {
    if (info.level >= filterLevel) AppendLogLine(info, filterLevel);
  }
}

void VisRayTracingLogDialog::ClearLogOnNewSession() {
  if (!_clearOnNewSessionCheck || _clearOnNewSessionCheck->GetCheckState() != 1) return;
  if (_logEditor) _logEditor->SetText(KORUnicodeString());
  // Records posted and not yet drained are left to the next run.
  _kept.clear();
}

void VisRayTracingLogDialog::StartDrainTimer() {
  std::lock_guard<std::mutex> lock(_pendingMutex);
  StartDrainTimerLocked();
}

void VisRayTracingLogDialog::StopDrainTimer() {
  std::lock_guard<std::mutex> lock(_pendingMutex);
  StopDrainTimerLocked();
}

void VisRayTracingLogDialog::StartDrainTimerLocked() {
  KORApplication* application = KORApplication::MainApplication();
  if (!application || _timeOutArmed) return;
  application->AddTimeOut(_timeOutDelay, this, nullptr, &VisRayTracingLogDialog::DrainPendingLog);
  _timeOutArmed = true;
}

void VisRayTracingLogDialog::StopDrainTimerLocked() {
  KORApplication* application = KORApplication::MainApplication();
  if (!application || !_timeOutArmed) return;
  application->RemoveTimeOut(_timeOutDelay, this);
  _timeOutArmed = false;
}

#ifdef VRTTC_LOG_INTAKE_COUNTS
VisRayTracingLogDialog::IntakeCounts VisRayTracingLogDialog::GetIntakeCounts() {
  IntakeCounts counts;
  {
    std::lock_guard<std::mutex> lock(_pendingMutex);
    counts.posted = _posted;
    counts.pending = static_cast<long long>(_pending.size());
  }
  counts.handled = _handled;
  counts.gateDropped = _gateDropped;
  return counts;
}

std::vector<std::string> VisRayTracingLogDialog::GetKeptTexts() {
  std::vector<std::string> texts;
  for (const LogInfo& info : _kept) texts.emplace_back(info.text.ConvertToChar());
  return texts;
}
#endif
