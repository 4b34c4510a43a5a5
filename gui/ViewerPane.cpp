// A 3D window's content: its viewer's picture, a status line, and the view's mouse and keys.
#include "ViewerPane.h"

#include "HostBridge.h"
#include "RenderSize.h"

#include "koremu/Frame.h"
#include "koremu/Renderer.h"
#include "koremu/Rendering.h"
#include "koremu/Viewport.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace korgui {

// Draws the image, or the normal display when no image has come; hands the mouse and the keys
// to the pane.
class ViewerPane::PictureView : public QWidget {
 public:
  explicit PictureView(ViewerPane* pane) : QWidget(pane), _pane(pane) {
    setObjectName(QStringLiteral("picture"));
    setMinimumSize(240, 150);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // A click or a wheel turn gives the pane the focus, and with it the view's keys.
    setFocusPolicy(Qt::WheelFocus);
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    _pane->FollowSize();
  }
  void showEvent(QShowEvent* event) override {
    QWidget::showEvent(event);
    _pane->FollowSize();
  }
  bool event(QEvent* event) override {
    // Another screen may have another pixel ratio: as many device pixels, another size.
    if (event->type() == QEvent::ScreenChangeInternal) _pane->FollowSize();
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
    if (event->type() == QEvent::DevicePixelRatioChange) _pane->FollowSize();
#endif
    return QWidget::event(event);
  }
  void mousePressEvent(QMouseEvent* event) override {
    _pane->StartDrag(event->button(), event->modifiers(), event->position());
  }
  void mouseMoveEvent(QMouseEvent* event) override { _pane->MoveDrag(event->position()); }
  void mouseReleaseEvent(QMouseEvent* event) override { _pane->EndDrag(event->button()); }
  void wheelEvent(QWheelEvent* event) override { _pane->WheelTurned(event->angleDelta().y()); }
  void keyPressEvent(QKeyEvent* event) override {
    if (!_pane->KeyTyped(event->key(), event->modifiers())) QWidget::keyPressEvent(event);
  }
  void focusInEvent(QFocusEvent* event) override {
    QWidget::focusInEvent(event);
    update();
  }
  void focusOutEvent(QFocusEvent* event) override {
    QWidget::focusOutEvent(event);
    update();
  }

  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    Draw(p, rect());
    // Where the view's keys go.
    if (hasFocus()) {
      QColor frame = palette().color(QPalette::Highlight);
      frame.setAlpha(200);
      p.setPen(QPen(frame, 2));
      p.setBrush(Qt::NoBrush);
      p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
  }

 private:
  void Draw(QPainter& p, const QRectF& r) {
    if (!_pane->_image.isNull()) {
      // The whole pane, never letterboxed: the render has the pane's aspect once its size
      // followed; until then (or after a script's resize) the middle of the image fills it.
      const QImage& image = _pane->_image;
      const double zoom = std::max(r.width() / image.width(), r.height() / image.height());
      const QSizeF shown(r.width() / zoom, r.height() / zoom);
      const QRectF source(QPointF((image.width() - shown.width()) / 2, (image.height() - shown.height()) / 2),
                          shown);
      // Pixel for pixel once the render follows the pane: no filtering to pay for.
      const QSizeF device = r.size() * devicePixelRatioF();
      p.setRenderHint(QPainter::SmoothPixmapTransform, QSizeF(image.size()) != device);
      p.drawImage(r, image, source);
      return;
    }
    // The host renders nothing (its renderer is off): a stand-in of the normal display.
    if (!_pane->_hasViewer) {
      p.fillRect(r, QColor(90, 90, 90));
      p.setPen(Qt::white);
      p.drawText(r, Qt::AlignCenter, QStringLiteral("no viewer"));
      return;
    }
    // The normal display: a floor, a back wall and a shaded ball; warmer while ray tracing.
    const bool rt = _pane->_rayTracing;
    QLinearGradient wall(r.topLeft(), r.bottomLeft());
    wall.setColorAt(0, rt ? QColor(70, 52, 40) : QColor(58, 66, 82));
    wall.setColorAt(0.62, rt ? QColor(150, 112, 80) : QColor(120, 132, 150));
    wall.setColorAt(0.621, rt ? QColor(96, 74, 58) : QColor(80, 86, 96));
    wall.setColorAt(1, rt ? QColor(48, 36, 28) : QColor(40, 44, 50));
    p.fillRect(r, wall);
    const double radius = std::min(r.width(), r.height()) * 0.22;
    const QPointF centre(r.center().x(), r.height() * 0.58);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 70));
    p.drawEllipse(QPointF(centre.x() + radius * 0.25, r.height() * 0.62 + radius * 0.9), radius * 1.1,
                  radius * 0.25);
    QRadialGradient ball(centre - QPointF(radius * 0.4, radius * 0.4), radius * 1.4);
    ball.setColorAt(0, rt ? QColor(255, 236, 190) : QColor(230, 230, 235));
    ball.setColorAt(1, rt ? QColor(190, 70, 20) : QColor(90, 100, 120));
    p.setBrush(ball);
    p.drawEllipse(centre, radius, radius);
    p.setPen(QColor(255, 255, 255, 200));
    QFont font = p.font();
    font.setPointSizeF(font.pointSizeF() * 1.3);
    font.setBold(true);
    p.setFont(font);
    p.drawText(r.adjusted(10, 8, -10, -8), Qt::AlignLeft | Qt::AlignTop,
               QString::fromStdString(_pane->_window) +
                   (rt ? QStringLiteral(" \u2014 ray tracing") : QStringLiteral(" \u2014 normal display")));
  }

  ViewerPane* _pane;
};

