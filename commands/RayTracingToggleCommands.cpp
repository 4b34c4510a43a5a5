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

struct HeaderArguments {
  int checkState = 0;  // read, never acted on
  RayTracingToggleCommandController* controller = nullptr;  // borrowed from the header
};

// Reads the arguments of the header being started. A "Controller" entry whose value holds no
// object counts as no controller: it is never dereferenced, so the holder's null-reference
// error cannot reach the host.
HeaderArguments ReadHeaderArguments() {
  HeaderArguments result;
  KORAfrCommandHeaderArgs* args = KORAfrGetArguments();
  const auto iterator =
      CountedRef<KORAfrCommandHeaderArgsIterator>::Adopt(args ? args->CreateIterator() : nullptr);
  if (!iterator) return result;
  KORAfrCommandHeaderArg* entry = nullptr;
  for (int index = iterator->First(entry); index >= 0; index = iterator->Next(entry)) {
    if (!entry) continue;
    const KORString& id = entry->GetID();
    if (id == "KORAfrCheckState") {
      KORBoxingOfint::Unbox(entry->GetValue(), result.checkState);
    } else if (id == "Controller") {
      KORBaseUnknown* value = entry->GetValue().Get();
      result.controller = value ? static_cast<RayTracingToggleCommandController*>(KORSysDynamicCast(
                                      value->GetImpl(0),
                                      RayTracingToggleCommandController::MetaObject()))
                                : nullptr;
    }
  }
  return result;
}

KORFrmWindow* CurrentWindow() {
  KORFrmLayout* layout = KORFrmLayout::GetCurrentLayout();
  return layout ? layout->GetCurrentWindow() : nullptr;
}

// The choice rests on the controller's single active flag, not on the window or the check state.
void ToggleRayTracing(RayTracingHeaderId id) {
  RayTracingToggleCommandController* controller = ReadHeaderArguments().controller;
  if (!controller) return;
  KORFrmWindow* window = CurrentWindow();
  if (controller->IsRayTracingActive()) {
    controller->DeactivateRayTracing(window, id);
  } else {
    controller->ActivateRayTracing(window, id);
  }
}

void ToggleLogDialog() {
  RayTracingToggleCommandController* controller = ReadHeaderArguments().controller;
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

RayTracingToggleCommand::RayTracingToggleCommand()
    : KORCommand("RayTracingToggleCommand", KORCmdModeShared) {
  vrttc::Guarded("RayTracingToggleCommand", [] { ToggleRayTracing(RayTracingToggleHdr); });
  RequestDelayedDestruction();
}
RayTracingToggleCommand::~RayTracingToggleCommand() = default;

DistributedRayTracingToggleCommand::DistributedRayTracingToggleCommand()
    : KORCommand("DistributedRayTracingToggleCommand", KORCmdModeShared) {
  vrttc::Guarded("DistributedRayTracingToggleCommand", [] { ToggleRayTracing(DistributedNuvelarToggle); });
  RequestDelayedDestruction();
}
DistributedRayTracingToggleCommand::~DistributedRayTracingToggleCommand() = default;

LocalRayTracingToggleCommand::LocalRayTracingToggleCommand()
    : KORCommand("LocalRayTracingToggleCommand", KORCmdModeShared) {
  vrttc::Guarded("LocalRayTracingToggleCommand", [] { ToggleRayTracing(LocalNuvelarToggle); });
  RequestDelayedDestruction();
}
LocalRayTracingToggleCommand::~LocalRayTracingToggleCommand() = default;

DNuvelarRayTracingToggleCommand::DNuvelarRayTracingToggleCommand()
    : KORCommand("DNuvelarRayTracingToggleCommand", KORCmdModeShared) {
  vrttc::Guarded("DNuvelarRayTracingToggleCommand", [] { ToggleRayTracing(DistributedNuvelarToggleView); });
  RequestDelayedDestruction();
}
DNuvelarRayTracingToggleCommand::~DNuvelarRayTracingToggleCommand() = default;

SharedRayTracingToggleCommand::SharedRayTracingToggleCommand()
    : KORCommand("SharedRayTracingToggleCommand", KORCmdModeShared) {
  vrttc::Guarded("SharedRayTracingToggleCommand", [] { ToggleRayTracing(LocalNuvelarToggleView); });
  RequestDelayedDestruction();
}
SharedRayTracingToggleCommand::~SharedRayTracingToggleCommand() = default;

NuvelarRenderingLogDialogCommand::NuvelarRenderingLogDialogCommand()
    : KORCommand("NuvelarRenderingLogDialogCommand", KORCmdModeShared) {
  vrttc::Guarded("NuvelarRenderingLogDialogCommand", [] { ToggleLogDialog(); });
  RequestDelayedDestruction();
}
NuvelarRenderingLogDialogCommand::~NuvelarRenderingLogDialogCommand() = default;

CPURayTracingToggleCommand::CPURayTracingToggleCommand()
    : KORCommand("CPURayTracingToggleCommand", KORCmdModeShared) {
  vrttc::Guarded("CPURayTracingToggleCommand", [] { ReadHeaderArguments(); });
  RequestDelayedDestruction();
}
CPURayTracingToggleCommand::~CPURayTracingToggleCommand() = default;

GPURayTracingToggleCommand::GPURayTracingToggleCommand()
    : KORCommand("GPURayTracingToggleCommand", KORCmdModeShared) {
  vrttc::Guarded("GPURayTracingToggleCommand", [] { ReadHeaderArguments(); });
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
