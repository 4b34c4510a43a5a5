// Seams between the files of the emulator's core: object model, loop, headers, commands, modules.
#pragma once

#include "KORApplication.h"
#include "KORMetaClass.h"
#include "koremu/Headers.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class KORBaseUnknown;
class KORCommand;
class KORCommandHeader;
class KOREventSubscriber;
class KORMetaClass;
class KORAfrCommandHeaderArgs;
struct KORWeakAnchor;

namespace koremu::core {

// Object.cpp ------------------------------------------------------------------------------
// While one lives on a thread, host allocations on that thread ignore injected failures: the
// host's own bookkeeping objects must not use up failures meant for the module.
class InternalAllocation {
 public:
  InternalAllocation();
  ~InternalAllocation();
  InternalAllocation(const InternalAllocation&) = delete;
  InternalAllocation& operator=(const InternalAllocation&) = delete;
};
// Whether `object` is being destroyed by its last Release on this thread.
bool IsBeingReleased(const KORBaseUnknown* object);
// The host lets go of the reference through which it owns `object`: Release, or deletion when
// nobody holds it (count 0).
void ReleaseOwned(KORBaseUnknown* object);
void ResetAllocationFailures();

// WeakRef.cpp: clears the anchor of an object being destroyed.
void DetachWeakAnchor(KORWeakAnchor* anchor);

// MetaClass.cpp: a meta-class of the host's own classes (not journalled).
KORMetaClass* HostMeta(const char* className, int kindOfClass, KORMetaClass* baseMeta,
                       std::size_t instanceSize);

// Dictionary.cpp: the add-in interface entries, in registration order.
struct AddinEntry {
  KORMetaClass* implementationMeta = nullptr;
  KORMetaClass* interfaceMeta = nullptr;
  KORTieCreateFunction tieCreate = nullptr;
};
std::vector<AddinEntry> AddinEntries();
bool IsClassRegistered(const std::string& className);

// Callbacks.cpp -----------------------------------------------------------------------------
void DropSubscriber(const KOREventSubscriber* subscriber);
// Drops the registrations whose subscriber satisfies `match` (the subscribers are alive).
void DropSubscribersIf(const std::function<bool(const KOREventSubscriber*)>& match);

// ObjectNames.cpp: forgets the name of an object being destroyed (cheap when none is named).
void ForgetNameOnDestruction(const KORBaseUnknown* object);

// Loop.cpp --------------------------------------------------------------------------------
void AddTimeOut(int delay, KORCommand* command, void* clientData, KORTimeOutCallback callback);
void RemoveTimeOut(int delay, KORCommand* command);
void DropTimeOuts(const KORCommand* command);
// Drops the time-outs whose command or callback address satisfies `match`.
void DropTimeOutsIf(const std::function<bool(const KORCommand*, std::uintptr_t callback)>& match);
// Journals and queues (or, while a library closes, carries out) the delayed destruction.
void RequestDestruction(KORCommand* command);
void DropPendingDestruction(const KORBaseUnknown* object);
bool IsDestructionPending(const KORBaseUnknown* object);
// Runs turns until no destruction is pending.
void RunPendingDestructions();
void ResetLoop();
// Called on the interactive thread with the clock's time at the start of each turn and, on the
// virtual clock, each time Advance moves it (before the time-outs due then run).
void SetClockObserver(void (*observer)(std::int64_t nowMs));

// Command.cpp: the registry behind koremu/Commands.h.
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

// Headers.cpp -----------------------------------------------------------------------------
void EnterHeader(KORCommandHeader* header);
void LeaveHeader(const KORCommandHeader* header);  // from a header's destructor
// Takes every header satisfying `match` out of the list and releases the list's reference; with
// `force`, also destroys those that someone else still holds (their code is going away).
void DestroyHeadersIf(const std::function<bool(const KORCommandHeader*)>& match, bool force);
void ResetHeaders();
// CommandHeader.cpp: what the host's views show of a header.
HeaderView DescribeHeader(const KORCommandHeader* header);

// HeaderArgs.cpp: makes `args` the current arguments until the returned scope ends.
class CurrentArgumentsScope {
 public:
  explicit CurrentArgumentsScope(KORAfrCommandHeaderArgs* args);
  ~CurrentArgumentsScope();
  CurrentArgumentsScope(const CurrentArgumentsScope&) = delete;
  CurrentArgumentsScope& operator=(const CurrentArgumentsScope&) = delete;

 private:
  KORAfrCommandHeaderArgs* _saved;
};

// Catalog.cpp -----------------------------------------------------------------------------
// The text of `key` in catalog `catalog`; false when the catalog or the key is missing.
bool LookupCatalog(const std::string& catalog, const std::string& key, std::string& text);
void ClearCatalogCache();

// Modules.cpp -----------------------------------------------------------------------------
// Whether a module's library is being closed now.
bool LibraryClosing();
void ResetTieRecord();

// Application.cpp
void ResetApplication();

}  // namespace koremu::core
