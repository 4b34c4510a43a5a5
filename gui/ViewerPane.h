// A 3D window's content: its viewer's picture and a status line (ray tracing, passes, hardware,
// the renderer's last error).
#pragma once

#include <QImage>
#include <QWidget>

#include <memory>
#include <string>

class QLabel;

namespace koremu {
struct Picture;
}

namespace korgui {

class ViewerPane : public QWidget {
  Q_OBJECT

 public:
  explicit ViewerPane(std::string window, QWidget* parent = nullptr);

  const std::string& WindowName() const { return _window; }
  // Reads the window's state from the host: its view mode, its hardware, its render progress.
  void Refresh();
  QString StatusText() const;
  bool RayTracing() const { return _rayTracing; }
  // What the viewer shows now: its render's image or its normal display; null when the host
  // renders nothing (the pane then draws a stand-in of its own).
  const QImage& Image() const { return _image; }
  int Passes() const { return _passes; }
  // The renderer's last error, until the window's next image; empty when there is none.
  const QString& LastError() const { return _lastError; }

 public slots:
  // The viewer's picture and render progress, read again (on the GUI thread).
  void RefreshImage();

 private:
  class Picture;
  std::string _window;
  Picture* _picture;
  QLabel* _status;
  bool _rayTracing = false;
  bool _hasViewer = true;
  QImage _image;  // over _snapshot's bytes
  std::shared_ptr<const koremu::Picture> _snapshot;
  int _passes = -1;  // -1: no render's image shown
  int _target = 0;
  QString _hardware;
  QString _lastError;
};

}  // namespace korgui
