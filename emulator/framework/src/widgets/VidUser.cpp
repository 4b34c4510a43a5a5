// What the user does to widgets: clicking check boxes, choosing combo lines, closing windows.
#include "objects/Subscriptions.h"
#include "widgets/Vid.h"
#include "koremu/Widgets.h"

namespace koremu {

bool UserSetCheck(KORVidWidget* widget, bool checked) {
  auto* button = dynamic_cast<KORVidCtlButton*>(widget);
  if (!button) return false;
  vid::Hold hold(button);
  const int state = checked ? 1 : 0;
  const bool changed = button->GetCheckState() != state;
  button->SetCheckState(state);
  if (changed) vid::Fire(button, KORVidCtlButton::CheckStateChanged);
  vid::Fire(button, KORVidCtlButton::Click);
  return true;
}

bool UserSelectLine(KORVidWidget* widget, int line) {
  auto* combo = dynamic_cast<KORVidCtlBaseCombo*>(widget);
  if (!combo || line < 0 || line >= static_cast<int>(KORVidWidgetAccess::Of(combo).lines.size())) {
    return false;
  }
  combo->SetSelectedIndex(line);
  vid::Fire(combo, KORVidCtlBaseCombo::ComboSelect);
  return true;
}

void UserClose(KORVidFraWindow* window) {
  if (!window) return;
  vid::Hold hold(window);  // a subscriber may destroy the window's command meanwhile
  detail::Publish(window, window->GetCloseNotification(), window, nullptr);
  if (KORVidWidgetAccess::Of(window).autoClose) window->SetVisibleFlag(0);
}

}  // namespace koremu
