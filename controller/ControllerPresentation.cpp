// The look of the module's headers: icons, availability, the hardware title suffix and check states.
#include "RayTracingToggleCommandController.h"

#include "ControllerInternal.h"
#include "KORCommandHeader.h"
#include "KORManageNuvelarRepository.h"

using namespace vrttc_controller;

namespace {

const RayTracingToggleCommandController::IconSet kDistributedViewIcons = {
    {"I_RayTracingToggle_DST", "IP_RayTracingToggle_DST", "IP_RayTracingToggle_DST_ACT",
     "I_RayTracingToggle_NA"}};
const RayTracingToggleCommandController::IconSet kCpuIcons = {
    {"I_RayTracingToggle", "IP_RayTracingToggle", "IP_RayTracingToggle_ACT", "I_RayTracingToggle_NA"}};
const RayTracingToggleCommandController::IconSet kGpuIcons = {
    {"I_RayTracingToggle_GPU", "IP_RayTracingToggle_GPU", "IP_RayTracingToggle_GPU_ACT",
     "I_RayTracingToggle_NA"}};
const RayTracingToggleCommandController::IconSet kLocalLiveIcons = {
    {"I_RdgLiveRenderNuvelar", "I_RdgLiveRenderOnNuvelar", "I_RdgLiveRenderNuvelar",
     "I_RdgLiveRenderNuvelar"}};
const RayTracingToggleCommandController::IconSet kDistributedLiveIcons = {
    {"I_RdgLiveRenderDistributedNuvelar", "I_RdgLiveRenderOnDistributedNuvelar",
     "I_RdgLiveRenderDistributedNuvelar", "I_RdgLiveRenderDistributedNuvelar"}};
const RayTracingToggleCommandController::IconSet kNoIcons = {
    {"I_RayTracingToggle_NA", "I_RayTracingToggle_NA", "I_RayTracingToggle_NA",
     "I_RayTracingToggle_NA"}};

}  // namespace

bool RayTracingToggleCommandController::IsDistributedRenderingConfigured() const {
  return _settingsConfiguration.distributed != 0 && KORManageNuvelarRepository::KORGetPortValue() >= 1 &&
         !KORManageNuvelarRepository::KORGetHostnameValue().IsEmpty();
}

bool RayTracingToggleCommandController::DistributedShown() const {
  return _rayTracingActive ? _distributedApplied : _configurationInUse.distributed != 0;
}

KORCommandHeader* RayTracingToggleCommandController::GetHeader(RayTracingHeaderId id) const {
  return KORCommandHeader::GetHeaderFromList(RayTracingHeaderNames::NameOf(id), 0);
}

RayTracingToggleCommandController::IconSet RayTracingToggleCommandController::GetIconSet(
    RayTracingHeaderId id) const {
  const bool gpu = _configurationInUse.hardwareMode != KORManageNuvelarRepository::CPU;
  switch (id) {
    case DistributedNuvelarToggleView:
      return kDistributedViewIcons;
    case LocalNuvelarToggleView:
      return gpu ? kGpuIcons : kCpuIcons;
    case LocalNuvelarToggle:
      return kLocalLiveIcons;
    case DistributedNuvelarToggle:
      return kDistributedLiveIcons;
    case RayTracingToggleHdr: {
      IconSet icons = gpu ? kGpuIcons : kCpuIcons;
      if (_serverConfigured && IsDistributedRenderingConfigured()) {
        for (int i = 0; i < 3; ++i) icons.names[i] = kDistributedViewIcons.names[i];
      }
      return icons;
    }
    default:
      return kNoIcons;
  }
}

void RayTracingToggleCommandController::PresentHeader(RayTracingHeaderId id,
                                                      HeaderPresentation requested) {
  KORCommandHeader* header = GetHeader(id);
  if (!header) return;
  const IconSet icons = GetIconSet(id);

  HeaderPresentation effective = requested;
  if (id == DistributedNuvelarToggleView || id == DistributedNuvelarToggle) {
    if (!IsDistributedRenderingConfigured())
      effective = Unavailable;
    else if (!DistributedShown())
      effective = Idle;
  } else if (id == LocalNuvelarToggleView || id == LocalNuvelarToggle) {
    if (DistributedShown()) effective = Idle;
  }

  switch (effective) {
    case Idle:
      header->SetIconName(icons.names[Idle], 0);
      header->SetAvailable(1);
      break;
    case ActiveHere:
    case ActiveElsewhere:
      if (header->IsAvailable() == 0) header->SetAvailable(1);
      header->SetIconName(icons.names[effective], 0);
      break;
    default:
      header->SetIconName(icons.names[Unavailable], 0);
      header->SetAvailable(0);
      break;
  }

  if (id == LocalNuvelarToggleView) {
    // The title names the hardware the next (or the running) render uses.
    KORUnicodeString title = header->GetTitle();
    title.ReplaceSubString(" (CPU)", "");
    title.ReplaceSubString(" (GPU)", "");
    const KORManageNuvelarRepository::eHardwareMode mode =
        _rayTracingActive ? _configurationInUse.hardwareMode : _settingsConfiguration.hardwareMode;
    title.Append(mode == KORManageNuvelarRepository::GPU ? " (GPU)" : " (CPU)");
    header->SetTitle(title);
  }
}

