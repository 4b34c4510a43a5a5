// The ray-tracing log dialog: a tool window per host window with the render info, the progress and the filtered log.
#pragma once

#include "KORCommand.h"
#include "KORString.h"
#include "KORVisRayTracingLog.h"
#include "LogLineFormat.h"
#include "PendingLogQueue.h"

#include <cstddef>
#include <list>
#include <mutex>
#ifdef VRTTC_LOG_INTAKE_COUNTS
#include <string>
#include <vector>
#endif
#include <optional>

class KORFrmLayout;
class KORFrmWindow;
class KORVidCtlCheckBox;
class KORVidCtlGroupBox;
class KORVidCtlProgressBar;
class KORVidCtlSimpleCombo;
class KORVidCtlTextEditor;
class KORVidFraPanel;
class KORVidGPLabel;
class KORVidTextCursor;
class KORVidLayGrid;
class KORVidWidget;
class LogDialogOwner;

class VisRayTracingLogDialog : public KORCommand {
 public:
  typedef KORVisRayTracingLogNotification::LogInfo LogInfo;
  typedef KORVisRayTracingLogNotification::LogLevel LogLevel;

  // Visibility values exchanged with the controller.
  static constexpr int kShown = 2;
  static constexpr int kHidden = 4;

  VisRayTracingLogDialog();
  ~VisRayTracingLogDialog() override;

  // The operations are virtual so that code outside the library (the host application, the
  // tests), which cannot link against the module's hidden symbols, reaches them through the
  // object itself.

  // The dialog's owner (the controller); null lets the dialog go: it stops reaching its owner
  // and its drain is removed.
  virtual void SetController(LogDialogOwner* owner);
  // Builds the tool window and its widgets once, hidden.
  virtual void Build();
  // The host window current when Build ran (null before, or without a current layout).
  virtual KORFrmWindow* GetWindow() const;
  // kShown when the tool window's content is on screen, kHidden otherwise.
  virtual int GetVisibility() const;
  // kShown shows the dialog, any other value hides it.
  virtual void SetVisibility(int state);
  // Takes over the user's view and log choices of another dialog.
  virtual void CopySettingsFrom(VisRayTracingLogDialog* other);
  // Empties the log when the user asked for a clean log on each new session.
  virtual void ClearLogOnNewSession();
  // Queues a copy of the record; the only operation safe from any thread.
  virtual void PostLogInfo(const LogInfo& info);
  // The same for a record measured beforehand (before any lock is taken).
  void PostMeasured(const vrttc_logdialog::PendingLogQueue::Measured& record);
#ifdef VRTTC_LOG_INTAKE_COUNTS
  // Test builds only: what became of the records posted here, and the kept entries' texts
  // (oldest first). Read on the interactive thread.
  struct IntakeCounts {
    long long posted = 0, handled = 0, gateDropped = 0, pending = 0;
    long long superseded = 0;  // dropped from the queue as no longer able to change the dialog
    long long kept = 0;        // entries kept for a refill
  };
  virtual IntakeCounts GetIntakeCounts();
  virtual std::vector<std::string> GetKeptTexts();
  // Before anything is posted: this dialog's queue keeps every record and leaves the debug gate
  // to the drain, as an unbounded queue does; the reference that tests hold the others to.
  virtual void KeepEveryPostedRecord();
  // Before anything is posted: the windows of what the queue keeps made shorter, a broken rule
  // that tests must notice.
  virtual void ShortenKeptWindows(int keptBy, int linesBy);
#endif

  // Host callbacks.
  static void DrainPendingLog(KORCommand* command, void* clientData);
  virtual void OnWindowDeleted(const char* name, void* data, KORNotification* notification,
                               void* clientData, KORCallback id);
  virtual void OnCloseRequested(const char* name, void* data, KORNotification* notification,
                                void* clientData, KORCallback id);

 private:
  // Widget events; sender and arguments are not needed.
  void OnViewSettingChanged(KORVidWidget* sender, KORBaseUnknown* eventArgs);
  void OnLogOptionChanged(KORVidWidget* sender, KORBaseUnknown* eventArgs);

  // Layout (LogDialogLayout.cpp).
  void BuildViewSettingsRow();
  void BuildRenderInfoBox();
  void BuildProgressBox();
  void BuildLogBox();
  void BuildToolWindow();
  void ApplyViewSettings();

  // Intake queue (LogDialogIntake.cpp).
  // Stops the drain and takes in what was posted, at once.
  void TakeInPendingNow();
  void StartDrainTimer();
  void StopDrainTimer();
  // Tells the queue, once built, whether progress records have a bar to move.
  void TellQueueOfProgressBar();
  // Before a queued progress record: the bar back at the value the record posted before it left,
  // which a record the queue dropped may have set. Only where the bar moves, on screen.
  void RestoreBarBefore(int value);
  // Both expect the pending mutex to be held.
  void StartDrainTimerLocked();
  void StopDrainTimerLocked();

