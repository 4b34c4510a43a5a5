// A 3D window's content: its viewer's picture and a status line (ray tracing, passes, hardware).
#pragma once

#include <QImage>
#include <QWidget>

#include <string>

class QLabel;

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

 public slots:
  // A finished image of the viewer (delivered by a queued signal); null: the normal display.
  void SetImage(const QImage& image, int passes);

 private:
  class Picture;
  std::string _window;
  Picture* _picture;
  QLabel* _status;
  bool _rayTracing = false;
  bool _hasViewer = true;
  QImage _image;
  int _passes = -1;  // -1: nothing rendered yet
  QString _hardware;
};

}  // namespace korgui
