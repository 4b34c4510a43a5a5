// Switching live ray tracing on and off in a window, and choosing its render configuration.
#include "RayTracingToggleCommandController.h"

#include "ControllerInternal.h"
#include "KORFrmWindow.h"
#include "KORManageNuvelarRepository.h"
#include "KORViewer.h"
#include "KORVisRenderingQualityManager.h"
#include "VisRayTracingLogDialog.h"

using namespace vrttc_controller;

using vrttc_headers::HeaderOrder;
using vrttc_headers::IsActivationHeader;
using vrttc_headers::IsDistributedHeader;
using vrttc_headers::IsLocalHeader;

namespace {

// The order in which the activation headers' check states follow a switch.
constexpr RayTracingHeaderId kSyncOrder[] = {RayTracingToggleHdr, LocalNuvelarToggle,
                                             LocalNuvelarToggleView, DistributedNuvelarToggle,
                                             DistributedNuvelarToggleView};
// Its first three: the main toggle and the local headers (its last two are the distributed pair).
constexpr HeaderOrder kMainAndLocal = HeaderOrder(kSyncOrder).first(3);

// After a switch, the requester's own check state is the host's to toggle; a distributed
// header's request also leaves the local header alone.
bool ExcludedAfterSwitch(RayTracingHeaderId header, RayTracingHeaderId requester) {
  return header == requester || (header == LocalNuvelarToggle && requester == DistributedNuvelarToggle);
}

// Without a window a distributed header's request leaves both local headers alone.
bool ExcludedWithoutWindow(RayTracingHeaderId header, RayTracingHeaderId requester) {
  return header == requester || (IsLocalHeader(header) && IsDistributedHeader(requester));
}

// The re-activation decision, by the mode the render ran in (the header that started it).

// The request the render runs in, made again, ends it when no command's switch keeps it on
// (the controller's own restart switched it on, or a change of window cleared the mark); a
// command's render goes on to the rules of its mode.
bool RepeatsTheStartingRequest(RayTracingHeaderId mode, RayTracingHeaderId requester,
                               bool startedByCommand) {
  return mode == requester && !startedByCommand;
}

bool IsSameKind(RayTracingHeaderId mode, RayTracingHeaderId requester) {
  return (IsDistributedHeader(mode) && IsDistributedHeader(requester)) ||
         (IsLocalHeader(mode) && IsLocalHeader(requester));
}

// A render a local or distributed header started ends on the main toggle or on a header of its
// own kind; a header of the other kind switches it over to that kind.
bool SwitchesKind(RayTracingHeaderId mode, RayTracingHeaderId requester) {
  return requester != RayTracingToggleHdr && !IsSameKind(mode, requester);
}

// The main toggle's render runs in the kind the settings gave it (`distributedNoted`): a header
// of that kind ends it, any other request restarts it in the requester's mode.
bool RestartsMainToggleRender(RayTracingHeaderId requester, bool distributedNoted) {
  return distributedNoted ? !IsDistributedHeader(requester) : !IsLocalHeader(requester);
}

// Once the view mode was switched off from outside, an activation header's request leaves it
// off; only the controller's own request switches it on again.
bool RestartsAfterOutsideSwitchOff(RayTracingHeaderId requester) {
  return !IsActivationHeader(requester);
}

}  // namespace

void RayTracingToggleCommandController::SyncHeaderCheckStatesExcept(RayTracingHeaderId requester,
                                                                    SyncExclusion excluded) {
  for (RayTracingHeaderId id : kSyncOrder)
    if (!excluded(id, requester)) SyncHeaderCheckState(id);
}

bool RayTracingToggleCommandController::IsRayTracingActive() const { return _rayTracingActive; }

void RayTracingToggleCommandController::ApplyRenderConfiguration(
    const RenderConfiguration& configuration, KORViewer* viewer) {
  const RenderConfiguration applied = configuration;
  // The controller's own writes must not come back to it.
  UnsubscribeRenderSettings();
  KORManageNuvelarRepository::KORSetHardwareMode(applied.hardwareMode);
  KORManageNuvelarRepository::KORSetDistributedRendering(applied.distributed);
  KORVisRenderingQualityManager::UpdateRayTracingProperties(viewer->GetSupport());
  SubscribeRenderSettings();
}

void RayTracingToggleCommandController::SwitchPreviousViewerOff(KORViewer* viewer) {
  UnsubscribeFrameSettings();
  viewer->SetViewMode(kRayTracingViewMode, 0);
  SubscribeFrameSettings();
  _rayTracingActive = false;
  ApplyRenderConfiguration(_settingsConfiguration, viewer);
}

bool RayTracingToggleCommandController::SwitchViewer(KORFrmWindow* window, RayTracingHeaderId id,
                                                     bool on) {
  KORViewer* viewer = window ? window->GetViewer() : nullptr;
  if (!viewer) return false;

  if (on) {
    _modeHeaderId = id;
    const KORManageNuvelarRepository::eHardwareMode hardwareMode =
        KORManageNuvelarRepository::KORGetHardwareMode();
    unsigned char distributed = 0;
    if (IsDistributedHeader(id)) {
      distributed = _serverConfigured ? 1 : 0;
    } else if (IsLocalHeader(id)) {
      distributed = 0;
    } else if (_configurationInUse.distributed) {
      distributed = IsDistributedRenderingConfigured() ? 1 : 0;
    }
    _configurationInUse.hardwareMode = hardwareMode;
    _configurationInUse.distributed = distributed;
    _distributedApplied = distributed != 0;
    ApplyRenderConfiguration(_configurationInUse, viewer);
    KORVisRenderingQualityManager::EnableRTVM(viewer->GetSupport());
  }

  // The view-mode change notifies the frame settings: keep it away from the controller.
  UnsubscribeFrameSettings();
  viewer->SetViewMode(kRayTracingViewMode, on ? 1 : 0);
  SubscribeFrameSettings();

  if (id != kControllerRequest) _startedByCommand = on;
  if (!_rayTracingActive && on) {
    if (VisRayTracingLogDialog* dialog = CurrentLogDialog()) dialog->ClearLogOnNewSession();
  }
  _rayTracingActive = on;
  if (!on) ApplyRenderConfiguration(_settingsConfiguration, viewer);
  return on;
}

