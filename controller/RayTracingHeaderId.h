// Identifiers of the module's command headers and the render configuration pair.
#pragma once

#include "KORManageNuvelarRepository.h"
#include "KORString.h"

#include <cstdint>
#include <map>

// One of the module's command headers; 6 marks a request the controller makes itself. The
// facts of each stand in RayTracingHeaderTable.h.
typedef std::int32_t RayTracingHeaderId;

enum : RayTracingHeaderId {
  DistributedNuvelarToggleView = 0,
  LocalNuvelarToggleView = 1,
  LocalNuvelarToggle = 2,
  DistributedNuvelarToggle = 3,
  RayTracingToggleHdr = 4,
  NuvelarRenderingLog = 5,
  NotValidCmd = 6
};

// The identifier of a request the controller makes itself, in reaction to an event, rather than
// a header's command (the host's name for it is NotValidCmd).
inline constexpr RayTracingHeaderId kControllerRequest = NotValidCmd;

// The hardware mode and distributed flag read from and written to the renderer's settings.
struct RenderConfiguration {
  KORManageNuvelarRepository::eHardwareMode hardwareMode = KORManageNuvelarRepository::CPU;
  unsigned char distributed = 0;
  bool operator==(const RenderConfiguration& other) const {
    return hardwareMode == other.hardwareMode && distributed == other.distributed;
  }
  bool operator!=(const RenderConfiguration& other) const { return !(*this == other); }
};

// The look asked of an activation header.
enum class HeaderPresentation : std::int32_t { Idle, ActiveHere, ActiveElsewhere, Unavailable };

// The process-wide map from identifier to header name: filled at load, emptied at unload.
// Looking up an identifier it lacks raises std::out_of_range("invalid map<K, T> key").
class RayTracingHeaderNames {
 public:
  static const KORString& NameOf(RayTracingHeaderId id);
  static void Fill();
  static void Clear();
  static const std::map<RayTracingHeaderId, KORString>& Map();
};
