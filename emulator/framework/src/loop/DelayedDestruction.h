// Delayed destructions: requested by commands, carried out by the loop's turns.
#pragma once

class KORBaseUnknown;
class KORCommand;

namespace koremu::core {

// Journals and queues (or, while a library closes, carries out) the delayed destruction.
void RequestDestruction(KORCommand* command);
void DropPendingDestruction(const KORBaseUnknown* object);
bool IsDestructionPending(const KORBaseUnknown* object);
// Runs turns until no destruction is pending.
void RunPendingDestructions();

}  // namespace koremu::core
