// A 3D window's content: its viewer's picture and a status line (ray tracing, passes, hardware).
#include "ViewerPane.h"

#include "koremu/Frame.h"
#include "koremu/Renderer.h"
#include "koremu/Rendering.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QVBoxLayout>

namespace korgui {

// Draws the image, or the normal display when no image has come.
class ViewerPane::Picture : public QWidget {
 public:
  explicit Picture(ViewerPane* pane) : QWidget(pane), _pane(pane) {
    setMinimumSize(240, 150);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    if (!_pane->_image.isNull()) {
      const QImage scaled = _pane->_image.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
      p.fillRect(r, QColor(32, 34, 38));
      p.drawImage(QPointF((width() - scaled.width()) / 2.0, (height() - scaled.height()) / 2.0), scaled);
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

 private:
  ViewerPane* _pane;
};

ViewerPane::ViewerPane(std::string window, QWidget* parent)
    : QWidget(parent), _window(std::move(window)), _picture(new Picture(this)), _status(new QLabel(this)) {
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
    _passes = render.showsRender ? render.passes : -1;
    _target = render.target;
    _lastError = QString::fromStdString(render.lastError);
  } else {
    _image = QImage();
    _snapshot.reset();
    _passes = -1;
    _lastError.clear();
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
  if (!_lastError.isEmpty()) text += QStringLiteral("   Error: ") + _lastError;
  return text;
}


}  // namespace korgui
