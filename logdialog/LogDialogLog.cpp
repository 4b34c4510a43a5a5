// The log dialog's log view: records kept, filtered by level and written to the editor, which keeps its newest lines.
#include "VisRayTracingLogDialog.h"

#include "KORVidControls.h"
#include "KORVidFraWindow.h"
#include "LogDialogInternal.h"
#include "LogLineFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

using vrttc_logdialog::FormatLogLine;
using vrttc_logdialog::LogLineOptions;
using vrttc_logdialog::ProgressLine;
using Notification = KORVisRayTracingLogNotification;

using vrttc_logdialog::kMinEditorLines;

void VisRayTracingLogDialog::HandleLogInfo(const LogInfo& info, std::optional<int> filterLevel) {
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
  if (_toolWindow && _toolWindow->GetContentVisibleState() == 1) AppendLogLine(info, filterLevel);
  UpdateInfoLabels(info);

  _kept.push_back(info);
  // The bound is signed: widened with its sign and compared as a count, a negative bound
  // never removes anything and 0 keeps nothing.
  const auto bound = static_cast<std::uint64_t>(static_cast<std::int64_t>(_maxLogEntries));
  if (bound < _kept.size()) _kept.pop_front();
}

void VisRayTracingLogDialog::AppendLogLine(const LogInfo& info, std::optional<int> filterLevel) {
  // The bar moves first: a progress record drives it whether or not its line passes the filter,
  // and one that leaves the bar where it was is not worth a line.
  LogLineOptions options;
  if (_progressBar && info.level == Notification::LevelProgress) {
    const std::optional<ProgressLine> moved = MoveProgressBar(info);
    if (!moved) return;
    options.progress = *moved;
  }
  if (!_logEditor) return;
  if (info.level < (filterLevel ? *filterLevel : GetFilterLevel())) return;
  KORVidTextCursor* cursor = _logEditor->GetTextCursor();
  if (!cursor) return;
  options.verbose = options.progress == ProgressLine::None && _verboseCheck &&
                    _verboseCheck->GetCheckState() == 1;
  WriteLogLine(cursor, FormatLogLine(info, options));
}

std::optional<ProgressLine> VisRayTracingLogDialog::MoveProgressBar(const LogInfo& info) {
  if (std::isnan(info.progress) || info.progress < 0.f) {
    _progressBar->SetValue(0);
    return ProgressLine::Stopped;
  }
  const int previous = _progressBar->GetValue();
  const int value = vrttc_logdialog::BarValue(info.progress);
  _progressBar->SetValue(value);
  if (value == previous) return std::nullopt;
  return ProgressLine::Moved;
}

void VisRayTracingLogDialog::WriteLogLine(KORVidTextCursor* cursor, const std::string& line) {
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
