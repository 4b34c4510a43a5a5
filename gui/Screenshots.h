// Pictures of the GUI: the main window to FILE.png, each shown tool window to FILE-N.png.
#pragma once

#include <QString>
#include <QStringList>

namespace korgui {

class MainWindow;

// The files written, main window first; empty with `error` when one could not be written.
QStringList SaveScreenshots(MainWindow& window, const QString& path, QString& error);

}  // namespace korgui
