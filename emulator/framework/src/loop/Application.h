// The host application object.
#pragma once

namespace koremu::core {

// Makes the application object (once) and lets it exist again.
void ResetApplication();

}  // namespace koremu::core
