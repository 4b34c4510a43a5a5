// The modules' libraries as the rest of the host sees them.
#pragma once

namespace koremu::core {

// Whether a module's library is being closed now.
bool LibraryClosing();

}  // namespace koremu::core
