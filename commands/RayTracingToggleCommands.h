// The module's eight commands: each does its work while it is constructed, then asks the host to destroy it.
#pragma once

#include "KORCommand.h"

class RayTracingToggleCommand : public KORCommand {
 public:
  RayTracingToggleCommand();
  ~RayTracingToggleCommand() override;
};

class DistributedRayTracingToggleCommand : public KORCommand {
 public:
  DistributedRayTracingToggleCommand();
  ~DistributedRayTracingToggleCommand() override;
};

class LocalRayTracingToggleCommand : public KORCommand {
 public:
  LocalRayTracingToggleCommand();
  ~LocalRayTracingToggleCommand() override;
};

class DNuvelarRayTracingToggleCommand : public KORCommand {
 public:
  DNuvelarRayTracingToggleCommand();
  ~DNuvelarRayTracingToggleCommand() override;
};

class SharedRayTracingToggleCommand : public KORCommand {
 public:
  SharedRayTracingToggleCommand();
  ~SharedRayTracingToggleCommand() override;
};

class NuvelarRenderingLogDialogCommand : public KORCommand {
 public:
  NuvelarRenderingLogDialogCommand();
  ~NuvelarRenderingLogDialogCommand() override;
};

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
