// Names the journal uses for host objects: repositories, layouts, windows, "dispatcher".
// Objects without a name are journalled by IsA().
#pragma once

#include <string>

class KORBaseUnknown;

namespace koremu::detail {

void SetObjectName(const KORBaseUnknown* object, const std::string& name);
void ForgetObjectName(const KORBaseUnknown* object);
std::string ObjectName(const KORBaseUnknown* object);

}  // namespace koremu::detail

namespace koremu::core {

// Forgets the name of an object being destroyed (cheap when none is named).
void ForgetNameOnDestruction(const KORBaseUnknown* object);

}  // namespace koremu::core
