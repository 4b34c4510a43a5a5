// Host commands, and the registry of every command constructed since the last reset.
#include "objects/Classes.h"
#include "loop/TimeOuts.h"
#include "loop/DelayedDestruction.h"
#include "commands/CommandRegistry.h"
#include "KORCommand.h"
#include "KORMetaClass.h"
#include "widgets/Vid.h"
#include "koremu/Commands.h"

#include <mutex>
#include <utility>

namespace {

struct CommandRegistry {
  std::mutex mutex;
  unsigned generation = 1;  // a command that outlives a reset must not touch the new records
  std::vector<koremu::CommandRecord> records;
};

CommandRegistry& Registry() {
  static auto* registry = new CommandRegistry;
  return *registry;
}

// Called with the mutex held.
koremu::CommandRecord* Find(CommandRegistry& registry, const koremu::core::CommandTicket& ticket) {
  if (ticket.generation != registry.generation || ticket.index >= registry.records.size()) {
    return nullptr;
  }
  return &registry.records[ticket.index];
}

// A creation by name for the host application on this thread: whether its object is still to be
// recorded, and the record it was given.
thread_local bool hostCreationPending = false;
thread_local koremu::core::CommandTicket hostCreated;  // generation 0: none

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

void ForgetCommandRecords() { core::ResetCommandRegistry(); }

namespace core {

CommandTicket RecordCommandCreated(const std::string& name, const KORCommand* command) {
  CommandRegistry& registry = Registry();
  std::lock_guard lock(registry.mutex);
  CommandRecord record{name, command};
  // The created object's own base is constructed before anything its constructor makes.
  record.createdByHost = std::exchange(hostCreationPending, false);
  registry.records.push_back(std::move(record));
  const CommandTicket ticket{registry.generation, registry.records.size() - 1};
  if (registry.records.back().createdByHost) hostCreated = ticket;
  return ticket;
}

HostCreationScope::HostCreationScope() {
  hostCreationPending = true;
  hostCreated = CommandTicket{};
}

HostCreationScope::~HostCreationScope() {
  if (!_reported) Created(nullptr);  // the creation did not return: nothing of it was the host's
}

void HostCreationScope::Created(const KORBaseUnknown* object) {
  _reported = true;
  hostCreationPending = false;
  CommandRegistry& registry = Registry();
  std::lock_guard lock(registry.mutex);
  // Unmarked when the first command recorded is not the object returned: the created class is
  // no command and made one, or the creation failed.
  if (CommandRecord* record = Find(registry, hostCreated)) {
    if (!object || static_cast<const KORBaseUnknown*>(record->command) != object)
      record->createdByHost = false;
  }
  hostCreated = CommandTicket{};
}

void RecordCommandDestroyed(const CommandTicket& ticket) {
  CommandRegistry& registry = Registry();
  std::lock_guard lock(registry.mutex);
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
