// Every command the host has seen constructed, for the host application's views and tests.
#pragma once

#include <string>
#include <vector>

class KORCommand;

namespace koremu {

struct CommandRecord {
  std::string name;             // KORCommand::GetName()
  const KORCommand* command;    // do not dereference when destroyed
  bool destroyed = false;
  int delayedDestructionRequests = 0;
};

// In construction order, since the last ResetHost.
std::vector<CommandRecord> CommandsCreated();
// Only those named `name` (for example "RayTracingLogDialog").
std::vector<CommandRecord> CommandsCreated(const std::string& name);

}  // namespace koremu
