// A log dialog as the host sees it: its construction record and the named widgets it built.
#pragma once

#include "WidgetNames.h"
#include "koremu/Commands.h"

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class KORVidFraWindow;
class KORVidWidget;

namespace korhost {

// The check boxes and value labels a dialog builds, in the order the dump lists them.
inline constexpr auto kDialogCheckBoxes = std::to_array(vrttc_widgets::kCheckBoxes);
inline constexpr auto kDialogValueLabels = std::to_array(vrttc_widgets::kValueLabels);
inline constexpr const char* kDialogFilterCombo = vrttc_widgets::kLogLevelCombo;
inline constexpr const char* kDialogEditor = vrttc_widgets::kLogEditor;
inline constexpr const char* kDialogProgressBar = vrttc_widgets::kProgressBar;

// What a person or a dump sees of one dialog. A widget the dialog did not build (or a dialog
// that was never built) reads as an empty optional; a destroyed dialog has only its id, its
// destruction and an unarmed drain.
struct DialogState {
  int id = 0;
  bool destroyed = false;
  bool drainArmed = false;
  bool hasToolWindow = false;
  std::optional<std::string> window;  // current when its tool window was created
  bool visible = false;                // the tool window's content is on screen
  std::optional<std::string> title;
  std::vector<std::pair<std::string, std::optional<bool>>> checks;  // kDialogCheckBoxes order
  // The box's visible flag: render-info box, progress box, log box.
  std::optional<bool> renderInfoBox;
  std::optional<bool> progressInfoBox;
  std::optional<bool> logBox;
  bool hasFilter = false;
  int filterSelected = -1;
  std::vector<std::string> filterLines;
  std::vector<std::pair<std::string, std::optional<std::string>>> labels;  // kDialogValueLabels
  std::optional<int> progressBar;
  std::optional<std::vector<std::string>> editor;
};

// Every log dialog the module constructed, in that order (not one the host created by name);
// a dialog's id is its index.
std::vector<koremu::CommandRecord> LogDialogs();
// Reads dialog `id`; false when there is none.
bool ReadDialog(int id, DialogState& state);

// The widgets a user acts on; null when the dialog is destroyed or did not build them.
KORVidFraWindow* DialogToolWindow(const koremu::CommandRecord& dialog);
KORVidWidget* DialogWidget(const koremu::CommandRecord& dialog, const std::string& name,
                           int occurrence = 0);

}  // namespace korhost
