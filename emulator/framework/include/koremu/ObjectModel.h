// The emulated host's object model: how references are counted and what the host holds.
//
// Counting model
// - A new object's count is 0: nobody holds it yet. Every holder takes its own reference with
//   AddRef; the Release that brings the count back to 0 deletes the object. Release on an object
//   whose count is already 0 does nothing (it never wraps around).
// - While an object is being destroyed by its last Release, AddRef/Release pairs made from its
//   destructors (for example by a counted holder of `this`) never delete it a second time, and
//   callback dispatches skip it.
// - The host's header list takes one reference on each header when KORCommandHeader's
//   constructor enters it, and releases it at ResetHost or when the header's module is unloaded.
// - When the host creates a class by name for a selected header (or CreateAndRun), it takes one
//   reference on the new object. If the object requested its delayed destruction meanwhile, that
//   reference is released at the next turn of the loop; otherwise it is released at once.
// - RequestDelayedDestruction makes the host call Release once at the next turn (RunTurn); on an
//   object that nobody holds (count 0) that turn destroys it. Requesting it again before the turn
//   changes nothing. While a module's library is being closed, the release happens at once.
// - GetArgs() and CreateIterator() hand a new reference to the caller; everything else the host
//   returns is borrowed.
// - A callback dispatch takes a reference on each subscriber that someone holds (count above 0)
//   for the length of its call, so a subscriber that releases itself there dies after the call.
//   A subscriber nobody holds is called without one: a dispatch never destroys an unowned object.
// - Weak holders (KORBaseUnknown_WR) yield null once the object is destroyed.
// - KORBaseUnknown::operator new is the host allocator: it yields null when an allocation fails
//   (koremu::FailNextAllocations); the host's own internal objects do not use up those failures.
// - koremu::LiveObjectCount() counts KORBaseUnknown objects constructed and not yet destroyed,
//   whatever their storage; the count, the reference counts and the journal are thread-safe.
#pragma once

#include "KORHostExport.h"

#include <stdexcept>

// Raised when an empty KORBaseUnknown_var is used (the host's ThrowErrorNullVar).
class KOR_HOST_API KORNullVarError : public std::logic_error {
 public:
  KORNullVarError();
};