void RayTracingToggleCommandController::PresentHeadersForWindow(KORFrmWindow* window) {
  HeaderPresentation requested = Idle;
  if (_rayTracedWindow && _rayTracingActive)
    requested = _rayTracedWindow == window ? ActiveHere : ActiveElsewhere;
  for (RayTracingHeaderId id : {LocalNuvelarToggleView, RayTracingToggleHdr, LocalNuvelarToggle,
                                DistributedNuvelarToggle, DistributedNuvelarToggleView})
    PresentHeader(id, requested);
}

void RayTracingToggleCommandController::RefreshHeaders() {
  for (RayTracingHeaderId id : {LocalNuvelarToggleView, LocalNuvelarToggle, RayTracingToggleHdr,
                                DistributedNuvelarToggleView, DistributedNuvelarToggle})
    PresentHeader(id, Idle);
  if (!_serverConfigured) {
    PresentHeader(DistributedNuvelarToggle, Unavailable);
    PresentHeader(DistributedNuvelarToggleView, Unavailable);
  }
}

bool RayTracingToggleCommandController::ReadRenderSettings(bool atSetUp) {
  // 1-2.
  _settingsConfiguration.hardwareMode = KORManageNuvelarRepository::KORGetHardwareMode();
  _settingsConfiguration.distributed = KORManageNuvelarRepository::KORGetDistributedRendering();
  const bool differs = _settingsConfiguration != _configurationInUse;

  // 3-4.
  const KORUnicodeString hostname = KORManageNuvelarRepository::KORGetHostnameValue();
  const unsigned int port = KORManageNuvelarRepository::KORGetPortValue();
  if (hostname.GetLengthInChar() != 0 && port >= 2) {
    _serverConfigured = true;
    PresentHeader(DistributedNuvelarToggle, Idle);
    PresentHeader(DistributedNuvelarToggleView, Idle);
  } else {
    _serverConfigured = false;
    PresentHeader(DistributedNuvelarToggle, Unavailable);
    PresentHeader(DistributedNuvelarToggleView, Unavailable);
  }

  // 5.
  const RayTracingHeaderId mode = _modeHeaderId;
  const bool mustSwitchOff =
      !_serverConfigured || mode == DistributedNuvelarToggleView || mode == DistributedNuvelarToggle ||
      mode == RayTracingToggleHdr ||
      (differs && (mode == LocalNuvelarToggleView || mode == LocalNuvelarToggle || mode == NotValidCmd));

  // 6-7.
  if (!_serverConfigured) _configurationInUse.distributed = 1;
  if (atSetUp && _settingsConfiguration.distributed) _modeHeaderId = DistributedNuvelarToggleView;

  // 8.
  return atSetUp ? false : mustSwitchOff;
}

void RayTracingToggleCommandController::SetHeaderCheckState(int state, RayTracingHeaderId id) {
  KORCommandHeader* header = GetHeader(id);
  if (header && header->GetCmdState() != state) header->SetCmdState(state);
}

void RayTracingToggleCommandController::SyncHeaderCheckState(RayTracingHeaderId id) {
  if (!_rayTracingActive) {
    SetHeaderCheckState(kUncheckedState, id);
    return;
  }
  switch (id) {
    case DistributedNuvelarToggleView:
    case DistributedNuvelarToggle:
      if (DistributedShown() && _serverConfigured) SetHeaderCheckState(kCheckedState, id);
      break;
    case LocalNuvelarToggleView:
    case LocalNuvelarToggle:
      if (!DistributedShown()) SetHeaderCheckState(kCheckedState, id);
      break;
    case RayTracingToggleHdr:
      SetHeaderCheckState(kCheckedState, id);
      break;
    default:
      break;
  }
}
