// The controller's subscriptions to settings repositories and to the layout.
#include "RayTracingToggleCommandController.h"

#include "ControllerInternal.h"
#include "KORFrmWindow.h"
#include "KORSettingRepository.h"

using namespace vrttc_controller;

namespace {

// In the order of the controller's render settings subscriptions.
const char* const kRenderSettingsRepositories[5] = {"NuvelarPreciseRepository", "KORVisRayTracing",
                                                     "PictoriaSettings", "RenderingLiveSettings",
                                                     "RenderingBatchSettings"};
// The order in which they are given up.
const int kRenderSettingsRemovalOrder[5] = {1, 0, 2, 3, 4};

KORSettingRepository* Repository(const char* name) {
  return KORSettingRepository::GetRepository(name, 0, 1, nullptr);
}

}  // namespace

// The repository is stored even when the lookup gives null, and the id is then left untouched. A
// null repository therefore marks a slot that has nothing to remove.
void RayTracingToggleCommandController::SubscribeSettings(SettingsSubscription& subscription,
                                                          const char* repositoryName) {
  subscription.repository = Repository(repositoryName);
  if (subscription.repository) {
    // Render and frame repositories share this handler, and the client data is null, so it cannot
    // tell the handler which repository changed.
    subscription.id = AddCallback(
        this, subscription.repository, KORSettingRepository::Repository_Modified,
        AsSubscriberMethod(&RayTracingToggleCommandController::OnSettingsModified), nullptr);
  }
}

// Slot i pairs with name i, so both arrays must keep the same length and order. No guard stops a
// second call from overwriting the stored ids: pair each call with UnsubscribeRenderSettings.
void RayTracingToggleCommandController::SubscribeRenderSettings() {
  for (int i = 0; i < 5; ++i) SubscribeSettings(_renderSettings[i], kRenderSettingsRepositories[i]);
}

void RayTracingToggleCommandController::UnsubscribeRenderSettings() {
  // The values are slot indices: slot 1 (KORVisRayTracing) goes first, then slot 0
  // (NuvelarPreciseRepository), then 2, 3 and 4.
  for (int index : kRenderSettingsRemovalOrder) {
    const SettingsSubscription& subscription = _renderSettings[index];
    if (subscription.repository) RemoveCallback(this, subscription.repository, subscription.id);
  }
}

void RayTracingToggleCommandController::SubscribeFrameSettings() {
  // An id of 1 or more means subscribed, so repeated calls register once. If the repository was
  // not found, the id stays 0 and a later call tries again.
  if (_frameSettings.id >= 1) return;
  SubscribeSettings(_frameSettings, kFrameSettingsRepository);
}

void RayTracingToggleCommandController::UnsubscribeFrameSettings() {
  if (_frameSettings.id < 1) return;
  if (_frameSettings.repository) RemoveCallback(this, _frameSettings.repository, _frameSettings.id);
  // Zero lets SubscribeFrameSettings register again; the old repository pointer stays until that
  // call replaces it.
  _frameSettings.id = 0;
}

void RayTracingToggleCommandController::SubscribeLayout() {
  KORFrmLayout* layout = KORFrmLayout::GetCurrentLayout();
  // Without a layout the flag stays false, so UnsubscribeLayout does nothing.
  if (!layout) return;
  _windowDeletedId =
      AddCallback(this, layout, KORFrmWindow::WINDOW_DELETED,
                  AsSubscriberMethod(&RayTracingToggleCommandController::OnLayoutWindowDeleted),
                  nullptr);
  _windowDeactivatedId =
      AddCallback(this, layout, KORFrmWindow::WINDOW_DEACTIVATED,
                  AsSubscriberMethod(&RayTracingToggleCommandController::OnWindowDeactivated),
                  nullptr);
  // Both ids belong to this layout, so it is remembered with them for the removal.
  _subscribedLayout = KORBaseUnknown_WR(layout);
  _layoutSubscribed = true;
}

void RayTracingToggleCommandController::UnsubscribeLayout() {
  // Removed from the layout they were made on, which need not be the current one any more;
  // a layout that is gone took its registrations with it.
  if (!_layoutSubscribed) return;
  if (KORBaseUnknown* layout = _subscribedLayout.Get()) {
    RemoveCallback(this, layout, _windowDeletedId);
    RemoveCallback(this, layout, _windowDeactivatedId);
  }
  _subscribedLayout = KORBaseUnknown_WR();
  _layoutSubscribed = false;
}
