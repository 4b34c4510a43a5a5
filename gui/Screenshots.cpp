// Pictures of the GUI: the main window to FILE.png, each shown tool window to FILE-N.png.
#include "Screenshots.h"

#include "MainWindow.h"
#include "ToolWindows.h"

#include <QCoreApplication>
#include <QPixmap>

namespace korgui {

QStringList SaveScreenshots(MainWindow& window, const QString& path, QString& error) {
  // Whatever is pending (layouts, repaints) is done before the pictures are taken.
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  QString stem = path;
  if (stem.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive)) stem.chop(4);
  QStringList written;
  auto save = [&](QWidget* widget, const QString& file) {
    if (!widget->grab().save(file, "PNG")) {
      error = file + QStringLiteral(": cannot be written");
      return false;
    }
    written << file;
    return true;
  };
  if (!save(&window, stem + QStringLiteral(".png"))) return {};
  int n = 0;
  for (ToolWindowView* tool : window.Tools().Shown())
    if (!save(tool, stem + QStringLiteral("-%1.png").arg(++n))) return {};
  return written;
}

}  // namespace korgui
