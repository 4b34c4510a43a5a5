// The renderer settings as a panel: hardware mode, distributed flag, host name and port, and the
// resolution scale.
#include "SettingsPanel.h"

#include "HostBridge.h"
#include "RenderSize.h"

#include "koremu/Renderer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QRegularExpressionValidator>

namespace korgui {

SettingsPanel::SettingsPanel(HostBridge& bridge, QWidget* parent)
    : QWidget(parent),
      _bridge(bridge),
      _hardware(new QComboBox(this)),
      _distributed(new QCheckBox(QStringLiteral("Distributed rendering"), this)),
      _hostname(new QLineEdit(this)),
      _port(new QLineEdit(this)),
      _resolution(new QComboBox(this)) {
  _hardware->setObjectName(QStringLiteral("hardware"));
  _distributed->setObjectName(QStringLiteral("distributed"));
  _hostname->setObjectName(QStringLiteral("hostname"));
  _port->setObjectName(QStringLiteral("port"));
  _resolution->setObjectName(QStringLiteral("resolutionScale"));
  _resolution->setToolTip(QStringLiteral("The 3D windows render this part of their pixels on screen"));
  for (const int divisor : ResolutionDivisors())
    _resolution->addItem(divisor == 1 ? QStringLiteral("1") : QStringLiteral("1/%1").arg(divisor), divisor);
  _hardware->addItems({QStringLiteral("CPU"), QStringLiteral("GPU")});
  _hostname->setPlaceholderText(QStringLiteral("render server"));
  // Digits only, no more than a port has; the range is checked when the edit is committed.
  _port->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,5}")), _port));
  auto* form = new QFormLayout(this);
  form->addRow(QStringLiteral("Hardware"), _hardware);
  form->addRow(QString(), _distributed);
  form->addRow(QStringLiteral("Host name"), _hostname);
  form->addRow(QStringLiteral("Port"), _port);
  form->addRow(QStringLiteral("Resolution"), _resolution);

  // activated and clicked come from the user only; a refresh from the host sends nothing back.
  connect(_hardware, &QComboBox::activated, this, [this](int index) {
    if (index != koremu::DescribeRenderer().hardware) _bridge.SetHardware(index);
  });
  connect(_distributed, &QCheckBox::clicked, this, [this](bool on) { _bridge.SetDistributed(on); });
  connect(_resolution, &QComboBox::currentIndexChanged, this,
          [this] { emit resolutionScaleChanged(ResolutionDivisor()); });
  connect(_hostname, &QLineEdit::editingFinished, this, &SettingsPanel::CommitHostname);
  connect(_port, &QLineEdit::editingFinished, this, &SettingsPanel::CommitPort);
  connect(&bridge, &HostBridge::rendererChanged, this, &SettingsPanel::Refresh);
  Refresh();
}

void SettingsPanel::CommitHostname() {
  if (!_hostname->isModified()) return;  // the focus left a field nobody edited
  _hostname->setModified(false);
  const std::string text = _hostname->text().toStdString();
  if (text != koremu::DescribeRenderer().hostname) _bridge.SetHostname(text);
}

void SettingsPanel::CommitPort() {
  if (!_port->isModified()) return;
  _port->setModified(false);
  bool ok = false;
  const qulonglong value = _port->text().toULongLong(&ok);
  if (!ok || value > kMaxPort) {
    if (ok) emit refused(QStringLiteral("port %1 is out of range: 0 to %2").arg(value).arg(kMaxPort));
    Refresh();  // not a port: the field shows the host's value again
    return;
  }
  if (value != koremu::DescribeRenderer().port) _bridge.SetPort(static_cast<unsigned int>(value));
}

int SettingsPanel::ResolutionDivisor() const { return _resolution->currentData().toInt(); }

void SettingsPanel::Refresh() {
  const koremu::RendererView r = koremu::DescribeRenderer();
  _hardware->setCurrentIndex(r.hardware ? 1 : 0);
  _distributed->setChecked(r.distributed);
  if (!_hostname->isModified()) _hostname->setText(QString::fromStdString(r.hostname));
  if (!_port->isModified()) _port->setText(QString::number(r.port));
}

}  // namespace korgui
