// The log dialog's intake queue: records posted from any thread, drained on the interactive thread by a self-re-arming time-out.
#include "VisRayTracingLogDialog.h"

#include "KORApplication.h"
#include "SwallowedErrors.h"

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

void VisRayTracingLogDialog::TakeInPendingNow() {
  // What was posted before is taken in now rather than left waiting for a drain.
  StopDrainTimer();
  std::deque<LogInfo> batch;
  {
    std::lock_guard<std::mutex> lock(_pendingMutex);
    batch.swap(_pending);
  }
  for (const LogInfo& info : batch) HandleLogInfo(info);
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
