// How a host object's last reference goes, and what its destruction clears.
#pragma once

class KORBaseUnknown;
struct KORWeakAnchor;

namespace koremu::core {

// Whether `object` is being destroyed by its last Release on this thread.
bool IsBeingReleased(const KORBaseUnknown* object);
// The host lets go of the reference through which it owns `object`: Release, or deletion when
// nobody holds it (count 0).
void ReleaseOwned(KORBaseUnknown* object);

// Clears the anchor of an object being destroyed: its weak holders yield null from then on.
void DetachWeakAnchor(KORWeakAnchor* anchor);

}  // namespace koremu::core
