// The host's main window: the headers' toolbar and menu, layouts as tabs of 3D windows, settings.
#pragma once

#include <QMainWindow>

#include <map>
#include <string>

class QActionGroup;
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
  // What the View menu acts on: the host's current window; empty when there is none.
  static std::string CurrentWindowName();
  // Makes the picture of window `name` as big as a render of `width` x `height` at the pane's
  // resolution scale, as the user would by dragging its edge; false when the pane cannot be so.
  bool ResizePane(const std::string& name, int width, int height);

 public slots:
  // Tabs, sub-windows, the current layout and window and every pane, from the host.
  void SyncWindows();
  void NewWindow();
  void NewLayout();
  // File > Open...: a scene for every window, chosen in a file dialog.
  void OpenScene();
  // A scene file for every window, by the rules of `open FILE`: inside the current folder.
  void OpenSceneFile(const QString& path);
  // Every pane shows its window's view again.
  void RefreshPanes();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  QMdiArea* AreaOf(const std::string& layout);
  void SubWindowActivated(QMdiSubWindow* sub);
  void TabChosen(int index);
  void Report(const std::string& error);
  void BuildViewMenu();
  void ShowViewMenu();

  HostBridge& _bridge;
  HeaderActions* _headers = nullptr;
  ToolWindows* _tools = nullptr;
  SettingsPanel* _settings = nullptr;
  QTabWidget* _tabs = nullptr;
  QActionGroup* _views = nullptr;
  QAction* _orthographic = nullptr;
  std::map<std::string, QMdiArea*> _areas;          // by layout
  std::map<std::string, QMdiSubWindow*> _windows;   // by host window
  bool _syncing = false;  // what SyncWindows itself changes sends nothing to the host
};

}  // namespace korgui
