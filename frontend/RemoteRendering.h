// The front ends' distributed rendering: the viewers' remote backend becomes a client of a
// korrender server (the module knows nothing of it).
#pragma once

namespace korhost {

// Installs the render-server client as the emulator's remote backend for this process.
void InstallRemoteRendering();

}  // namespace korhost
