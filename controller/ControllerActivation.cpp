// Switching live ray tracing on and off in a window, and choosing its render configuration.
#include "RayTracingToggleCommandController.h"

#include "ControllerInternal.h"
#include "KORFrmWindow.h"
#include "KORManageNuvelarRepository.h"
#include "KORViewer.h"
#include "KORVisRenderingQualityManager.h"
#include "VisRayTracingLogDialog.h"

using namespace vrttc_controller;

namespace {

bool IsDistributedHeader(RayTracingHeaderId id) {
  return id == DistributedNuvelarToggleView || id == DistributedNuvelarToggle;
}

bool IsLocalHeader(RayTracingHeaderId id) {
  return id == LocalNuvelarToggleView || id == LocalNuvelarToggle;
}

}  // namespace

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
    ApplyRenderConfiguration(_configurationInUse, viewer);
    KORVisRenderingQualityManager::EnableRTVM(viewer->GetSupport());
  }

  // The view-mode change notifies the frame settings: keep it away from the controller.
  UnsubscribeFrameSettings();
  viewer->SetViewMode(kRayTracingViewMode, on ? 1 : 0);
  SubscribeFrameSettings();

  if (id != NotValidCmd) _startedByCommand = on;
  if (!_rayTracingActive && on) {
    if (VisRayTracingLogDialog* dialog = CurrentLogDialog()) dialog->ClearLogOnNewSession();
  }
  _rayTracingActive = on;
  if (!on) ApplyRenderConfiguration(_settingsConfiguration, viewer);
  return on;
}

void RayTracingToggleCommandController::ActivateRayTracing(KORFrmWindow* window,
                                                           RayTracingHeaderId id) {
  // 1. Subscriptions held on another layout than the current one (left by an activation that
  // did not switch on) would never tell of this window's deactivation or deletion: they move.
  if (_layoutSubscribed && _subscribedLayout.Get() != KORFrmLayout::GetCurrentLayout() &&
      KORFrmLayout::GetCurrentLayout()) {
    UnsubscribeLayout();
  }
  if (!_layoutSubscribed) SubscribeLayout();

  // 2-4.
  KORFrmWindow* previous = _rayTracedWindow;
  if (previous == window) {
    if (_modeHeaderId == id) return;
  } else {
    DeactivateRayTracing(previous, NotValidCmd);
    if (KORViewer* viewer = previous ? previous->GetViewer() : nullptr) {
      SwitchPreviousViewerOff(viewer);
      if (id != NotValidCmd) _startedByCommand = false;
    }
    _rayTracingActive = false;
  }

  // 5.
  SubscribeFrameSettings();

  // 6-7. A window left ray traced elsewhere keeps this request from switching on.
  KORFrmWindow* current = CurrentWindow();
  const bool switchOn = !(previous && previous != current);
  _rayTracingActive = SwitchViewer(window, id, switchOn);
  if (_rayTracingActive) _rayTracedWindow = window;

  // 8.
  RefreshHeaders();
  PresentHeadersForWindow(window);

  // 9. The requesting header's own check state is the host's to toggle.
  if (id != RayTracingToggleHdr) SyncHeaderCheckState(RayTracingToggleHdr);
  if (id != LocalNuvelarToggle && id != DistributedNuvelarToggle) SyncHeaderCheckState(LocalNuvelarToggle);
  if (id != LocalNuvelarToggleView) SyncHeaderCheckState(LocalNuvelarToggleView);
  if (id != DistributedNuvelarToggle) SyncHeaderCheckState(DistributedNuvelarToggle);
  if (id != DistributedNuvelarToggleView) SyncHeaderCheckState(DistributedNuvelarToggleView);
}

