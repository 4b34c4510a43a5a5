// The host world as a whole: its reset, and subscription counts by publisher name.
#include "objects/Subscriptions.h"
#include "world/World.h"
#include "rendering/RenderInternal.h"

#include "koremu/Renderer.h"

namespace koremu::detail {

void ResetWorld() {
  // No render may report while the world goes; their threads are joined with their viewers.
  rendering::HaltAll();
  // Registrations first, so that nothing is delivered to a subscriber while the world goes.
  world::ResetLogManager();
  // Windows before layouts: a window's destruction still reads its layout.
  world::ResetWindows();
  world::ResetLayouts();
  world::ResetRepositories();
  world::ResetRendererSettings();
  world::ResetFrame();
  // The frame and the repositories stand from the start, as in a running host: live-object
  // counts then change only with what a module makes.
  world::MakeFrame();
  world::MakeRepositories();
}

}  // namespace koremu::detail

namespace koremu {

int SubscriptionCount(const std::string& publisherName) {
  if (publisherName == "logmanager") return world::LogRegistrationCount();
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
