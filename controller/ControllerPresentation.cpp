// The look of the module's headers: icons, availability, the hardware title suffix and check states.
#include "RayTracingToggleCommandController.h"

#include "ControllerInternal.h"
#include "KORCommandHeader.h"
#include "KORManageNuvelarRepository.h"

using namespace vrttc_controller;

using vrttc_headers::FactsOf;
using vrttc_headers::HeaderOrder;

namespace {

// The order in which a window's headers are presented.
constexpr RayTracingHeaderId kPresentationOrder[] = {LocalNuvelarToggleView, RayTracingToggleHdr,
                                                     LocalNuvelarToggle, DistributedNuvelarToggle,
                                                     DistributedNuvelarToggleView};
// The order in which every header is made idle again.
constexpr RayTracingHeaderId kRefreshOrder[] = {LocalNuvelarToggleView, LocalNuvelarToggle,
                                                RayTracingToggleHdr, DistributedNuvelarToggleView,
                                                DistributedNuvelarToggle};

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

HeaderIconSet RayTracingToggleCommandController::GetIconSet(RayTracingHeaderId id) const {
  const HeaderFacts& facts = FactsOf(id);
  const bool gpu = _configurationInUse.hardwareMode != KORManageNuvelarRepository::CPU;
  HeaderIconSet icons = gpu ? facts.gpuIcons : facts.icons;
  if (facts.role == HeaderRole::Main && _serverConfigured && IsDistributedRenderingConfigured()) {
    // The main toggle looks like the distributed view header while distribution is set up.
    const HeaderIconSet& distributed = FactsOf(DistributedNuvelarToggleView).icons;
    icons.idle = distributed.idle;
    icons.activeHere = distributed.activeHere;
    icons.activeElsewhere = distributed.activeElsewhere;
  }
  return icons;
}

void RayTracingToggleCommandController::PresentHeader(RayTracingHeaderId id,
                                                      HeaderPresentation requested) {
  KORCommandHeader* header = GetHeader(id);
  if (!header) return;
  const HeaderIconSet icons = GetIconSet(id);

  HeaderPresentation effective = requested;
  if (vrttc_headers::IsDistributedHeader(id)) {
    if (!IsDistributedRenderingConfigured())
      effective = HeaderPresentation::Unavailable;
    else if (!DistributedShown())
      effective = HeaderPresentation::Idle;
  } else if (vrttc_headers::IsLocalHeader(id)) {
    if (DistributedShown()) effective = HeaderPresentation::Idle;
  }

  switch (effective) {
    case HeaderPresentation::Idle:
      header->SetIconName(icons.idle, 0);
      header->SetAvailable(1);
      break;
    case HeaderPresentation::ActiveHere:
    case HeaderPresentation::ActiveElsewhere:
      if (header->IsAvailable() == 0) header->SetAvailable(1);
      header->SetIconName(icons.For(effective), 0);
      break;
    case HeaderPresentation::Unavailable:
      header->SetIconName(icons.unavailable, 0);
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

void RayTracingToggleCommandController::PresentHeaders(HeaderOrder order,
                                                       HeaderPresentation requested) {
  for (RayTracingHeaderId id : order) PresentHeader(id, requested);
}

void RayTracingToggleCommandController::PresentHeadersForWindow(KORFrmWindow* window) {
  HeaderPresentation requested = HeaderPresentation::Idle;
  if (_rayTracedWindow && _rayTracingActive) {
    requested = _rayTracedWindow == window ? HeaderPresentation::ActiveHere
                                           : HeaderPresentation::ActiveElsewhere;
  }
  PresentHeaders(kPresentationOrder, requested);
}

void RayTracingToggleCommandController::RefreshHeaders() {
  PresentHeaders(kRefreshOrder, HeaderPresentation::Idle);
  if (!_serverConfigured) PresentHeaders(kDistributedPair, HeaderPresentation::Unavailable);
}

bool RayTracingToggleCommandController::ReadRenderSettings(bool atSetUp) {
  // What the settings ask for now, and whether it is what runs.
  _settingsConfiguration.hardwareMode = KORManageNuvelarRepository::KORGetHardwareMode();
  _settingsConfiguration.distributed = KORManageNuvelarRepository::KORGetDistributedRendering();
  const bool differs = _settingsConfiguration != _configurationInUse;

  // A server needs a host name and a port of at least 2; without one the distributed headers
  // cannot be used.
  const KORUnicodeString hostname = KORManageNuvelarRepository::KORGetHostnameValue();
  const unsigned int port = KORManageNuvelarRepository::KORGetPortValue();
  _serverConfigured = hostname.GetLengthInChar() != 0 && port >= 2;
  PresentHeaders(kDistributedPair,
                 _serverConfigured ? HeaderPresentation::Idle : HeaderPresentation::Unavailable);

  // A render takes new settings only by restarting: always without a server, for a distributed
  // header's or the main toggle's render (whose kind the settings decide), and for a local
  // header's or the controller's own render when the settings changed.
  const RayTracingHeaderId mode = _modeHeaderId;
  const bool mustSwitchOff =
      !_serverConfigured || vrttc_headers::IsDistributedHeader(mode) || mode == RayTracingToggleHdr ||
      (differs && (vrttc_headers::IsLocalHeader(mode) || mode == kControllerRequest));

  // Without a server, distributed counts as in use, which keeps the local headers idle until a
  // render runs; a distributed configuration found at set-up counts as the distributed view
  // header's.
  if (!_serverConfigured) _configurationInUse.distributed = 1;
  if (atSetUp && _settingsConfiguration.distributed) _modeHeaderId = DistributedNuvelarToggleView;

  // At set-up nothing runs that could restart.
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
  switch (FactsOf(id).role) {
    case HeaderRole::Distributed:
      if (DistributedShown() && _serverConfigured) SetHeaderCheckState(kCheckedState, id);
      break;
    case HeaderRole::Local:
      if (!DistributedShown()) SetHeaderCheckState(kCheckedState, id);
      break;
    case HeaderRole::Main:
      SetHeaderCheckState(kCheckedState, id);
      break;
    case HeaderRole::Log:
    case HeaderRole::ControllerRequest:
      break;
  }
}

void RayTracingToggleCommandController::SetHeaderCheckStates(int state, HeaderOrder order) {
  for (RayTracingHeaderId id : order) SetHeaderCheckState(state, id);
}

void RayTracingToggleCommandController::SyncHeaderCheckStates(HeaderOrder order) {
  for (RayTracingHeaderId id : order) SyncHeaderCheckState(id);
}

void RayTracingToggleCommandController::CheckRunningHeaders(HeaderOrder localPair) {
  SetHeaderCheckStates(kCheckedState,
                       _rayTracingActive && DistributedShown() ? HeaderOrder(kDistributedPair) : localPair);
  SetHeaderCheckState(kCheckedState, RayTracingToggleHdr);
}

void RayTracingToggleCommandController::UncheckActivationHeaders(HeaderOrder localPair) {
  SetHeaderCheckStates(kUncheckedState, localPair);
  SetHeaderCheckState(kUncheckedState, RayTracingToggleHdr);
  SetHeaderCheckStates(kUncheckedState, kDistributedPair);
}