  // Log view (LogDialogLog.cpp).
  // A drain passes the filter level it took once for its whole batch.
  void HandleLogInfo(const LogInfo& info, std::optional<int> filterLevel = std::nullopt);
  // A refill passes the filter level it took once for all its entries.
  void AppendLogLine(const LogInfo& info, std::optional<int> filterLevel = std::nullopt);
  // Drives the bar with a progress record: how its line reads, or nothing when the bar stood
  // still.
  std::optional<vrttc_logdialog::ProgressLine> MoveProgressBar(const LogInfo& info);
  void WriteLogLine(KORVidTextCursor* cursor, const std::string& line);
  // Drops the oldest lines of the log editor beyond its cap.
  void TrimLogEditor(KORVidTextCursor* cursor);
  int GetFilterLevel() const;
  static bool LevelFromFilterLine(const KORUnicodeString& text, int& level);
  void RefillLog();

  // Render-info and progress labels (LogDialogProgress.cpp).
  void UpdateInfoLabels(const LogInfo& info);

  // Widgets: borrowed from the toolkit, which owns them under this command; null until Build
  // and whenever the toolkit could not create them.
  KORVidFraPanel* _toolWindow = nullptr;
  KORVidLayGrid* _mainLayout = nullptr;
  KORVidLayGrid* _viewSettingsLayout = nullptr;
  KORVidCtlCheckBox* _showRenderInfoCheck = nullptr;
  KORVidCtlCheckBox* _showProgressInfoCheck = nullptr;
  KORVidCtlCheckBox* _showLogInfoCheck = nullptr;
  KORVidCtlGroupBox* _renderInfoBox = nullptr;
  KORVidLayGrid* _renderInfoLayout = nullptr;
  KORVidGPLabel* _rendererInfoLbl = nullptr;
  KORVidGPLabel* _rendererInfoValueLbl = nullptr;
  KORVidGPLabel* _resolutionLbl = nullptr;
  KORVidGPLabel* _resolutionValueLbl = nullptr;
  KORVidGPLabel* _qualityLbl = nullptr;
  KORVidGPLabel* _qualityValueLbl = nullptr;
  KORVidCtlGroupBox* _progressInfoBox = nullptr;
  KORVidLayGrid* _progressInfoLayout = nullptr;
  KORVidGPLabel* _elapsedTimeLbl = nullptr;
  KORVidGPLabel* _elapsedTimeValueLbl = nullptr;
  KORVidGPLabel* _estimatedTimeLbl = nullptr;
  KORVidGPLabel* _estimatedTimeValueLbl = nullptr;
  KORVidGPLabel* _progressLbl = nullptr;
  KORVidGPLabel* _progressValueLbl = nullptr;
  KORVidCtlProgressBar* _progressBar = nullptr;
  KORVidCtlGroupBox* _logBox = nullptr;
  KORVidLayGrid* _logLayout = nullptr;
  KORVidCtlCheckBox* _verboseCheck = nullptr;
  KORVidCtlCheckBox* _clearOnNewSessionCheck = nullptr;
  KORVidCtlSimpleCombo* _logLevelCombo = nullptr;
  KORVidCtlTextEditor* _logEditor = nullptr;

  KORFrmWindow* _window = nullptr;
  KORCallback _windowDeletedCookie = 0;
  KORFrmLayout* _layout = nullptr;
  // Whether the layout still exists when the dialog comes to remove its subscription.
  KORBaseUnknown_WR _layoutAlive;
  bool _debugLog = false;
  LogDialogOwner* _owner = nullptr;
  // The last owner, and whether it still exists (weak): told of the window's deletion even
  // after it stopped sending records here, so that it never keeps a dialog of a deleted window.
  LogDialogOwner* _lastOwner = nullptr;
  KORBaseUnknown_WR _lastOwnerAlive;
  // Grows by chunks without moving what it holds, so a post never waits for records to move.
  vrttc_logdialog::PendingLogQueue _pending;
  // Guards _pending, _postedSinceTake and _timeOutArmed, the only state touched off the
  // interactive thread.
  std::mutex _pendingMutex;
  // A record was posted since the queue was last taken, kept or not: the drain had work.
  bool _postedSinceTake = false;
  bool _timeOutArmed = false;
  int _timeOutDelay = 100;
  int _maxLogEntries = 1000;
  std::list<LogInfo> _kept;
  // Lines in the log editor since it was last emptied, counted so that the oldest can be
  // dropped without reading the editor's text back.
  std::size_t _editorLines = 0;
#ifdef VRTTC_LOG_INTAKE_COUNTS
  long long _posted = 0;  // these three under _pendingMutex
  long long _gateDroppedAtPost = 0;
  long long _superseded = 0;
  long long _handled = 0;
  long long _gateDropped = 0;
#endif
};
