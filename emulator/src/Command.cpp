// Host commands, and the registry of every command constructed since the last reset.
#include "Core.h"
#include "KORCommand.h"
#include "KORMetaClass.h"
#include "Vid.h"
#include "koremu/Commands.h"

#include <mutex>

namespace {

// Keeps one record per constructed command and updates it as the command asks for delayed
// destruction and is destroyed. The constructor stores a ticket, made of a generation and an
// index, and later events use it to find the record again. A reset empties the records and moves
// the generation on, so tickets from before it match nothing. Records are read and changed under
// the mutex, and callers outside get copies.
struct CommandRegistry {
  std::mutex mutex;
  unsigned generation = 1;  // a command that outlives a reset must not touch the new records
  std::vector<koremu::CommandRecord> records;
};

CommandRegistry& Registry() {
  // Never deleted, so a command destroyed late during exit can still reach the mutex and the
  // records.
  static auto* registry = new CommandRegistry;
  return *registry;
}

// Called with the mutex held.
koremu::CommandRecord* Find(CommandRegistry& registry, const koremu::core::CommandTicket& ticket) {
  // With generation 1, the first command holds ticket {1, 0}. After a reset the generation is 2,
  // and that ticket gives null instead of the new record at index 0. A default ticket has
  // generation 0 and does not match the starting generation either.
  if (ticket.generation != registry.generation || ticket.index >= registry.records.size()) {
    return nullptr;
  }
  // Points into the vector, so it is good only while the mutex is held: a later push_back may move
  // the records.
  return &registry.records[ticket.index];
}

}  // namespace

struct KORCommand::Data {
  KORString name;
  int mode = KORCmdModeExclusive;
  KORCommand* parent = nullptr;
  koremu::core::CommandTicket ticket;
};

KORCommand::KORCommand(const KORString& name, int mode) : _data(new Data) {
  _data->name = name;
  _data->mode = mode;
  _data->ticket = koremu::core::RecordCommandCreated(name.ConvertToChar(), this);
}

// The mode is not set here, so a command made with a parent keeps the default,
// KORCmdModeExclusive.
KORCommand::KORCommand(KORCommand* parent, const KORString& name) : _data(new Data) {
  _data->name = name;
  _data->parent = parent;
  _data->ticket = koremu::core::RecordCommandCreated(name.ConvertToChar(), this);
}

KORCommand::~KORCommand() {
  // The widgets made under the command go with it, once the derived destructors have run.
  koremu::vid::DestroyWidgetsOf(this);
  // Nothing the host keeps may still point at a destroyed command.
  koremu::core::DropTimeOuts(this);
  koremu::core::DropPendingDestruction(this);
  // Needs the ticket, so _data is deleted only after this.
  koremu::core::RecordCommandDestroyed(_data->ticket);
  delete _data;
}

KORMetaClass* KORCommand::GetMetaObject() const { return MetaObject(); }
const char* KORCommand::IsA() const { return MetaObject()->GetClassName(); }
int KORCommand::IsAKindOf(const char* className) const { return MetaObject()->IsAKindOf(className); }
KORMetaClass* KORCommand::MetaObject() {
  static KORMetaClass* const meta = koremu::core::HostMeta(
      "KORCommand", Implementation, KOREventSubscriber::MetaObject(), sizeof(KORCommand));
  return meta;
}

const KORString& KORCommand::GetName() const { return _data->name; }
int KORCommand::GetMode() const { return _data->mode; }
KORCommand* KORCommand::GetParent() const { return _data->parent; }

void KORCommand::RequestDelayedDestruction() {
  // Recorded before the request is passed on, because RequestDestruction may destroy the command
  // at once while a library closes, and _data would be gone.
  koremu::core::RecordDelayedDestructionRequest(_data->ticket);
  koremu::core::RequestDestruction(this);
}

void KORCommand::AddAnalyseNotificationCB(KORBaseUnknown* publisher, const char* notificationName,
                                          KORSubscriberMethod method, void* clientData) {
  // The registration ends with the command (its destructor drops it).
  AddCallback(this, publisher, notificationName, method, clientData);
}

namespace koremu {

std::vector<CommandRecord> CommandsCreated() {
  CommandRegistry& registry = Registry();
  std::lock_guard lock(registry.mutex);
  return registry.records;
}

std::vector<CommandRecord> CommandsCreated(const std::string& name) {
  CommandRegistry& registry = Registry();
  std::lock_guard lock(registry.mutex);
  std::vector<CommandRecord> matching;
  for (const CommandRecord& record : registry.records) {
    if (record.name == name) matching.push_back(record);
  }
  return matching;
}

namespace core {

CommandTicket RecordCommandCreated(const std::string& name, const KORCommand* command) {
  CommandRegistry& registry = Registry();
  std::lock_guard lock(registry.mutex);
  registry.records.push_back(CommandRecord{name, command});
  return CommandTicket{registry.generation, registry.records.size() - 1};
}

void RecordCommandDestroyed(const CommandTicket& ticket) {
  CommandRegistry& registry = Registry();
  std::lock_guard lock(registry.mutex);
  // The record is marked, not erased: erasing would shift the indexes held by other tickets.
  if (CommandRecord* record = Find(registry, ticket)) record->destroyed = true;
}

void RecordDelayedDestructionRequest(const CommandTicket& ticket) {
  CommandRegistry& registry = Registry();
  std::lock_guard lock(registry.mutex);
  if (CommandRecord* record = Find(registry, ticket)) ++record->delayedDestructionRequests;
}

void ResetCommandRegistry() {
  CommandRegistry& registry = Registry();
  std::lock_guard lock(registry.mutex);
  registry.records.clear();
  ++registry.generation;
}

}  // namespace core
}  // namespace koremu
