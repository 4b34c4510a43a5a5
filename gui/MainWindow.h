// The host's main window: the headers' toolbar and menu, layouts as tabs of 3D windows, settings.
#pragma once

#include <QMainWindow>

#include <map>
#include <string>

class QMdiArea;
class QMdiSubWindow;
class QTabWidget;

namespace korgui {

class HeaderActions;
class HostBridge;
class SettingsPanel;
class ToolWindows;
class ViewerPane;

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit MainWindow(HostBridge& bridge, QWidget* parent = nullptr);
  ~MainWindow() override;

  HeaderActions& Headers() const { return *_headers; }
  ToolWindows& Tools() const { return *_tools; }
  SettingsPanel& Settings() const { return *_settings; }
  QTabWidget* Tabs() const { return _tabs; }
  // The sub-window showing host window `name`, or null.
  QMdiSubWindow* SubWindow(const std::string& name) const;
  ViewerPane* Pane(const std::string& name) const;
  // A name for File > New window that no window has.
  static std::string FreeWindowName();

 public slots:
  // Tabs, sub-windows, the current layout and window and every pane, from the host.
  void SyncWindows();
  void NewWindow();
  void NewLayout();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  QMdiArea* AreaOf(const std::string& layout);
  void SubWindowActivated(QMdiSubWindow* sub);
  void TabChosen(int index);
  void Report(const std::string& error);

  HostBridge& _bridge;
  HeaderActions* _headers = nullptr;
  ToolWindows* _tools = nullptr;
  SettingsPanel* _settings = nullptr;
  QTabWidget* _tabs = nullptr;
  std::map<std::string, QMdiArea*> _areas;          // by layout
  std::map<std::string, QMdiSubWindow*> _windows;   // by host window
  bool _syncing = false;  // what SyncWindows itself changes sends nothing to the host
};

}  // namespace korgui
