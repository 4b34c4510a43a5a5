// Change notices: a front end that shows the host live learns here what changed, instead of polling.
//
// A listener is called synchronously on the thread that made the change, after the change is
// stored; most changes happen on the interactive thread, time-outs may be added from any thread.
// A listener reads what it needs and returns: it must not change the host from inside the call.
#pragma once

#include <functional>

namespace koremu {

enum class ChangeKind {
  Header,      // a listed header's icon, check state, availability, title or accelerator
  HeaderList,  // a header entered or left the list
  Windows,     // layouts, windows, the current layout or window
  Viewer,      // a viewer's view mode or what the quality manager did to it
  Renderer,    // the renderer settings
  Widget,      // a widget's own state (text, check, lines, value, visibility, flags)
  WidgetTree,  // a widget was created or destroyed, or placed in a container
  TimeOuts,    // a time-out was added
  Render,      // a viewer's render started or stopped, or finished a pass (any thread)
  Reset,       // ResetHost ran
};

struct Change {
  ChangeKind kind;
  // What changed (a KORCommandHeader*, KORVidWidget*, viewer...), or null. Only an identity:
  // a WidgetTree notice may name a widget that is being destroyed.
  const void* subject = nullptr;
  // For WidgetTree: the widget is being destroyed.
  bool destroyed = false;
};

using ChangeListener = std::function<void(const Change&)>;

// Returns the listener's id (never 0).
int AddChangeListener(ChangeListener listener);
void RemoveChangeListener(int id);

}  // namespace koremu
