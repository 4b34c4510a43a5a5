// The modules' libraries as the rest of the host sees them.
#pragma once

namespace koremu::core {

// Whether a module's library is being closed now.
bool LibraryClosing();

// Renders report into the module's subscribers, so every one is idle before a library closes.
// The rendering room, above, installs what halts them; without it there is no render to halt.
using RenderHalt = void (*)();
void InstallRenderHalt(RenderHalt halt);

}  // namespace koremu::core
