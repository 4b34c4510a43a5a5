// The widget toolkit as the host application and tests see it: find widgets, act as the user.
#pragma once

#include <string>
#include <vector>

class KORCommand;
class KORFrmWindow;
class KORVidWidget;
class KORVidFraWindow;

namespace koremu {

// The widgets created with `command` as parent, in creation order (borrowed; valid while the
// command lives). Names may repeat.
std::vector<KORVidWidget*> WidgetsOf(const KORCommand* command);
// The first widget of that name created under `command`, or null; `occurrence` picks a later one.
KORVidWidget* FindWidget(const KORCommand* command, const std::string& name, int occurrence = 0);
// The first tool window created under `command`, or null.
KORVidFraWindow* ToolWindowOf(const KORCommand* command);
// The window that was current in the current layout when the tool window was created.
KORFrmWindow* CurrentWindowAtCreation(const KORVidFraWindow* window);

// The user clicks a check box (any KORVidCtlButton) so that it ends `checked`. False when the
// widget is no button.
bool UserSetCheck(KORVidWidget* widget, bool checked);
// The user selects line `line` of a combo. False when it is no combo or has no such line.
bool UserSelectLine(KORVidWidget* widget, int line);
// The user asks to close a tool window (its close notification is sent; with auto-close on,
// the window is also hidden).
void UserClose(KORVidFraWindow* window);

// The editor's text split into lines (without line ends).
std::vector<std::string> EditorLines(const KORVidWidget* editor);
// Combo lines' texts.
std::vector<std::string> ComboLines(const KORVidWidget* combo);
// Whether a widget is shown: its visible flag and every container up to its tool window.
bool IsShown(const KORVidWidget* widget);
// The height in rows that a tool window has after its last re-fit: the content's visible rows.
int FittedRows(const KORVidFraWindow* window);

// A picture in text of a tool window and its tree, for people.
std::string DrawToolWindow(const KORVidFraWindow* window);

}  // namespace koremu
