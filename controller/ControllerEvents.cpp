// The controller's reactions to window changes, access changes, settings edits and renderer log records.
#include "RayTracingToggleCommandController.h"

#include "ControllerInternal.h"
#include "KORApplicationFrame.h"
#include "KORFrmWindow.h"
#include "KORSettingRepository.h"
#include "KORViewer.h"
#include "SwallowedErrors.h"
#include "VisRayTracingLogDialog.h"

#include <typeinfo>

using namespace vrttc_controller;

namespace {

// The notification as a log record's, or null when it is another kind. The record's own class
// is told by its type alone, without the search of a cast across the two libraries; anything
// else (a class derived from it, say) goes through the cast.
const KORVisRayTracingLogNotification* AsLogNotification(const KORNotification* notification) {
  if (!notification) return nullptr;
  if (typeid(*notification) == typeid(KORVisRayTracingLogNotification)) {
    return static_cast<const KORVisRayTracingLogNotification*>(notification);
  }
  return dynamic_cast<const KORVisRayTracingLogNotification*>(notification);
}

// The local headers in the order each reaction checks and unchecks them.
constexpr RayTracingHeaderId kLocalPairOnWindowChange[] = {LocalNuvelarToggle, LocalNuvelarToggleView};
constexpr RayTracingHeaderId kLocalPairOnSettingsChange[] = {LocalNuvelarToggleView, LocalNuvelarToggle};

}  // namespace

void RayTracingToggleCommandController::OnWindowDeactivated(const char*, void*, KORNotification*,
                                                            void*, KORCallback) {
  KORFrmWindow* current = CurrentWindow();
  KORFrmWindow* old = _rayTracedWindow;
  // The old window is not current, so this never switches on again.
  if (current != old) DeactivateRayTracing(old, kControllerRequest);
  PresentHeadersForWindow(current);
  FollowLogDialogToWindow(current);

  // Another window became current: nothing runs in it. Otherwise the running pair (the local
  // one when nothing runs) and the main toggle are checked.
  if (current && current != old) {
    UncheckActivationHeaders(kLocalPairOnWindowChange);
  } else {
    CheckRunningHeaders(kLocalPairOnWindowChange);
  }

  if (KORApplicationFrame::GetFrame()) RefreshLogHeaderIcon();
}

void RayTracingToggleCommandController::OnLayoutWindowDeleted(const char*, void* data,
                                                              KORNotification*, void*,
                                                              KORCallback) {
  auto* window = static_cast<KORFrmWindow*>(data);
  // The null key files the default dialog, which no window deletion concerns.
  if (!window) return;

  auto found = _logDialogs.find(window);
  if (found != _logDialogs.end()) {
    // Its destruction is the host's now, and the entry's reference goes with it.
    VisRayTracingLogDialog* dialog = found->second.Relinquish();
    _logDialogs.erase(found);
    if (CurrentLogDialog() == dialog) SetCurrentLogDialog(nullptr);
    // Until the host destroys it, the dialog reports nothing more to the controller.
    dialog->SetController(nullptr);
    dialog->RequestDelayedDestruction();
  }

  if (window == _rayTracedWindow) {
    // Whether or not the window is still current, it is not switched on again.
    _windowBeingDeleted = window;
    DeactivateRayTracing(window, kControllerRequest);
    _windowBeingDeleted = nullptr;
    RefreshHeaders();
    _rayTracedWindow = nullptr;
  }
}

void RayTracingToggleCommandController::OnSettingsModified(const char*, void* data,
                                                           KORNotification*, void*, KORCallback) {
  auto* repository = static_cast<KORSettingRepository*>(data);
  KORFrmWindow* window = _rayTracedWindow;

  if (repository && repository == _renderSettings[0].repository) {
    // The renderer's settings changed: a running render restarts with them.
    if (ReadRenderSettings(false)) DeactivateRayTracing(window, kControllerRequest);
    if (_rayTracingActive) PresentHeadersForWindow(window);
  }

  if (repository && repository == _frameSettings.repository) {
    ReadRenderSettings(false);
    KORViewer* viewer = window ? window->GetViewer() : nullptr;
    if (viewer && viewer->ViewMode(kRayTracingViewMode) == 0) {
      // Somebody else switched the view mode off.
      _modeHeaderId = kControllerRequest;
      DeactivateRayTracing(window, kControllerRequest);
    }
  }

  if (_rayTracingActive && window && window == CurrentWindow()) {
    PresentHeadersForWindow(window);
    CheckRunningHeaders(kLocalPairOnSettingsChange);
    return;
  }

  RefreshHeaders();
  UncheckActivationHeaders(kLocalPairOnSettingsChange);
}

void RayTracingToggleCommandController::OnRayTracingLog(const char*, void*,
                                                        KORNotification* notification, void*,
                                                        KORCallback) {
  // Runs on the renderer's thread; nothing may throw into its log manager (a record that
  // cannot be copied for want of memory is dropped, and reported).
  const KORVisRayTracingLogNotification* logNotification = AsLogNotification(notification);
  if (!logNotification) return;
  vrttc::Guarded("RayTracingToggleCommandController::OnRayTracingLog", [&] {
    const KORVisRayTracingLogNotification::LogInfo record(logNotification->GetLogInfo());
    const vrttc_logdialog::PendingLogQueue::Measured measured(record);

    // The reference is taken and dropped under the lock, which is held for the whole post: the
    // interactive thread lets go of a dialog (and can destroy it) only after it made another one
    // current (or none) under this lock, so the last release, and with it the dialog's
    // destruction, never happens on this thread. PostMeasured takes only the dialog's own queue
    // lock and the host's time-out registration, neither of which waits for this one. The
    // reference must not outlive the lock: a delayed destruction deletes a dialog whatever its
    // count.
    const std::lock_guard<std::mutex> lock(_currentLogDialogMutex);
    const auto dialog = CountedRef<VisRayTracingLogDialog>::Retain(_currentLogDialog);
    if (dialog) dialog->PostMeasured(measured);
  });
}
