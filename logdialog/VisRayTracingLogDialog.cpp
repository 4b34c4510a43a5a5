// The log dialog's life cycle and log intake: queue from any thread, drain on the interactive thread.
#include "VisRayTracingLogDialog.h"

#include "IconNames.h"
#include "KORApplication.h"
#include "KORCommandHeader.h"
#include "KORFrmWindow.h"
#include "KORGetEnv.h"
#include "ModuleFactories.h"
#include "RayTracingToggleCommandController.h"

#include <cstdint>
#include <cstdlib>

VisRayTracingLogDialog::VisRayTracingLogDialog() : KORCommand(nullptr, "RayTracingLogDialog") {
  // Defined at all, whatever its value, admits the records below the Progress level.
  _debugLog = KORGetEnv("YBXNuvelarTranslatorDebugLog") != nullptr;
  if (const char* maxEntries = KORGetEnv("NuvelarLogDialogMaxEntries")) {
    _maxLogEntries = std::atoi(maxEntries);
  }
}

VisRayTracingLogDialog::~VisRayTracingLogDialog() {
  StopDrainTimer();
  if (_layout && _windowDeletedCookie && _layoutAlive.Get()) {
    KOREventSubscriber::RemoveCallback(this, _layout, _windowDeletedCookie);
  }
  _windowDeletedCookie = 0;
  _window = nullptr;
  _layout = nullptr;
  _controller = nullptr;
}

void VisRayTracingLogDialog::SetController(RayTracingToggleCommandController* controller) {
  _controller = controller;
  // A dialog the controller lets go of receives no more records; its drain has nothing to do.
  if (!controller) StopDrainTimer();
}

void VisRayTracingLogDialog::Build() {
  _built = true;
  _clearOnNewSession = true;

  if (KORFrmLayout* layout = KORFrmLayout::GetCurrentLayout()) {
    _layout = layout;
    _layoutAlive = KORBaseUnknown_WR(layout);
    _window = layout->GetCurrentWindow();
    _windowDeletedCookie = KOREventSubscriber::AddCallback(
        this, layout, KORFrmWindow::WINDOW_DELETED,
        static_cast<KORSubscriberMethod>(&VisRayTracingLogDialog::OnWindowDeleted), nullptr);
  }

  _shown = false;
  StopDrainTimer();
}

KORFrmWindow* VisRayTracingLogDialog::GetWindow() const { return _window; }

int VisRayTracingLogDialog::GetVisibility() const { return _built && _shown ? 2 : 4; }

void VisRayTracingLogDialog::SetVisibility(int state) {
  if (!_built) return;
  if (state == 2) {
    _shown = true;
    StartDrainTimer();
  } else {
    _shown = false;
    StopDrainTimer();
  }
}

void VisRayTracingLogDialog::CopySettingsFrom(VisRayTracingLogDialog* other) {
  if (!_window || !other || !_built || !other->_built) return;
  _clearOnNewSession = other->_clearOnNewSession;
}

void VisRayTracingLogDialog::ClearLogOnNewSession() {
  // Records posted and not yet drained are left to the next run.
  if (_built && _clearOnNewSession) _kept.clear();
}

void VisRayTracingLogDialog::PostLogInfo(const LogInfo& info) {
  std::lock_guard<std::mutex> lock(_pendingMutex);
  _pending.push_back(info);
  StartDrainTimerLocked();
}

void VisRayTracingLogDialog::DrainPendingLog(KORCommand* command, void*) {
  auto* dialog = static_cast<VisRayTracingLogDialog*>(command);
  if (!dialog) return;

  // The mutex is held only to take the queue over and to re-arm, never while records are
  // handled, so the renderer's thread is not held up by the dialog's work.
  std::list<LogInfo> batch;
  {
    std::lock_guard<std::mutex> lock(dialog->_pendingMutex);
    batch.swap(dialog->_pending);
  }
  for (const LogInfo& info : batch) dialog->HandleLogInfo(info);
  {
    std::lock_guard<std::mutex> lock(dialog->_pendingMutex);
    // The host ran this time-out once; arm the next one.
    dialog->_timeOutArmed = false;
    dialog->StartDrainTimerLocked();
  }
}

void VisRayTracingLogDialog::HandleLogInfo(const LogInfo& info) {
  if (info.level <= KORVisRayTracingLogNotification::LevelDetail && !_debugLog) return;

  _kept.push_back(info);
  // The bound is signed: widened with its sign and compared as a count, a negative bound
  // never removes anything and 0 keeps nothing.
  const auto bound = static_cast<std::uint64_t>(static_cast<std::int64_t>(_maxLogEntries));
  if (bound < _kept.size()) _kept.pop_front();
}

void VisRayTracingLogDialog::OnWindowDeleted(const char*, void* data, KORNotification*, void*,
                                             KORCallback) {
  if (_controller) _controller->OnLogDialogWindowDeleted(static_cast<KORFrmWindow*>(data));
}

void VisRayTracingLogDialog::OnCloseRequested(const char*, void*, KORNotification*, void*,
                                              KORCallback) {
  if (!_window) return;
  if (KORCommandHeader* header =
          KORCommandHeader::GetHeaderFromList(vrttc_icons::kLiveRenderLogHeader, 1)) {
    header->SetIconName(vrttc_icons::kLiveRenderLogIcon, 0);
  }
  if (_built) {
    _shown = false;
    StopDrainTimer();
  }
  if (_controller) _controller->OnLogDialogClosed();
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

extern "C" KORBaseUnknown* fctCreateVisRayTracingLogDialog() { return new VisRayTracingLogDialog(); }
