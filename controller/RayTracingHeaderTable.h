// Every fact about the module's command headers, in one constant table that the maps, the add-in, the registrations and the header and command classes read.
#pragma once

#include "RayTracingHeaderId.h"

#include <array>
#include <cstddef>
#include <span>

// The four icon names of one header, one per presentation.
struct HeaderIconSet {
  const char* idle;
  const char* activeHere;
  const char* activeElsewhere;
  const char* unavailable;

  const char* For(HeaderPresentation presentation) const {
    switch (presentation) {
      case HeaderPresentation::Idle:
        return idle;
      case HeaderPresentation::ActiveHere:
        return activeHere;
      case HeaderPresentation::ActiveElsewhere:
        return activeElsewhere;
      case HeaderPresentation::Unavailable:
        break;
    }
    return unavailable;
  }
};

// What a header stands for in the controller's rules.
enum class HeaderRole {
  Distributed,        // renders on the distributed rendering server
  Local,              // renders in this process
  Main,               // the main toggle: its icon follows the mode
  Log,                // shows and hides the log dialog
  ControllerRequest,  // no header: marks a request the controller makes itself
};

// When the add-in creates a header.
enum class HeaderCreation {
  Always,
  WithLogGroup,     // unless "VisNuvelarEnableRayTracingLog" is defined
  WithFlyoutGroup,  // unless "VisNuvelarEnableRTTCFlyout" is defined
  Never,
};

struct HeaderFacts {
  RayTracingHeaderId id;
  const char* name;          // the header's name in the host's list
  const char* headerClass;   // the header's class (its meta-class name); null when none
  const char* commandClass;  // the command the header starts (its class dictionary name); null when none
  HeaderCreation creation;
  HeaderRole role;
  HeaderIconSet icons;     // with the CPU, or whatever the hardware
  HeaderIconSet gpuIcons;  // with the GPU
  const char* accelerator;  // null when none
};

