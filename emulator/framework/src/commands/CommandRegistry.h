// The registry of commands behind koremu/Commands.h.
#pragma once

#include <cstddef>
#include <string>

class KORBaseUnknown;
class KORCommand;

namespace koremu::core {

struct CommandTicket {
  unsigned generation = 0;
  std::size_t index = 0;
};
CommandTicket RecordCommandCreated(const std::string& name, const KORCommand* command);
void RecordCommandDestroyed(const CommandTicket& ticket);
void RecordDelayedDestructionRequest(const CommandTicket& ticket);
void ResetCommandRegistry();

// While it lives, the first command recorded on this thread is marked createdByHost; Created()
// keeps the mark only when that command is the object the creation returned.
class HostCreationScope {
 public:
  HostCreationScope();
  ~HostCreationScope();
  HostCreationScope(const HostCreationScope&) = delete;
  HostCreationScope& operator=(const HostCreationScope&) = delete;
  void Created(const KORBaseUnknown* object);

 private:
  bool _reported = false;
};

}  // namespace koremu::core
