// Subscription counts by publisher name, across the host world and the renderer's log manager.
#include "objects/Subscriptions.h"
#include "world/World.h"
#include "RenderInternal.h"
#include "koremu/WholeHost.h"

namespace koremu {

// Tries the name in a fixed order: the two reserved words, then repositories, layouts and live
// windows. Only the first match is counted, so a layout hides a window of the same name. An
// unknown name gives 0, just like a publisher without subscriptions.
int SubscriptionCount(const std::string& publisherName) {
  if (publisherName == "logmanager") return rendering::LogRegistrationCount();
  if (publisherName == "dispatcher") {
    KORBaseUnknown* dispatcher = world::ExistingDispatcher();
    return dispatcher ? detail::RegistrationCount(dispatcher) : 0;
  }
  if (KORSettingRepository* repository = world::ExistingRepository(publisherName))
    return detail::RegistrationCount(repository);
  if (world::EmuLayout* layout = world::FindLayout(publisherName))
    return detail::RegistrationCount(layout);
  if (world::EmuWindow* window = world::FindLiveWindow(publisherName))
    return detail::RegistrationCount(window);
  return 0;
}

}  // namespace koremu
