// One checkable action per listed command header, on the toolbar and in the menu, in list order.
#include "HeaderActions.h"

#include "HostBridge.h"
#include "Icons.h"

#include "koremu/Headers.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QToolBar>

namespace korgui {

HeaderActions::HeaderActions(HostBridge& bridge, QToolBar* toolbar, QMenu* menu, QWidget* owner)
    : QObject(owner), _bridge(bridge), _toolbar(toolbar), _menu(menu), _owner(owner) {
  connect(&bridge, &HostBridge::headerListChanged, this, &HeaderActions::Rebuild);
  connect(&bridge, &HostBridge::headersChanged, this, &HeaderActions::Refresh);
  Rebuild();
}

QAction* HeaderActions::ActionFor(const std::string& name) const {
  for (std::size_t i = 0; i < _names.size(); ++i)
    if (_names[i] == name) return _actions[i];
  return nullptr;
}

void HeaderActions::Rebuild() {
  std::vector<std::string> names;
  for (const koremu::HeaderView& h : koremu::DescribeHeaders()) names.push_back(h.name);
  if (names == _names) {
    Refresh();
    return;
  }
  for (QAction* action : _actions) {
    // Later: the list may change while one of these actions is being triggered.
    _toolbar->removeAction(action);
    _menu->removeAction(action);
    _owner->removeAction(action);
    action->deleteLater();
  }
  _actions.clear();
  _names = names;
  for (std::size_t i = 0; i < _names.size(); ++i) {
    auto* action = new QAction(_owner);
    action->setObjectName(QString::fromStdString(_names[i]));
    action->setCheckable(true);
    // Works wherever the focus is, a tool window included, as the host's accelerators do.
    action->setShortcutContext(Qt::ApplicationShortcut);
    connect(action, &QAction::triggered, this, [this, i] { Clicked(i); });
    _owner->addAction(action);
    _toolbar->addAction(action);
    _menu->addAction(action);
    _actions.push_back(action);
  }
  Refresh();
}

void HeaderActions::Refresh() {
  const std::vector<koremu::HeaderView> views = koremu::DescribeHeaders();
  for (std::size_t i = 0; i < _actions.size() && i < views.size(); ++i) {
    const koremu::HeaderView& h = views[i];
    QAction* action = _actions[i];
    const QString title = QString::fromStdString(h.title);
    QString text = title;
    action->setText(text.replace('&', QStringLiteral("&&")));  // an & in a title is no mnemonic
    const QIcon icon = IconNamed(QString::fromStdString(h.icon));
    action->setIcon(icon);
    action->setProperty(kIconNameProperty, QString::fromStdString(h.icon));
    // Without a picture the toolbar shows the header's name.
    action->setIconText(icon.isNull() ? QString::fromStdString(h.name) : title);
    const QKeySequence shortcut = QKeySequence::fromString(QString::fromStdString(h.accelerator));
    action->setShortcut(shortcut);
    action->setToolTip(shortcut.isEmpty() ? title
                                          : title + QStringLiteral(" (") +
                                                shortcut.toString(QKeySequence::NativeText) +
                                                QStringLiteral(")"));
    action->setChecked(h.check == 3);
    action->setEnabled(h.available);
  }
}

void HeaderActions::Clicked(std::size_t index) {
  if (index >= _names.size()) return;
  const std::string name = _names[index];
  std::string error;
  _bridge.Select(name, error);
  // Qt has toggled the action already; the header decides what it shows.
  Refresh();
}

}  // namespace korgui
