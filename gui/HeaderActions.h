// One checkable action per listed command header, on the toolbar and in the menu, in list order.
#pragma once

#include <QObject>

#include <string>
#include <vector>

class QAction;
class QMenu;
class QToolBar;
class QWidget;

namespace korgui {

class HostBridge;

// The property of an action that holds its header's icon name.
inline constexpr const char* kIconNameProperty = "korIcon";

// The actions never keep a look of their own: after every change of a header and after every
// click, check state, availability, icon, text and shortcut are set back from the header.
class HeaderActions : public QObject {
  Q_OBJECT

 public:
  HeaderActions(HostBridge& bridge, QToolBar* toolbar, QMenu* menu, QWidget* owner);

  // In the header list's order; the action of a header carries its name as object name.
  const std::vector<QAction*>& Actions() const { return _actions; }
  // The action the host presses for `name`: the first listed of that name, or null.
  QAction* ActionFor(const std::string& name) const;

 public slots:
  void Rebuild();
  void Refresh();

 private:
  void Clicked(std::size_t index);

  HostBridge& _bridge;
  QToolBar* _toolbar;
  QMenu* _menu;
  QWidget* _owner;
  std::vector<QAction*> _actions;
  std::vector<std::string> _names;
};

}  // namespace korgui
