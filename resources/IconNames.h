// Icon names the module hands to the host for its log dialog (the headers' stand in the header table).
#pragma once

namespace vrttc_icons {

// The log dialog's tool window.
inline constexpr const char* kLogDialogWindow = "I_RayTracingToggle_LOG.png";
// The host application's own live-log header, reset when the dialog is closed.
inline constexpr const char* kLiveRenderLogHeader = "LiveRenderLog";
inline constexpr const char* kLiveRenderLogIcon = "I_RdgLiveLog";

}  // namespace vrttc_icons