void RayTracingToggleCommandController::ActivateRayTracing(KORFrmWindow* window,
                                                           RayTracingHeaderId id) {
  // Subscriptions held on another layout than the current one (left by an activation that did
  // not switch on) would never tell of this window's deactivation or deletion: they move.
  if (_layoutSubscribed && _subscribedLayout.Get() != KORFrmLayout::GetCurrentLayout() &&
      KORFrmLayout::GetCurrentLayout()) {
    UnsubscribeLayout();
  }
  if (!_layoutSubscribed) SubscribeLayout();

  // Only one window is ray traced at a time: another window gives it up first. The same window
  // asked again by the header it already runs for has nothing to change.
  KORFrmWindow* previous = _rayTracedWindow;
  if (previous == window) {
    if (_modeHeaderId == id) return;
  } else {
    DeactivateRayTracing(previous, kControllerRequest);
    if (KORViewer* viewer = previous ? previous->GetViewer() : nullptr) {
      SwitchPreviousViewerOff(viewer);
      if (id != kControllerRequest) _startedByCommand = false;
    }
    _rayTracingActive = false;
  }

  // From here on the controller hears of the view mode switched off from outside.
  SubscribeFrameSettings();

  // A window left ray traced elsewhere keeps this request from switching on.
  KORFrmWindow* current = CurrentWindow();
  const bool switchOn = !(previous && previous != current);
  _rayTracingActive = SwitchViewer(window, id, switchOn);
  if (_rayTracingActive) _rayTracedWindow = window;

  // Every header idle first, then this window's headers show what runs where; their check
  // states follow, but for those the host toggles itself.
  RefreshHeaders();
  PresentHeadersForWindow(window);
  SyncHeaderCheckStatesExcept(id, &ExcludedAfterSwitch);
}

void RayTracingToggleCommandController::DeactivateRayTracing(KORFrmWindow* window,
                                                             RayTracingHeaderId id) {
  if (!window) {
    // Nothing to switch off: only the configuration in use and the headers follow.
    _configurationInUse = _settingsConfiguration;
    RefreshHeaders();
    if (id == kControllerRequest) {
      const bool mainOrLocal = _modeHeaderId == LocalNuvelarToggle || _modeHeaderId == RayTracingToggleHdr;
      SyncHeaderCheckStates(mainOrLocal ? kMainAndLocal : kDistributedPair);
    } else {
      SyncHeaderCheckStatesExcept(id, &ExcludedWithoutWindow);
    }
    return;
  }

  // The viewer switched off is the ray-traced window's, whatever window was passed.
  KORFrmWindow* previous = _rayTracedWindow;
  UnsubscribeLayout();
  _configurationInUse = _settingsConfiguration;
  if (KORViewer* viewer = previous ? previous->GetViewer() : nullptr) SwitchPreviousViewerOff(viewer);
  _rayTracingActive = false;

  // Reading the settings marks distributed in use when no server is configured; that decides
  // how the main toggle's render restarts, so it is noted before the reset.
  ReadRenderSettings(false);
  const bool distributedNoted = _configurationInUse.distributed != 0;
  _configurationInUse = _settingsConfiguration;

  // After the controller's own request the main toggle's and the local headers' check states
  // follow, and the distributed pair's too unless the render ran from one of those; after a
  // header's request, all but those the host toggles itself.
  RefreshHeaders();
  if (id == kControllerRequest) {
    const bool mainOrLocal = IsLocalHeader(_modeHeaderId) || _modeHeaderId == RayTracingToggleHdr;
    SyncHeaderCheckStates(mainOrLocal ? kMainAndLocal : HeaderOrder(kSyncOrder));
  } else {
    SyncHeaderCheckStatesExcept(id, &ExcludedAfterSwitch);
  }

  // Decided while the ray-traced window is still known; a restart runs in the requester's mode,
  // which is how a second activation header switches modes.
  const bool switchOnAgain = ShouldSwitchOnAgain(window, previous, id, distributedNoted);
  _rayTracedWindow = nullptr;
  if (switchOnAgain) ActivateRayTracing(window, id);
}

bool RayTracingToggleCommandController::ShouldSwitchOnAgain(KORFrmWindow* window,
                                                            KORFrmWindow* previous,
                                                            RayTracingHeaderId id,
                                                            bool distributedNoted) const {
  if (window != previous || window != CurrentWindow()) return false;
  // A window being deleted must not be left rendering.
  if (window == _windowBeingDeleted) return false;

  const RayTracingHeaderId mode = _modeHeaderId;
  if (RepeatsTheStartingRequest(mode, id, _startedByCommand)) return false;
  if (IsDistributedHeader(mode) || IsLocalHeader(mode)) return SwitchesKind(mode, id);
  if (mode == RayTracingToggleHdr) return RestartsMainToggleRender(id, distributedNoted);
  if (mode == kControllerRequest) return RestartsAfterOutsideSwitchOff(id);
  // No other header starts a render; whatever else the mode holds restarts it.
  return true;
}

#ifdef VRTTC_TEST_PROBES
bool RayTracingToggleCommandController::ProbeRayTracing(KORFrmWindow** window) const {
  if (window) *window = _rayTracedWindow;
  return _rayTracingActive;
}
#endif
