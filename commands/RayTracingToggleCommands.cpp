// The commands' construction: read the header's arguments, act on the controller, request destruction.
#include "RayTracingToggleCommands.h"

#include "CommandFactories.h"
#include "CountedRef.h"
#include "KORCommandHeader.h"
#include "KORFrmWindow.h"
#include "KORMetaClass.h"
#include "RayTracingHeaderId.h"
#include "RayTracingToggleCommandController.h"
#include "SwallowedErrors.h"

namespace {

// The controller read from the arguments of the header being started (borrowed from the
// header), or null. A "Controller" entry whose value holds no object counts as no controller:
// it is never dereferenced, so the holder's null-reference error cannot reach the host. The
// host's check state entry is not read: the toggles rest on the controller's own flag.
RayTracingToggleCommandController* ReadController() {
  RayTracingToggleCommandController* controller = nullptr;
  KORAfrCommandHeaderArgs* args = KORAfrGetArguments();
  const auto iterator =
      CountedRef<KORAfrCommandHeaderArgsIterator>::Adopt(args ? args->CreateIterator() : nullptr);
  if (!iterator) return controller;
  KORAfrCommandHeaderArg* entry = nullptr;
  for (int index = iterator->First(entry); index >= 0; index = iterator->Next(entry)) {
    if (!entry || entry->GetID() != "Controller") continue;
    KORBaseUnknown* value = entry->GetValue().Get();
    controller = value ? static_cast<RayTracingToggleCommandController*>(KORSysDynamicCast(
                             value->GetImpl(0), RayTracingToggleCommandController::MetaObject()))
                       : nullptr;
  }
  return controller;
}

KORFrmWindow* CurrentWindow() {
  KORFrmLayout* layout = KORFrmLayout::GetCurrentLayout();
  return layout ? layout->GetCurrentWindow() : nullptr;
}

// The choice rests on the controller's single active flag, not on the window or the check state.
void ToggleRayTracing(RayTracingHeaderId id) {
  RayTracingToggleCommandController* controller = ReadController();
  if (!controller) return;
  KORFrmWindow* window = CurrentWindow();
  if (controller->IsRayTracingActive()) {
    controller->DeactivateRayTracing(window, id);
  } else {
    controller->ActivateRayTracing(window, id);
  }
}

void ToggleLogDialog() {
  RayTracingToggleCommandController* controller = ReadController();
  KORFrmWindow* window = CurrentWindow();
  if (!controller) return;
  if (controller->IsLogDialogShownFor(window)) {
    controller->HideLogDialog();
  } else {
    controller->ShowLogDialog(window);
  }
}

}  // namespace

// A command's work must never throw into the host that is constructing it (a failed
// allocation in the controller, say): the step is given up, reported as swallowed, and the
// command still destroyed.

template <RayTracingHeaderId Id>
RayTracingToggleCommandFor<Id>::RayTracingToggleCommandFor() : KORCommand(kClassName, KORCmdModeShared) {
  vrttc::Guarded(kClassName, [] {
    if constexpr (vrttc_headers::FactsOf(Id).role == HeaderRole::Log)
      ToggleLogDialog();
    else
      ToggleRayTracing(Id);
  });
  RequestDelayedDestruction();
}

template <RayTracingHeaderId Id>
RayTracingToggleCommandFor<Id>::~RayTracingToggleCommandFor() = default;

template class RayTracingToggleCommandFor<RayTracingToggleHdr>;
template class RayTracingToggleCommandFor<DistributedNuvelarToggle>;
template class RayTracingToggleCommandFor<LocalNuvelarToggle>;
template class RayTracingToggleCommandFor<DistributedNuvelarToggleView>;
template class RayTracingToggleCommandFor<LocalNuvelarToggleView>;
template class RayTracingToggleCommandFor<NuvelarRenderingLog>;

CPURayTracingToggleCommand::CPURayTracingToggleCommand()
    : KORCommand("CPURayTracingToggleCommand", KORCmdModeShared) {
  vrttc::Guarded("CPURayTracingToggleCommand", [] { ReadController(); });
  RequestDelayedDestruction();
}
CPURayTracingToggleCommand::~CPURayTracingToggleCommand() = default;

GPURayTracingToggleCommand::GPURayTracingToggleCommand()
    : KORCommand("GPURayTracingToggleCommand", KORCmdModeShared) {
  vrttc::Guarded("GPURayTracingToggleCommand", [] { ReadController(); });
  RequestDelayedDestruction();
}
GPURayTracingToggleCommand::~GPURayTracingToggleCommand() = default;

extern "C" {
KORBaseUnknown* fctCreateRayTracingToggleCommand() { return new RayTracingToggleCommand(); }
KORBaseUnknown* fctCreateDistributedRayTracingToggleCommand() {
  return new DistributedRayTracingToggleCommand();
}
KORBaseUnknown* fctCreateLocalRayTracingToggleCommand() {
  return new LocalRayTracingToggleCommand();
}
KORBaseUnknown* fctCreateDNuvelarRayTracingToggleCommand() {
  return new DNuvelarRayTracingToggleCommand();
}
KORBaseUnknown* fctCreateSharedRayTracingToggleCommand() {
  return new SharedRayTracingToggleCommand();
}
KORBaseUnknown* fctCreateNuvelarRenderingLogDialogCommand() {
  return new NuvelarRenderingLogDialogCommand();
}
KORBaseUnknown* fctCreateCPURayTracingToggleCommand() { return new CPURayTracingToggleCommand(); }
KORBaseUnknown* fctCreateGPURayTracingToggleCommand() { return new GPURayTracingToggleCommand(); }
}
