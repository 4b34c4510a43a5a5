// The ray-tracing log dialog: one per window, fed with the renderer's log records.
#pragma once

#include "KORCommand.h"
#include "KORVisRayTracingLog.h"

#include <list>
#include <mutex>

class KORFrmLayout;
class KORFrmWindow;
class RayTracingToggleCommandController;

class VisRayTracingLogDialog : public KORCommand {
 public:
  typedef KORVisRayTracingLogNotification::LogInfo LogInfo;

  VisRayTracingLogDialog();
  ~VisRayTracingLogDialog() override;

  void SetController(RayTracingToggleCommandController* controller);
  void Build();
  KORFrmWindow* GetWindow() const;
  // 2 when shown, 4 when hidden.
  int GetVisibility() const;
  // 2 shows the dialog, any other value hides it.
  void SetVisibility(int state);
  void CopySettingsFrom(VisRayTracingLogDialog* other);
  void ClearLogOnNewSession();
  // Queues a copy of the record; safe from any thread.
  void PostLogInfo(const LogInfo& info);

  // Host callbacks.
  static void DrainPendingLog(KORCommand* command, void* clientData);
  void OnWindowDeleted(const char* name, void* data, KORNotification* notification, void* clientData,
                       KORCallback id);
  void OnCloseRequested(const char* name, void* data, KORNotification* notification,
                        void* clientData, KORCallback id);

 private:
  void HandleLogInfo(const LogInfo& info);
  void StartDrainTimer();
  void StopDrainTimer();
  void StartDrainTimerLocked();

  KORFrmWindow* _window = nullptr;
  KORCallback _windowDeletedCookie = 0;
  KORFrmLayout* _layout = nullptr;
  bool _debugLog = false;
  RayTracingToggleCommandController* _controller = nullptr;
  std::list<LogInfo> _pending;
  std::mutex _pendingMutex;
  bool _timeOutArmed = false;
  int _timeOutDelay = 100;
  int _maxLogEntries = 1000;
  std::list<LogInfo> _kept;
  // Until the widget toolkit exists: whether the dialog is on screen.
  bool _shown = false;
  bool _built = false;
};
