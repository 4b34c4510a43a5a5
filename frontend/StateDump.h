// The host's observable state as one JSON object, drawn from the host's side only.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace korhost {

// The name of the log dialog commands as the host sees them constructed.
inline constexpr const char* kLogDialogCommandName = "RayTracingLogDialog";
// The module korhost loads when no name is given.
inline constexpr const char* kDefaultModule = "VisRayTracingToggleCommand";

// clock_ms, module_loaded, frame, current_layout, windows, headers, renderer, dialogs,
// in that order.
nlohmann::ordered_json DumpState();
// The same on one line; invalid UTF-8 in host texts is replaced rather than thrown on.
std::string DumpStateLine();

}  // namespace korhost