ViewerPane::ViewerPane(HostBridge& bridge, std::string window, int divisor, QWidget* parent)
    : QWidget(parent),
      _bridge(bridge),
      _window(std::move(window)),
      _picture(new PictureView(this)),
      _status(new QLabel(this)),
      _divisor(divisor) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(_picture, 1);
  _status->setObjectName(QStringLiteral("status"));
  _status->setContentsMargins(6, 2, 6, 2);
  layout->addWidget(_status);
  Refresh();
}

void ViewerPane::Refresh() {
  bool rayTracing = false;
  bool hasViewer = false;
  for (const koremu::WindowView& w : koremu::DescribeWindows()) {
    if (w.name != _window) continue;
    rayTracing = w.raytracing;
    hasViewer = w.viewer;
  }
  // While it ray-traces, the viewer renders with the settings it last took up.
  koremu::RendererView renderer = koremu::DescribeRenderer();
  koremu::QualityView quality;
  if (rayTracing && koremu::DescribeQuality(_window, quality) && quality.updateCount > 0)
    renderer = quality.lastTaken;
  _rayTracing = rayTracing;
  _hasViewer = hasViewer;
  _hardware = renderer.hardware ? QStringLiteral("GPU") : QStringLiteral("CPU");
  if (renderer.distributed && rayTracing) _hardware += QStringLiteral(", distributed");
  RefreshImage();
}

namespace {

// The snapshot's bytes as a QImage, without a copy: the image holds the snapshot while it lives.
QImage ImageOf(const std::shared_ptr<const koremu::Picture>& snapshot) {
  const koremu::Picture& picture = *snapshot;
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.rgb.size() < static_cast<std::size_t>(picture.width) * picture.height * 3)
    return QImage();
  auto* held = new std::shared_ptr<const koremu::Picture>(snapshot);
  return QImage(
      picture.rgb.data(), picture.width, picture.height, picture.width * 3, QImage::Format_RGB888,
      [](void* info) { delete static_cast<std::shared_ptr<const koremu::Picture>*>(info); }, held);
}

// The view's name; a custom one says its projection, which the named views have by their name.
QString ViewNameOf(const std::string& window) {
  koremu::WindowCamera camera;
  if (!koremu::DescribeCamera(window, camera)) return {};
  QString name = QString::fromLatin1(render::ViewName(camera.view));
  if (camera.view == render::View::Custom)
    name += camera.camera.projection == render::Camera::Projection::Orthographic ? QStringLiteral(" (orthographic)")
                                                                                : QStringLiteral(" (perspective)");
  return name;
}

}  // namespace

