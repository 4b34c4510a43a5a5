// The emulated host as a whole: reset between tests, live objects, allocation failures.
#pragma once

#include <cstddef>
#include <string>

namespace koremu {

// Drops every window, layout, header, repository value, time-out and pending destruction,
// and makes the frame and the application object exist again. Loaded modules stay loaded.
void ResetHost();

// Objects derived from KORBaseUnknown that are alive now.
std::size_t LiveObjectCount();

// The next `count` host allocations fail (yield null).
void FailNextAllocations(int count);

// Where catalogs are read from (the module's resources folder).
void SetResourceDirectory(const std::string& directory);
const std::string& ResourceDirectory();

// Whether the host application object exists (it does after ResetHost).
void SetApplicationExists(bool exists);

}  // namespace koremu
