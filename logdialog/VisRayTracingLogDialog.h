// The ray-tracing log dialog: one per window, fed with the renderer's log records.
#pragma once

#include "KORCommand.h"
#include "KORVisRayTracingLog.h"

#include <cstddef>
#include <list>
#include <mutex>
#include <vector>

class KORFrmLayout;
class KORFrmWindow;
class RayTracingToggleCommandController;

class VisRayTracingLogDialog : public KORCommand {
 public:
  typedef KORVisRayTracingLogNotification::LogInfo LogInfo;

  VisRayTracingLogDialog();
  ~VisRayTracingLogDialog() override;

  // The operations are virtual so that code outside the library (the host application, the
  // tests), which cannot link against the module's hidden symbols, reaches them through the
  // object itself.
  virtual void SetController(RayTracingToggleCommandController* controller);
  virtual void Build();
  virtual KORFrmWindow* GetWindow() const;
  // 2 when shown, 4 when hidden.
  virtual int GetVisibility() const;
  // 2 shows the dialog, any other value hides it.
  virtual void SetVisibility(int state);
  virtual void CopySettingsFrom(VisRayTracingLogDialog* other);
  virtual void ClearLogOnNewSession();
  // Queues a copy of the record; safe from any thread.
  virtual void PostLogInfo(const LogInfo& info);

  // Host callbacks.
  static void DrainPendingLog(KORCommand* command, void* clientData);
  virtual void OnWindowDeleted(const char* name, void* data, KORNotification* notification,
                               void* clientData, KORCallback id);
  virtual void OnCloseRequested(const char* name, void* data, KORNotification* notification,
                                void* clientData, KORCallback id);

  // Read-only views of the state (inline, so readable from outside the library).
  bool IsDebugLog() const { return _debugLog; }
  int GetMaxLogEntries() const { return _maxLogEntries; }
  RayTracingToggleCommandController* GetController() const { return _controller; }
  KORCallback GetWindowDeletedCookie() const { return _windowDeletedCookie; }
  bool IsCleanOnNewSession() const { return _clearOnNewSession; }
  std::vector<LogInfo> GetKeptEntries() const { return {_kept.begin(), _kept.end()}; }
  std::size_t GetPendingCount() const {
    std::lock_guard<std::mutex> lock(_pendingMutex);
    return _pending.size();
  }
  bool IsDrainTimerArmed() const {
    std::lock_guard<std::mutex> lock(_pendingMutex);
    return _timeOutArmed;
  }

 private:
  void HandleLogInfo(const LogInfo& info);
  void StartDrainTimer();
  void StopDrainTimer();
  // Both expect the pending mutex to be held.
  void StartDrainTimerLocked();
  void StopDrainTimerLocked();

  KORFrmWindow* _window = nullptr;
  KORCallback _windowDeletedCookie = 0;
  KORFrmLayout* _layout = nullptr;
  // Whether the layout still exists when the dialog comes to remove its subscription.
  KORBaseUnknown_WR _layoutAlive;
  bool _debugLog = false;
  RayTracingToggleCommandController* _controller = nullptr;
  std::list<LogInfo> _pending;
  mutable std::mutex _pendingMutex;
  bool _timeOutArmed = false;
  int _timeOutDelay = 100;
  int _maxLogEntries = 1000;
  std::list<LogInfo> _kept;
  // Until the widget toolkit exists: whether the dialog is on screen, whether its tool window
  // exists, and the state of its "clean log on new session" option (checked by Build).
  bool _shown = false;
  bool _built = false;
  bool _clearOnNewSession = false;
};
