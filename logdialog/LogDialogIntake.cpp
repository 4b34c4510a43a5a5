// The log dialog's intake: records queued from any thread, drained on the interactive thread, kept, formatted and filtered.
#include "VisRayTracingLogDialog.h"

#include "KORApplication.h"
#include "KORTime.h"
#include "KORVidControls.h"
#include "KORVidFraWindow.h"
#include "LogDialogInternal.h"
#include "SwallowedErrors.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

using vrttc_logdialog::LevelName;
using Notification = KORVisRayTracingLogNotification;

namespace {

constexpr int kBarMaximum = 5000;
// The log editor keeps at least this many of its newest lines, and the kept entries' bound if
// that is larger.
constexpr int kMinEditorLines = 1000;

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

// "%02d" for a clock field, without the formatting machinery for the usual range.
void AppendTwoDigits(std::string& out, int value) {
  if (value >= 0 && value <= 99) {
    out += static_cast<char>('0' + value / 10);
    out += static_cast<char>('0' + value % 10);
    return;
  }
  char digits[16];
  std::snprintf(digits, sizeof digits, "%02d", value);
  out += digits;
}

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
  // Tested and armed under the mutex, so that two posting threads never both register it.
  StartDrainTimerLocked();
}

void VisRayTracingLogDialog::DrainPendingLog(KORCommand* command, void*) {
  auto* dialog = static_cast<VisRayTracingLogDialog*>(command);
  if (!dialog) return;

  // The mutex is held only to take the queue over and to re-arm, never while records are
  // handled, so the renderer's thread is not held up by widget work.
  std::deque<LogInfo> batch;
  {
    std::lock_guard<std::mutex> lock(dialog->_pendingMutex);
    batch.swap(dialog->_pending);
  }
  const bool found = !batch.empty();
  if (found) {
    // The filter cannot change while the batch is handled: take it once.
    const int filterLevel = dialog->GetFilterLevel();
    for (const LogInfo& info : batch) {
      // One record that cannot be handled (memory exhausted) must not stop the drain for good,
      // nor throw into the host's loop.
      vrttc::Guarded("VisRayTracingLogDialog::DrainPendingLog",
                     [&] { dialog->HandleLogInfo(info, filterLevel); });
    }
  }
  const bool shown = dialog->GetVisibility() == kShown;
  {
    std::lock_guard<std::mutex> lock(dialog->_pendingMutex);
    // The host ran this time-out once; arm the next one, unless the dialog is hidden and had
    // nothing to do: then it sleeps until the next posted record arms it again. A record
    // posted during this run counts as found, since its post saw the time-out still armed.
    dialog->_timeOutArmed = false;
    if (shown || found || !dialog->_pending.empty()) dialog->StartDrainTimerLocked();
  }
}

void VisRayTracingLogDialog::HandleLogInfo(const LogInfo& info, std::optional<int> filterLevel) {
  if (info.level <= Notification::LevelDetail && !_debugLog) return;

  // A hidden dialog writes no line; SetVisibility(kShown) redraws the kept entries.
  if (_toolWindow && _toolWindow->GetContentVisibleState() == 1) AppendLogLine(info, filterLevel);
  UpdateInfoLabels(info);

  _kept.push_back(info);
  // The bound is signed: widened with its sign and compared as a count, a negative bound
  // never removes anything and 0 keeps nothing.
  const auto bound = static_cast<std::uint64_t>(static_cast<std::int64_t>(_maxLogEntries));
  if (bound < _kept.size()) _kept.pop_front();
}

