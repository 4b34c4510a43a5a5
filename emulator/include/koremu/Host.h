// The emulated host as a whole: reset between tests, live objects, allocation failures.
// How references are counted: koremu/ObjectModel.h.
#pragma once

#include <cstddef>
#include <string>

namespace koremu {

// Carries out the pending destructions, then drops every time-out, header, window, layout and
// repository value, clears the command registry and the tie record, puts the virtual clock back
// to 0 and makes the frame and the application object exist again; an injected call failure not
// yet used is forgotten and the journal keeps entries again. Loaded modules stay loaded.
void ResetHost();

// Objects derived from KORBaseUnknown that are alive now.
std::size_t LiveObjectCount();

// The next `count` host allocations fail (yield null); the host's own bookkeeping objects (argument
// entries, boxed check states) do not use them up. ResetHost drops those not used.
void FailNextAllocations(int count);
// One host allocation fails: the one after the next `successes` (0: the next one). A negative
// value disarms it; ResetHost does too. For sweeps that fail each allocation of an operation in turn.
void FailAllocationAfter(long successes);
// Host allocations asked for so far (those that count for the failures above).
std::size_t HostAllocationCount();

// Where catalogs are read from (the module's resources folder).
void SetResourceDirectory(const std::string& directory);
const std::string& ResourceDirectory();

// Whether the host application object exists (it does after ResetHost).
void SetApplicationExists(bool exists);

}  // namespace koremu
