// The emulated host's objects: live objects, allocation failures, resources, the application.
// How references are counted: koremu/ObjectModel.h; the reset between tests: koremu/WholeHost.h.
#pragma once

#include <cstddef>
#include <string>

namespace koremu {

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
