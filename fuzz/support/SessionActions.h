// What the fuzzers do to the host as a user, a renderer or the rest of the application would.
#pragma once

#include "FuzzSupport.h"
#include "WidgetNames.h"

#include <string>

class KORCommand;
class KORVidFraWindow;

namespace vrttc_fuzz {

inline const char* const kHeaderNames[] = {"DistributedNuvelarToggleView", "LocalNuvelarToggleView",
                                           "LocalNuvelarToggle",           "DistributedNuvelarToggle",
                                           "RayTracingToggleHdr",          "NuvelarRenderingLog"};
using vrttc_widgets::kCheckBoxes;
inline constexpr int kWindowSlots = 4;

// The user selects a header when it exists and is available; false otherwise.
bool SelectIfPossible(const std::string& header);
// Window W<slot> created (in layout `layout`) when missing, else activated; `withViewer` for a new one.
void CreateOrActivateWindow(int slot, const std::string& layout, bool withViewer);
// Window W<slot> deleted when it exists.
void DeleteWindowSlot(int slot, bool currentFirst);
// A log record of arbitrary content, from the log manager's thread or from this one.
void EmitArbitraryRecord(Input& in);

// The user acts on a dialog when it is on screen: flips a check box, picks a filter line, closes it.
void FlipCheckBox(KORCommand* dialog, int box);
void PickFilterLine(KORCommand* dialog, int line);
void CloseDialog(KORCommand* dialog);
bool DialogOnScreen(KORCommand* dialog);

// Every line of a dialog's log starts with the "[hh:mm:ss][Level]" prefix, with a valid time.
void CheckLogLines(KORCommand* dialog);

}  // namespace vrttc_fuzz