void ViewerPane::RefreshImage() {
  koremu::RenderView render;
  if (koremu::RenderingEnabled() && koremu::DescribeRender(_window, render)) {
    std::string error;
    std::shared_ptr<const koremu::Picture> snapshot = koremu::WindowSnapshot(_window, error);
    // A pass the pane shows already, or none: nothing to do.
    if (snapshot && snapshot != _snapshot) {
      _image = ImageOf(snapshot);
      _snapshot = std::move(snapshot);
    }
    koremu::DescribeRender(_window, render);  // after the snapshot: the view it is of
    _behindView = render.shownViewChanges != render.viewChanges;
    _passes = render.showsRender ? render.passes : -1;
    _target = render.target;
    _lastError = QString::fromStdString(render.lastError);
    _viewName = ViewNameOf(_window);
    // A viewer made after the pane, or one the host had not made yet: its size is asked for now.
    if (_asked.isEmpty()) FollowSize();
  } else {
    _image = QImage();
    _snapshot.reset();
    _passes = -1;
    _behindView = false;
    _lastError.clear();
    _viewName.clear();
    _asked = QSize();
  }
  _status->setText(StatusText());
  _picture->update();
}

QString ViewerPane::StatusText() const {
  const QString passes = _passes < 0 ? QStringLiteral("\u2013")
                                     : QStringLiteral("%1 / %2").arg(_passes).arg(_target);
  QString text = QStringLiteral("Ray tracing: %1   Passes: %2   %3")
                     .arg(_rayTracing ? QStringLiteral("on") : QStringLiteral("off"), passes, _hardware);
  // A failure no log dialog took in is still seen here, until the window's next image.
  if (!_viewName.isEmpty()) text += QStringLiteral("   View: ") + _viewName;
  if (!_lastError.isEmpty()) text += QStringLiteral("   Error: ") + _lastError;
  return text;
}

QWidget* ViewerPane::PictureWidget() const { return _picture; }

QSize ViewerPane::WantedRenderSize() const {
  return RenderSizeFor(_picture->size(), _picture->devicePixelRatioF(), _divisor);
}

void ViewerPane::SetResolutionDivisor(int divisor) {
  if (divisor == _divisor) return;
  _divisor = divisor;
  FollowSize();
}

void ViewerPane::FollowSize() {
  if (_sizeQueued) return;
  _sizeQueued = true;
  QMetaObject::invokeMethod(this, [this] { SendSize(); }, Qt::QueuedConnection);
}

void ViewerPane::SendSize() {
  _sizeQueued = false;
  // A pane not on screen (another layout's tab) has no size of its own yet.
  if (!_picture->isVisible()) return;
  koremu::RenderView render;
  if (!koremu::RenderingEnabled() || !koremu::DescribeRender(_window, render)) return;
  const QSize wanted = WantedRenderSize();
  if (wanted == _asked) return;
  _asked = wanted;
  std::string error;
  if (!_bridge.Resize(_window, wanted.width(), wanted.height(), error)) emit refused(QString::fromStdString(error));
}

void ViewerPane::StartDrag(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPointF at) {
  if (_drag != DragAction::None) return;  // one drag at a time; other buttons wait for its end
  _drag = DragActionOf(button, modifiers);
  _dragButton = button;
  _dragAt = at;
  switch (_drag) {
    case DragAction::Orbit: _picture->setCursor(Qt::ClosedHandCursor); break;
    case DragAction::Pan: _picture->setCursor(Qt::SizeAllCursor); break;
    case DragAction::Zoom: _picture->setCursor(Qt::SizeVerCursor); break;
    case DragAction::None: break;
  }
}

void ViewerPane::MoveDrag(QPointF at) {
  if (_drag == DragAction::None) return;
  const QPointF delta = at - _dragAt;
  if (delta.isNull()) return;
  _dragAt = at;
  std::string error;
  Done(Drag(_bridge, _window, _drag, delta, _picture->height(), error), error);
}

void ViewerPane::EndDrag(Qt::MouseButton button) {
  if (button != _dragButton) return;
  _drag = DragAction::None;
  _dragButton = Qt::NoButton;
  _picture->unsetCursor();
}

void ViewerPane::WheelTurned(int angleDelta) {
  std::string error;
  Done(Wheel(_bridge, _window, angleDelta, error), error);
}

bool ViewerPane::KeyTyped(int key, Qt::KeyboardModifiers modifiers) {
  const KeyAction action = KeyActionOf(key, modifiers);
  if (action.kind == KeyAction::Kind::None) return false;
  std::string error;
  Done(DoKeyAction(_bridge, _window, action, error), error);
  return true;
}

void ViewerPane::Done(bool done, const std::string& error) {
  if (!done) emit refused(QString::fromStdString(error));
}


}  // namespace korgui
