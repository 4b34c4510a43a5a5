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
  // The object that CreateAndRun constructed for the host application itself, as opposed to a
  // command the module made (also one made while that object was being constructed) or the
  // command of a selected header.
  bool createdByHost = false;
};

// In construction order, since the last ResetHost.
std::vector<CommandRecord> CommandsCreated();
// Only those named `name` (for example "RayTracingLogDialog").
std::vector<CommandRecord> CommandsCreated(const std::string& name);

// Forgets the records made so far, as ResetHost does, and nothing else: the commands alive stay
// alive and are no longer listed. For long sessions (fuzzing, soak) that would otherwise keep a
// record of every command ever made.
void ForgetCommandRecords();

}  // namespace koremu
