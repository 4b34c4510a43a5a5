// The renderer settings as a panel: hardware mode, distributed flag, host name and port, and the
// desktop host's own resolution scale.
#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace korgui {

class HostBridge;

// Each edit reaches the host when it is committed (a choice made, Enter, the focus leaving a
// field that was edited), as one `set` would; typing alone sends nothing.
class SettingsPanel : public QWidget {
  Q_OBJECT

 public:
  SettingsPanel(HostBridge& bridge, QWidget* parent = nullptr);

  QComboBox* Hardware() const { return _hardware; }
  QCheckBox* Distributed() const { return _distributed; }
  QLineEdit* Hostname() const { return _hostname; }
  QLineEdit* Port() const { return _port; }
  QComboBox* ResolutionScale() const { return _resolution; }
  // The scale as a divisor of the panes' device pixels (1, 2, 4).
  int ResolutionDivisor() const;

  // A port a person types is one a socket can have; scripts set any value the settings hold.
  static constexpr unsigned int kMaxPort = 65535;

 signals:
  // An edit the panel did not send, and why.
  void refused(const QString& why);
  // The user chose another resolution scale; the panes' renders follow it.
  void resolutionScaleChanged(int divisor);

 public slots:
  // Shows the host's settings; a field being edited keeps what the user typed.
  void Refresh();

 private:
  void CommitHostname();
  void CommitPort();

  HostBridge& _bridge;
  QComboBox* _hardware;
  QCheckBox* _distributed;
  QLineEdit* _hostname;
  QLineEdit* _port;
  QComboBox* _resolution;
};

}  // namespace korgui
