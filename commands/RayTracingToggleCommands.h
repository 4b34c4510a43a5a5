// The module's eight commands: each does its work while it is constructed, then asks the host to destroy it.
#pragma once

#include "KORCommand.h"
#include "RayTracingHeaderId.h"
#include "RayTracingHeaderTable.h"

// The command that the header of identifier `Id` starts: its name is its row's of the header
// table. The log header's toggles the log dialog; every other one toggles ray tracing.
template <RayTracingHeaderId Id>
class RayTracingToggleCommandFor final : public KORCommand {
 public:
  static constexpr const char* kClassName = vrttc_headers::FactsOf(Id).commandClass;
  static_assert(kClassName != nullptr, "a command for an identifier with a header");

  RayTracingToggleCommandFor();
  ~RayTracingToggleCommandFor() override;
};

using RayTracingToggleCommand = RayTracingToggleCommandFor<RayTracingToggleHdr>;
using DistributedRayTracingToggleCommand = RayTracingToggleCommandFor<DistributedNuvelarToggle>;
using LocalRayTracingToggleCommand = RayTracingToggleCommandFor<LocalNuvelarToggle>;
using DNuvelarRayTracingToggleCommand = RayTracingToggleCommandFor<DistributedNuvelarToggleView>;
using SharedRayTracingToggleCommand = RayTracingToggleCommandFor<LocalNuvelarToggleView>;
using NuvelarRenderingLogDialogCommand = RayTracingToggleCommandFor<NuvelarRenderingLog>;

// Defined once, in the commands' translation unit.
extern template class RayTracingToggleCommandFor<RayTracingToggleHdr>;
extern template class RayTracingToggleCommandFor<DistributedNuvelarToggle>;
extern template class RayTracingToggleCommandFor<LocalNuvelarToggle>;
extern template class RayTracingToggleCommandFor<DistributedNuvelarToggleView>;
extern template class RayTracingToggleCommandFor<LocalNuvelarToggleView>;
extern template class RayTracingToggleCommandFor<NuvelarRenderingLog>;

// Registered and creatable, but started by none of the module's headers: they read the
// header arguments like the others and act on nothing.
class CPURayTracingToggleCommand : public KORCommand {
 public:
  CPURayTracingToggleCommand();
  ~CPURayTracingToggleCommand() override;
};

class GPURayTracingToggleCommand : public KORCommand {
 public:
  GPURayTracingToggleCommand();
  ~GPURayTracingToggleCommand() override;
};
