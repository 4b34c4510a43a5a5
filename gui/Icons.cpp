// The toolbar's pictures: icon names the module hands over, resolved to the SVG files we draw.
#include "Icons.h"

#include <QFileInfo>
#include <QHash>

namespace korgui {

QString IconPath(const QString& name) {
  QString base = name;
  const int dot = base.lastIndexOf('.');
  if (dot > 0) base.truncate(dot);
  return QStringLiteral(":/icons/") + base + QStringLiteral(".svg");
}

QIcon IconNamed(const QString& name) {
  static QHash<QString, QIcon> cache;
  if (name.isEmpty()) return QIcon();
  auto found = cache.find(name);
  if (found != cache.end()) return *found;
  const QString path = IconPath(name);
  // A name, not a path: nothing from outside chooses which file is read.
  const bool plain = !name.contains('/') && !name.contains('\\');
  const QIcon icon = plain && QFileInfo::exists(path) ? QIcon(path) : QIcon();
  cache.insert(name, icon);
  return icon;
}

}  // namespace korgui
