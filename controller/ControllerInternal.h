// Helpers shared by the controller's source files; not part of the controller's interface.
#pragma once

#include "KOREventSubscriber.h"
#include "KORFrmWindow.h"
#include "RayTracingHeaderId.h"

namespace vrttc_controller {

// The viewer's view-mode bit of live ray-traced rendering.
constexpr unsigned int kRayTracingViewMode = 0x200000;
// Host check states.
constexpr int kCheckedState = 3;
constexpr int kUncheckedState = 0;
// The settings repository whose modifications carry the viewers' view-mode changes.
constexpr const char* kFrameSettingsRepository = "FrameGeneral";

// The distributed headers, whenever they are presented, checked or synchronised as a pair.
inline constexpr RayTracingHeaderId kDistributedPair[] = {DistributedNuvelarToggle,
                                                          DistributedNuvelarToggleView};

// The current layout's current window, or null without a layout.
inline KORFrmWindow* CurrentWindow() {
  KORFrmLayout* layout = KORFrmLayout::GetCurrentLayout();
  return layout ? layout->GetCurrentWindow() : nullptr;
}

// A controller handler as the host's callback mechanism takes it.
template <typename Method>
KORSubscriberMethod AsSubscriberMethod(Method method) {
  return static_cast<KORSubscriberMethod>(method);
}

}  // namespace vrttc_controller
