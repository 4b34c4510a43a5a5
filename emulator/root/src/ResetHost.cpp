// The emulated host as a whole: reset between sessions and tests, every room in its order.
#include "objects/HostAllocation.h"
#include "objects/Classes.h"
#include "loop/DelayedDestruction.h"
#include "loop/Clock.h"
#include "loop/Application.h"
#include "commands/CommandRegistry.h"
#include "commands/HeaderList.h"
#include "platform/Catalog.h"
#include "world/World.h"
#include "widgets/Vid.h"
#include "RenderInternal.h"
#include "koremu/WholeHost.h"
#include "koremu/Journal.h"
#include "loop/ChangeNotices.h"

namespace koremu {

void ResetHost() {
  core::RunPendingDestructions();
  core::ResetLoop();
  core::ResetHeaders();
  core::RunPendingDestructions();
  vid::DestroyWidgetsOf(nullptr);  // widgets made without a command belong to no one else
  // No render may report while the world goes; their threads are joined with their viewers.
  rendering::HaltAll();
  // Registrations first, so that nothing is delivered to a subscriber while the world goes.
  rendering::ResetLogManager();
  detail::ResetWorld();
  core::RunPendingDestructions();
  core::ResetLoop();  // also what the teardown above registered, and the clock back to 0
  core::ResetCommandRegistry();
  core::ResetApplication();
  core::ResetTieRecord();
  core::ResetAllocationFailures();
  core::ClearCatalogCache();
  FailNextCall("");
  SetJournalling(true);
  notices::Notify(ChangeKind::Reset);
}

}  // namespace koremu
