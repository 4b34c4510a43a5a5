// A 3D window's content: its viewer's picture and a status line (ray tracing, passes, hardware,
// the view, the renderer's last error). The picture takes the mouse and, while it has the focus,
// the keys that move the view; its render is as big as the picture is on screen.
#pragma once

#include "ViewNavigation.h"

#include <QImage>
#include <QSize>
#include <QWidget>

#include <memory>
#include <string>

class QLabel;

namespace koremu {
struct Picture;
}

namespace korgui {

class HostBridge;

class ViewerPane : public QWidget {
  Q_OBJECT

 public:
  // `divisor`: the resolution scale, 1 for every device pixel (see RenderSize.h).
  ViewerPane(HostBridge& bridge, std::string window, int divisor, QWidget* parent = nullptr);

  const std::string& WindowName() const { return _window; }
  // Reads the window's state from the host: its view mode, its hardware, its render progress.
  void Refresh();
  QString StatusText() const;
  bool RayTracing() const { return _rayTracing; }
  // What the viewer shows now: its render's image or its normal display; null when the host
  // renders nothing (the pane then draws a stand-in of its own).
  const QImage& Image() const { return _image; }
  int Passes() const { return _passes; }
  // The picture shown is of an earlier view than the window's (its normal display is drawn).
  bool BehindView() const { return _behindView; }
  // The renderer's last error, until the window's next image; empty when there is none.
  const QString& LastError() const { return _lastError; }
  // The view's name as the dump has it ("top", "custom"...); empty without a render.
  const QString& ViewName() const { return _viewName; }
  // The widget that shows the picture and takes the mouse and the view's keys.
  QWidget* PictureWidget() const;
  // The render's size the picture on screen asks for, and the size it last asked the host for
  // (empty before the first).
  QSize WantedRenderSize() const;
  QSize AskedRenderSize() const { return _asked; }
  int ResolutionDivisor() const { return _divisor; }
  void SetResolutionDivisor(int divisor);
  // Asks the host for the picture's size now, if it has not yet.
  void FollowSizeNow() { SendSize(); }

 signals:
  // The host refused what the user did here, and why.
  void refused(const QString& why);

 public slots:
  // The viewer's picture and render progress, read again (on the GUI thread).
  void RefreshImage();

 private:
  class PictureView;
  // Asks the host for the picture's size, once Qt's loop is free again: a resize comes in many
  // steps, and the host may not be called back while Qt lays out the window.
  void FollowSize();
  void SendSize();
  void StartDrag(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPointF at);
  void MoveDrag(QPointF at);
  void EndDrag(Qt::MouseButton button);
  void WheelTurned(int angleDelta);
  bool KeyTyped(int key, Qt::KeyboardModifiers modifiers);
  void Done(bool done, const std::string& error);

  HostBridge& _bridge;
  std::string _window;
  PictureView* _picture;
  QLabel* _status;
  bool _rayTracing = false;
  bool _hasViewer = true;
  QImage _image;  // over _snapshot's bytes
  std::shared_ptr<const koremu::Picture> _snapshot;
  int _passes = -1;  // -1: no render's image shown
  bool _behindView = false;
  int _target = 0;
  QString _hardware;
  QString _lastError;
  QString _viewName;
  int _divisor = 1;
  QSize _asked;
  bool _sizeQueued = false;
  DragAction _drag = DragAction::None;
  Qt::MouseButton _dragButton = Qt::NoButton;
  QPointF _dragAt;
};

}  // namespace korgui
