// Asks for a new layout's name and makes it the current layout.
#include "LayoutNameDialog.h"

#include "HostBridge.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace korgui {

LayoutNameDialog::LayoutNameDialog(HostBridge& bridge, QWidget* parent)
    : QDialog(parent), _bridge(bridge), _name(new QLineEdit(this)), _problem(new QLabel(this)) {
  setObjectName(QStringLiteral("layoutNameDialog"));
  setWindowTitle(QStringLiteral("New layout"));
  _name->setObjectName(QStringLiteral("layoutName"));
  _problem->setObjectName(QStringLiteral("layoutProblem"));
  _problem->setTextFormat(Qt::PlainText);  // the name is shown as it was typed
  _problem->setWordWrap(true);
  QPalette palette = _problem->palette();
  palette.setColor(QPalette::WindowText, QColor(176, 0, 32));
  _problem->setPalette(palette);
  _problem->hide();
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &LayoutNameDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &LayoutNameDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Layout name:"), this));
  layout->addWidget(_name);
  layout->addWidget(_problem);
  layout->addWidget(buttons);
}

void LayoutNameDialog::accept() {
  std::string error;
  if (_bridge.SetLayout(_name->text().toStdString(), error)) {
    QDialog::accept();
    return;
  }
  // Said here, where the name can be changed, rather than after the dialog has gone.
  _problem->setText(QString::fromStdString(error));
  _problem->show();
  _name->setFocus();
  _name->selectAll();
}

}  // namespace korgui
