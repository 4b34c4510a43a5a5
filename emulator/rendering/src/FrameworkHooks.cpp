// What the rendering room installs in the framework below it, while the library loads: the
// framework reaches the viewers' renders and the log manager's registrations only through these.
#include "RenderInternal.h"

#include "commands/ModuleLibraries.h"
#include "objects/Subscriptions.h"
#include "world/ViewerRender.h"

namespace koremu::rendering {

namespace {

struct Installer {
  Installer() {
    world::InstallViewerRenderMaker(&MakeViewerRender);
    core::InstallRenderHalt(&HaltAll);
    core::InstallLogSubscriberDropper(&DropLogSubscriber);
  }
} installer;

}  // namespace

}  // namespace koremu::rendering
