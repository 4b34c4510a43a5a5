// The log dialog's intake queue: records posted from any thread, drained on the interactive thread by a self-re-arming time-out.
#include "VisRayTracingLogDialog.h"

#include "BriefLock.h"
#include "KORApplication.h"
#include "KORVidControls.h"
#include "KORVidFraWindow.h"
#include "SwallowedErrors.h"

#include <utility>

void VisRayTracingLogDialog::PostLogInfo(const LogInfo& info) {
  // Measured before the lock, so that the lock is held only for the copy.
  PostMeasured(vrttc_logdialog::PendingLogQueue::Measured(info));
}

void VisRayTracingLogDialog::PostMeasured(const vrttc_logdialog::PendingLogQueue::Measured& record) {
  // What the record supersedes and the pool does not keep is deleted after the lock is let go.
  vrttc_logdialog::PendingLogQueue::Chunks released;
  vrttc::LockBriefly(_pendingMutex);
  const std::lock_guard<std::mutex> lock(_pendingMutex, std::adopt_lock);
  const vrttc_logdialog::PendingLogQueue::Pushed pushed = _pending.Push(record, released);
#ifdef VRTTC_LOG_INTAKE_COUNTS
  ++_posted;
  if (!pushed.queued) ++_gateDroppedAtPost;
  _superseded += static_cast<long long>(pushed.superseded);
#else
  static_cast<void>(pushed);
#endif
  // Even a record the queue did not keep counts as work for the drain, which keeps the drain's
  // rhythm what it was whatever the queue keeps.
  _postedSinceTake = true;
  // Tested and armed under the mutex, so that two posting threads never both register it.
  StartDrainTimerLocked();
}

void VisRayTracingLogDialog::DrainPendingLog(KORCommand* command, void*) {
  auto* dialog = static_cast<VisRayTracingLogDialog*>(command);
  if (!dialog) return;

  // The mutex is held only to take the queue over, and to give its storage back and re-arm,
  // never while records are handled, so the renderer's thread is not held up by widget work.
  // Nothing may throw into the host's loop, and the re-arm below must happen whatever failed.
  vrttc_logdialog::PendingLogQueue::Batch batch;
  bool found = false;
  vrttc::Guarded("VisRayTracingLogDialog::DrainPendingLog", [&] {
    {
      std::lock_guard<std::mutex> lock(dialog->_pendingMutex);
      batch = dialog->_pending.TakeAll();
      found = std::exchange(dialog->_postedSinceTake, false);
    }
    if (batch.Empty()) return;
    // The filter cannot change while the batch is handled: take it once.
    const int filterLevel = dialog->GetFilterLevel();
    // One record read back at a time into the same record, whose strings' storage serves them
    // all.
    LogInfo info;
    batch.ForEach([&](const vrttc_logdialog::PendingLogQueue::Record& record) {
      // One record that cannot be handled (memory exhausted) must not stop the drain for good.
      vrttc::Guarded("VisRayTracingLogDialog::DrainPendingLog", [&] {
        record.CopyTo(info);
        dialog->RestoreBarBefore(record.BarBefore());
        dialog->HandleLogInfo(info, filterLevel);
      });
    });
  });
  const bool shown = dialog->GetVisibility() == kShown;
  // The batch's storage serves the next posts; what the queue does not keep for them is deleted
  // with `surplus`, outside the lock.
  vrttc_logdialog::PendingLogQueue::Chunks surplus;
  {
    std::lock_guard<std::mutex> lock(dialog->_pendingMutex);
    // The host ran this time-out once; arm the next one, unless the dialog is hidden and had
    // nothing to do: then it sleeps until the next posted record arms it again, and keeps no
    // storage meanwhile. A record posted during this run counts as found, since its post saw
    // the time-out still armed.
    dialog->_timeOutArmed = false;
    const bool drainsOn = shown || found || dialog->_postedSinceTake;
    surplus = dialog->_pending.GiveBack(std::move(batch), drainsOn);
    if (drainsOn) dialog->StartDrainTimerLocked();
  }
}

void VisRayTracingLogDialog::TakeInPendingNow() {
  // What was posted before is taken in now rather than left waiting for a drain. One record at a
  // time, so that taking them needs no storage of its own: this runs in host notifications, where
  // running out of memory must neither throw nor lose the records behind the failed one.
  StopDrainTimer();
  LogInfo info;
  for (;;) {
    vrttc_logdialog::PendingLogQueue::Chunks surplus;
    bool taken = false;
    bool failed = true;
    int barBefore = vrttc_logdialog::SupersedeRule::kNoBar;
    {
      std::lock_guard<std::mutex> lock(_pendingMutex);
      vrttc::Guarded("VisRayTracingLogDialog::TakeInPendingNow", [&] {
        taken = _pending.PopFront(info, barBefore, surplus);
        failed = false;
      });
      if (failed) {
        // Without memory for the record's texts it stays first, and a drain takes it later.
        StartDrainTimerLocked();
      } else if (!taken) {
        // Everything taken in, and no drain follows: the queue keeps no storage for one.
        _postedSinceTake = false;
        surplus = _pending.GiveBack({}, false);
      }
    }
    if (!taken) break;
    vrttc::Guarded("VisRayTracingLogDialog::TakeInPendingNow", [&] {
      RestoreBarBefore(barBefore);
      HandleLogInfo(info);
    });
  }
}

void VisRayTracingLogDialog::TellQueueOfProgressBar() {
  std::lock_guard<std::mutex> lock(_pendingMutex);
  _pending.Rule().SetBar(_progressBar ? vrttc_logdialog::SupersedeRule::Bar::Present
                                      : vrttc_logdialog::SupersedeRule::Bar::Absent);
}

void VisRayTracingLogDialog::RestoreBarBefore(int value) {
  if (value == vrttc_logdialog::SupersedeRule::kNoBar || !_progressBar) return;
  if (!_toolWindow || _toolWindow->GetContentVisibleState() != 1) return;
  _progressBar->SetValue(value);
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
    counts.pending = static_cast<long long>(_pending.Size());
    counts.superseded = _superseded;
    counts.gateDropped = _gateDroppedAtPost;
  }
  counts.handled = _handled;
  counts.gateDropped += _gateDropped;
  counts.kept = static_cast<long long>(_kept.size());
  return counts;
}

void VisRayTracingLogDialog::KeepEveryPostedRecord() {
  std::lock_guard<std::mutex> lock(_pendingMutex);
  _pending.Rule().KeepEverything();
}

void VisRayTracingLogDialog::ShortenKeptWindows(int keptBy, int linesBy) {
  std::lock_guard<std::mutex> lock(_pendingMutex);
  _pending.Rule().ShortenWindows(keptBy, linesBy);
}

std::vector<std::string> VisRayTracingLogDialog::GetKeptTexts() {
  std::vector<std::string> texts;
  for (const LogInfo& info : _kept) texts.emplace_back(info.text.ConvertToChar());
  return texts;
}
#endif