void RayTracingToggleCommandController::DeactivateRayTracing(KORFrmWindow* window,
                                                             RayTracingHeaderId id) {
  if (!window) {
    // Nothing to switch off: only the configuration in use and the headers follow.
    _configurationInUse = _settingsConfiguration;
    RefreshHeaders();
    if (id == NotValidCmd) {
      if (_modeHeaderId == LocalNuvelarToggle || _modeHeaderId == RayTracingToggleHdr) {
        SyncHeaderCheckState(RayTracingToggleHdr);
        SyncHeaderCheckState(LocalNuvelarToggle);
        SyncHeaderCheckState(LocalNuvelarToggleView);
      } else {
        SyncHeaderCheckState(DistributedNuvelarToggle);
        SyncHeaderCheckState(DistributedNuvelarToggleView);
      }
    } else {
      if (id != RayTracingToggleHdr) SyncHeaderCheckState(RayTracingToggleHdr);
      if (id != DistributedNuvelarToggleView && id != LocalNuvelarToggle && id != DistributedNuvelarToggle)
        SyncHeaderCheckState(LocalNuvelarToggle);
      if (id != DistributedNuvelarToggleView && id != LocalNuvelarToggleView && id != DistributedNuvelarToggle)
        SyncHeaderCheckState(LocalNuvelarToggleView);
      if (id != DistributedNuvelarToggle) SyncHeaderCheckState(DistributedNuvelarToggle);
      if (id != DistributedNuvelarToggleView) SyncHeaderCheckState(DistributedNuvelarToggleView);
    }
    return;
  }

  // 1-5. The viewer switched off is the ray-traced window's, whatever window was passed.
  KORFrmWindow* previous = _rayTracedWindow;
  UnsubscribeLayout();
  _configurationInUse = _settingsConfiguration;
  if (KORViewer* viewer = previous ? previous->GetViewer() : nullptr) SwitchPreviousViewerOff(viewer);
  _rayTracingActive = false;

  // 6-7.
  ReadRenderSettings(false);
  const bool distributedNoted = _configurationInUse.distributed != 0;
  _configurationInUse = _settingsConfiguration;

  // 8-9.
  RefreshHeaders();
  if (id == NotValidCmd) {
    SyncHeaderCheckState(RayTracingToggleHdr);
    SyncHeaderCheckState(LocalNuvelarToggle);
    SyncHeaderCheckState(LocalNuvelarToggleView);
    if (_modeHeaderId != LocalNuvelarToggleView && _modeHeaderId != LocalNuvelarToggle &&
        _modeHeaderId != RayTracingToggleHdr) {
      SyncHeaderCheckState(DistributedNuvelarToggle);
      SyncHeaderCheckState(DistributedNuvelarToggleView);
    }
  } else {
    if (id != RayTracingToggleHdr) SyncHeaderCheckState(RayTracingToggleHdr);
    if (id != LocalNuvelarToggle && id != DistributedNuvelarToggle) SyncHeaderCheckState(LocalNuvelarToggle);
    if (id != LocalNuvelarToggleView) SyncHeaderCheckState(LocalNuvelarToggleView);
    if (id != DistributedNuvelarToggle) SyncHeaderCheckState(DistributedNuvelarToggle);
    if (id != DistributedNuvelarToggleView) SyncHeaderCheckState(DistributedNuvelarToggleView);
  }

  // 10-11.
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
  if (mode == id && !_startedByCommand) return false;                          // rule 1
  if (IsDistributedHeader(mode) && IsDistributedHeader(id)) return false;      // rule 2
  if (IsLocalHeader(mode) && id == RayTracingToggleHdr) return false;          // rule 3
  if (IsDistributedHeader(mode) && id == RayTracingToggleHdr) return false;    // rule 4
  if (IsLocalHeader(mode) && IsLocalHeader(id)) return false;                  // rule 5
  if (mode == RayTracingToggleHdr) {
    if (distributedNoted) return !IsDistributedHeader(id);                     // rule 6
    return !IsLocalHeader(id);                                                 // rule 7
  }
  if (mode == NotValidCmd) return !(id >= DistributedNuvelarToggleView && id <= RayTracingToggleHdr);  // rule 8
  return true;                                                                 // rule 9
}

#ifdef VRTTC_TEST_PROBES
bool RayTracingToggleCommandController::ProbeRayTracing(KORFrmWindow** window) const {
  if (window) *window = _rayTracedWindow;
  return _rayTracingActive;
}
#endif
