// What spans every part of the emulated host: its reset, and the subscriptions of any publisher.
#pragma once

#include <string>

namespace koremu {

// Carries out the pending destructions, then halts every render, drops every log-manager
// registration, time-out, header, window, layout and repository value, clears the command
// registry and the tie record, puts the virtual clock back to 0 and makes the frame and the
// application object exist again; an injected call failure not yet used is forgotten and the
// journal keeps entries again. Loaded modules stay loaded.
void ResetHost();

// Subscriptions held by `publisherName` ("NuvelarPreciseRepository", a layout or window name,
// "dispatcher", "logmanager"), for tests.
int SubscriptionCount(const std::string& publisherName);

}  // namespace koremu
