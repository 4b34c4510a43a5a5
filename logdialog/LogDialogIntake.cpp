// The log dialog's intake queue: records posted from any thread, drained on the interactive thread by a self-re-arming time-out.
#include "VisRayTracingLogDialog.h"

#include "KORApplication.h"
#include "SwallowedErrors.h"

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
  // handled, so the renderer's thread is not held up by widget work. Nothing may throw into the
  // host's loop, and the re-arm below must happen whatever failed: without memory for the batch
  // the records stay queued for the next run.
  bool found = false;
  vrttc::Guarded("VisRayTracingLogDialog::DrainPendingLog", [&] {
    std::deque<LogInfo> batch;
    {
      std::lock_guard<std::mutex> lock(dialog->_pendingMutex);
      batch.swap(dialog->_pending);
    }
    found = !batch.empty();
    if (!found) return;
    // The filter cannot change while the batch is handled: take it once.
    const int filterLevel = dialog->GetFilterLevel();
    for (const LogInfo& info : batch) {
      // One record that cannot be handled (memory exhausted) must not stop the drain for good.
      vrttc::Guarded("VisRayTracingLogDialog::DrainPendingLog",
                     [&] { dialog->HandleLogInfo(info, filterLevel); });
    }
  });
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
  // What was posted before is taken in now rather than left waiting for a drain. One record at a
  // time, so that taking them needs no storage of its own: this runs in host notifications, where
  // running out of memory must neither throw nor lose the records behind the failed one.
  StopDrainTimer();
  for (;;) {
    LogInfo info;
    {
      std::lock_guard<std::mutex> lock(_pendingMutex);
      if (_pending.empty()) break;
      info = std::move(_pending.front());
      _pending.pop_front();
    }
    vrttc::Guarded("VisRayTracingLogDialog::TakeInPendingNow", [&] { HandleLogInfo(info); });
  }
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
  counts.kept = static_cast<long long>(_kept.size());
  return counts;
}

std::vector<std::string> VisRayTracingLogDialog::GetKeptTexts() {
  std::vector<std::string> texts;
  for (const LogInfo& info : _kept) texts.emplace_back(info.text.ConvertToChar());
  return texts;
}
#endif