namespace vrttc_headers {

inline constexpr HeaderIconSet kDistributedViewIcons = {
    "I_RayTracingToggle_DST", "IP_RayTracingToggle_DST", "IP_RayTracingToggle_DST_ACT",
    "I_RayTracingToggle_NA"};
inline constexpr HeaderIconSet kCpuIcons = {"I_RayTracingToggle", "IP_RayTracingToggle",
                                            "IP_RayTracingToggle_ACT", "I_RayTracingToggle_NA"};
inline constexpr HeaderIconSet kGpuIcons = {"I_RayTracingToggle_GPU", "IP_RayTracingToggle_GPU",
                                            "IP_RayTracingToggle_GPU_ACT", "I_RayTracingToggle_NA"};
inline constexpr HeaderIconSet kLocalLiveIcons = {"I_RdgLiveRenderNuvelar", "I_RdgLiveRenderOnNuvelar",
                                                  "I_RdgLiveRenderNuvelar", "I_RdgLiveRenderNuvelar"};
inline constexpr HeaderIconSet kDistributedLiveIcons = {
    "I_RdgLiveRenderDistributedNuvelar", "I_RdgLiveRenderOnDistributedNuvelar",
    "I_RdgLiveRenderDistributedNuvelar", "I_RdgLiveRenderDistributedNuvelar"};
// Plain while the current window's dialog is hidden, pressed while it is shown.
inline constexpr HeaderIconSet kLogIcons = {"I_RayTracingToggle_LOG", "IP_RayTracingToggle_LOG",
                                            "I_RayTracingToggle_LOG", "I_RayTracingToggle_LOG"};
inline constexpr HeaderIconSet kNoIcons = {"I_RayTracingToggle_NA", "I_RayTracingToggle_NA",
                                           "I_RayTracingToggle_NA", "I_RayTracingToggle_NA"};

// By identifier. The header and command classes are the names the host creates and lists them
// by, so they stay as they are even where they do not follow the header's name: the classes of
// "DistributedNuvelarToggleView" are DNuvelarRayTracingToggleCommand(Header), those of
// "LocalNuvelarToggleView" SharedRayTracingToggleCommand(Header). The C++ classes are
// instances of one template each over the identifier (RayTracingToggleCommandHeaders.h,
// RayTracingToggleCommands.h), named after these.
inline constexpr std::array<HeaderFacts, 7> kHeaderTable = {{
    {DistributedNuvelarToggleView, "DistributedNuvelarToggleView",
     "DNuvelarRayTracingToggleCommandHeader", "DNuvelarRayTracingToggleCommand",
     HeaderCreation::WithFlyoutGroup, HeaderRole::Distributed, kDistributedViewIcons,
     kDistributedViewIcons, nullptr},
    {LocalNuvelarToggleView, "LocalNuvelarToggleView", "SharedRayTracingToggleCommandHeader",
     "SharedRayTracingToggleCommand", HeaderCreation::WithFlyoutGroup, HeaderRole::Local, kCpuIcons,
     kGpuIcons, nullptr},
    {LocalNuvelarToggle, "LocalNuvelarToggle", "LocalRayTracingToggleCommandHeader",
     "LocalRayTracingToggleCommand", HeaderCreation::Always, HeaderRole::Local, kLocalLiveIcons,
     kLocalLiveIcons, nullptr},
    {DistributedNuvelarToggle, "DistributedNuvelarToggle", "DistributedRayTracingToggleCommandHeader",
     "DistributedRayTracingToggleCommand", HeaderCreation::Always, HeaderRole::Distributed,
     kDistributedLiveIcons, kDistributedLiveIcons, nullptr},
    {RayTracingToggleHdr, "RayTracingToggleHdr", "RayTracingToggleCommandHeader",
     "RayTracingToggleCommand", HeaderCreation::Always, HeaderRole::Main, kCpuIcons, kGpuIcons,
     nullptr},
    {NuvelarRenderingLog, "NuvelarRenderingLog", "NuvelarRenderingLogDialogCommandHeader",
     "NuvelarRenderingLogDialogCommand", HeaderCreation::WithLogGroup, HeaderRole::Log, kLogIcons,
     kLogIcons, "Alt+Shift+L"},
    {NotValidCmd, "NotValidCmd", nullptr, nullptr, HeaderCreation::Never,
     HeaderRole::ControllerRequest, kNoIcons, kNoIcons, nullptr},
}};

// The row of an identifier; one the table lacks gets the controller-request row, which names no
// header, shows no icon and is in no rule. (No pointer is compared in it: GCC's undefined
// behaviour sanitizer keeps such a comparison out of constant expressions.)
constexpr const HeaderFacts& FactsOf(RayTracingHeaderId id) {
  for (const HeaderFacts& facts : kHeaderTable)
    if (facts.id == id) return facts;
  return kHeaderTable[NotValidCmd];
}

constexpr bool HasRole(RayTracingHeaderId id, HeaderRole role) { return FactsOf(id).role == role; }
constexpr bool IsDistributedHeader(RayTracingHeaderId id) { return HasRole(id, HeaderRole::Distributed); }
constexpr bool IsLocalHeader(RayTracingHeaderId id) { return HasRole(id, HeaderRole::Local); }
// Identifiers 0 to 4: the headers that switch ray tracing.
constexpr bool IsActivationHeader(RayTracingHeaderId id) {
  return IsDistributedHeader(id) || IsLocalHeader(id) || HasRole(id, HeaderRole::Main);
}

constexpr bool RowsFollowIdentifiers() {
  for (std::size_t index = 0; index < kHeaderTable.size(); ++index)
    if (kHeaderTable[index].id != static_cast<RayTracingHeaderId>(index)) return false;
  return true;
}
static_assert(RowsFollowIdentifiers(), "the header table lists the identifiers in order");

// Walks of the activation headers in the orders the controller's steps take them.
using HeaderOrder = std::span<const RayTracingHeaderId>;

}  // namespace vrttc_headers
