// Asks for a new layout's name and makes it the current layout; a name the host refuses is said in
// the dialog, which stays open for another.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;

namespace korgui {

class HostBridge;

class LayoutNameDialog : public QDialog {
  Q_OBJECT

 public:
  LayoutNameDialog(HostBridge& bridge, QWidget* parent);

  QLineEdit* Name() const { return _name; }
  // Why the host refused the last name; hidden until it refuses one.
  QLabel* Problem() const { return _problem; }

 public slots:
  void accept() override;

 private:
  HostBridge& _bridge;
  QLineEdit* _name;
  QLabel* _problem;
};

}  // namespace korgui