void VisRayTracingLogDialog::AppendLogLine(const LogInfo& info, std::optional<int> filterLevel) {
  // The bar moves first: a progress record drives it whether or not its line passes the filter.
  const bool progressLine = _progressBar && info.level == Notification::LevelProgress;
  bool stopped = false;
  if (progressLine) {
    if (std::isnan(info.progress) || info.progress < 0.f) {
      stopped = true;
      _progressBar->SetValue(0);
    } else {
      const int previous = _progressBar->GetValue();
      const int value = BarValue(info.progress);
      _progressBar->SetValue(value);
      // Progress that does not move the bar is not worth a line.
      if (value == previous) return;
    }
  }
  if (!_logEditor) return;
  if (info.level < (filterLevel ? *filterLevel : GetFilterLevel())) return;
  KORVidTextCursor* cursor = _logEditor->GetTextCursor();
  if (!cursor) return;

  // Composed in one buffer: a drain writes thousands of these lines in a row.
  const char* text = info.text.ConvertToChar();
  const char* detail1 = info.detail1.ConvertToChar();
  const char* detail2 = info.detail2.ConvertToChar();
  std::string line;
  line.reserve(64 + std::strlen(text) + std::strlen(detail1) + std::strlen(detail2));
  const KORTime time(info.timeStamp);
  line += '[';
  AppendTwoDigits(line, time.GetHour(0));
  line += ':';
  AppendTwoDigits(line, time.GetMinute(0));
  line += ':';
  AppendTwoDigits(line, time.GetSecond(0));
  line += "][";
  // The level name is printed in full, whatever its length.
  line += LevelName(info.level);
  line += ']';

  static const KORUnicodeString kInitialization("Initialization");
  if (progressLine) {
    if (stopped) {
      line += "Rendering stopped.";
    } else if (info.text == kInitialization) {
      char initialization[48];
      std::snprintf(initialization, sizeof initialization, "Initialization: %2d%%",
                    vrttc_logdialog::Percent(info.progress));
      line += initialization;
    } else {
      line += "Time/Sample: ";
      line += text;
      line += ", Elapsed: ";
      line += detail1;
      line += ", To Quality: ";
      line += detail2;
    }
  } else if ((_verboseCheck && _verboseCheck->GetCheckState() == 1) ||
             info.level == Notification::LevelConfig) {
    line += text;
    line += ' ';
    line += detail1;
    line += ' ';
    line += detail2;
  } else {
    line += text;
  }
  line += "\r\n";

  cursor->MovePosition(1, 0, 1);
  cursor->InsertText(KORUnicodeString(line.c_str()), 0);
  _editorLines += static_cast<std::size_t>(std::count(line.begin(), line.end(), '\n'));
  TrimLogEditor(cursor);
}

void VisRayTracingLogDialog::TrimLogEditor(KORVidTextCursor* cursor) {
  // Unlimited retention asked for: the editor keeps every line too.
  if (_maxLogEntries < 0) return;
  // Never fewer lines than a refill could bring back, nor than a short session shows.
  const auto cap = static_cast<std::size_t>(std::max(_maxLogEntries, kMinEditorLines));
  if (_editorLines <= cap) return;
  // Lines go in at the end (move operation 1), so the oldest are at the start: select them from
  // there, the anchor staying at the start, and replace them with nothing.
  const std::size_t excess = _editorLines - cap;
  cursor->MovePosition(0, 0, 1);
  cursor->MovePosition(2, 1, static_cast<int>(std::min<std::size_t>(excess, INT32_MAX)));
  cursor->InsertText(KORUnicodeString(), 0);
  _editorLines = cap;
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
  _editorLines = 0;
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
  _editorLines = 0;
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
  if (_timeOutArmed) return;  // the common case of a post: nothing more to do under the lock
  KORApplication* application = KORApplication::MainApplication();
  if (!application) return;
  application->AddTimeOut(_timeOutDelay, this, nullptr, &VisRayTracingLogDialog::DrainPendingLog);
  _timeOutArmed = true;
}

void VisRayTracingLogDialog::StopDrainTimerLocked() {
  KORApplication* application = KORApplication::MainApplication();
  if (!application || !_timeOutArmed) return;
  application->RemoveTimeOut(_timeOutDelay, this);
  _timeOutArmed = false;
}
