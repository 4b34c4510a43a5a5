// The emulated host as a whole: reset between sessions and tests, and where resources are read.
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
#include "koremu/Host.h"
#include "koremu/Journal.h"
#include "loop/ChangeNotices.h"

namespace {

std::string& Resources() {
  static auto* directory = new std::string;
  return *directory;
}

}  // namespace

namespace koremu {

void ResetHost() {
  core::RunPendingDestructions();
  core::ResetLoop();
  core::ResetHeaders();
  core::RunPendingDestructions();
  vid::DestroyWidgetsOf(nullptr);  // widgets made without a command belong to no one else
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

void SetResourceDirectory(const std::string& directory) {
  Resources() = directory;
  core::ClearCatalogCache();
}

const std::string& ResourceDirectory() { return Resources(); }

}  // namespace koremu
