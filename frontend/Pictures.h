// Text pictures of the host's state for people: the toolbar's headers, windows, dialogs.
#pragma once

#include <string>
#include <vector>

namespace korhost {

// A table with a header row, drawn in plain ASCII with aligned columns (widths counted in
// characters, not bytes).
std::string DrawTable(const std::vector<std::string>& columns,
                      const std::vector<std::vector<std::string>>& rows);

// One row per header in list order: check mark, name, availability, icon, title, accelerator.
std::string DrawHeaders();
// One row per window: name, layout, current, viewer, ray tracing.
std::string DrawWindows();
// How many callback registrations each publisher holds: the six settings repositories, the
// frame dispatcher, the renderer's log manager, then `layouts` and the live windows.
std::string DrawSubscriptions(const std::vector<std::string>& layouts);
// Log dialog `id`: a frame with its number, window, visibility and, with `internals`, its drain
// time-out and the rows its tool window fitted itself to, then its tool window as the toolkit
// draws it; false when there is no such dialog.
bool DrawDialog(int id, std::string& picture, bool internals = true);

}  // namespace korhost
