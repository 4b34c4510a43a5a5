// The host's main window: the headers' toolbar and menu, layouts as tabs of 3D windows, settings.
#include "MainWindow.h"

#include "HeaderActions.h"
#include "HostBridge.h"
#include "LayoutNameDialog.h"
#include "SettingsPanel.h"
#include "ToolWindows.h"
#include "ViewNavigation.h"
#include "ViewerPane.h"

#include "koremu/Frame.h"
#include "koremu/Viewport.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDockWidget>
#include <QFileDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPixmap>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>

#include <algorithm>
#include <cmath>
#include <set>

namespace korgui {

namespace {

// The host window's name is stored on its sub-window under this property. SyncWindows writes it;
// SubWindowActivated and eventFilter read it back to get from a Qt object to the name the bridge
// calls need.
const char* const kWindowProperty = "korWindow";

}  // namespace

// The order of construction matters. The toolbar and the rendering menu exist before
// HeaderActions, which takes both, and the tabs and the settings panel exist before the closing
// SyncWindows, which adds tabs and reads the panel's resolution divisor for each new pane.
MainWindow::MainWindow(HostBridge& bridge, QWidget* parent) : QMainWindow(parent), _bridge(bridge) {
  setWindowTitle(QStringLiteral("korhost"));
  setObjectName(QStringLiteral("korhost-main"));
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  QAction* newWindow = file->addAction(QStringLiteral("New &window"), this, &MainWindow::NewWindow);
  newWindow->setObjectName(QStringLiteral("newWindow"));
  newWindow->setShortcut(QKeySequence::New);
  QAction* newLayout = file->addAction(QStringLiteral("New &layout..."), this, &MainWindow::NewLayout);
  newLayout->setObjectName(QStringLiteral("newLayout"));
  QAction* open = file->addAction(QStringLiteral("&Open..."), this, &MainWindow::OpenScene);
  open->setObjectName(QStringLiteral("openScene"));
  open->setShortcut(QKeySequence::Open);
  open->setToolTip(QStringLiteral("Every window shows a scene file (.obj, .gltf, .glb) of the current folder"));
  file->addSeparator();
  // Quit goes through close(), so closeEvent runs and sets its flags just as when the user closes
  // the window by its frame.
  file->addAction(QStringLiteral("&Quit"), this, &QWidget::close)->setShortcut(QKeySequence::Quit);
  BuildViewMenu();
  QMenu* rendering = menuBar()->addMenu(QStringLiteral("&Rendering"));
  rendering->setObjectName(QStringLiteral("renderingMenu"));
  QMenu* host = menuBar()->addMenu(QStringLiteral("&Host"));
  QAction* access = host->addAction(QStringLiteral("Access &changed"), this, [this] { _bridge.AccessChanged(); });
  access->setObjectName(QStringLiteral("accessChanged"));
  access->setToolTip(QStringLiteral("The frame tells its subscribers that the user's access changed"));

  auto* toolbar = addToolBar(QStringLiteral("Ray tracing"));
  toolbar->setObjectName(QStringLiteral("headerToolbar"));
  toolbar->setIconSize(QSize(32, 32));
  toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
  _headers = new HeaderActions(bridge, toolbar, rendering, this);

  _tabs = new QTabWidget(this);
  _tabs->setObjectName(QStringLiteral("layouts"));
  _tabs->setDocumentMode(true);
  setCentralWidget(_tabs);
  // The first tab added to an empty tab widget makes it emit currentChanged. Tabs are added inside
  // SyncWindows, where _syncing makes TabChosen return at once, so filling the tabs sends no
  // layout to the host.
  connect(_tabs, &QTabWidget::currentChanged, this, &MainWindow::TabChosen);

  auto* dock = new QDockWidget(QStringLiteral("Renderer settings"), this);
  dock->setObjectName(QStringLiteral("settingsDock"));
  // Closable is left out: the dock can be moved and floated but has no close button.
  dock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
  _settings = new SettingsPanel(bridge, dock);
  dock->setWidget(_settings);
  connect(_settings, &SettingsPanel::refused, this, [this](const QString& why) { Report(why.toStdString()); });
  addDockWidget(Qt::RightDockWidgetArea, dock);

  _tools = new ToolWindows(bridge, this);
  // This reaches the panes that exist now. A pane made later gets the divisor through its
  // constructor in SyncWindows.
  connect(_settings, &SettingsPanel::resolutionScaleChanged, this, [this](int divisor) {
    for (auto& [name, sub] : _windows)
      if (auto* pane = qobject_cast<ViewerPane*>(sub->widget())) pane->SetResolutionDivisor(divisor);
  });
  connect(&bridge, &HostBridge::windowsChanged, this, &MainWindow::SyncWindows);
  connect(&bridge, &HostBridge::viewChanged, this, &MainWindow::RefreshPanes);
  connect(&bridge, &HostBridge::renderChanged, this, [this] {
    // Only a window that renders, showed a render until now, or waits for the normal display of
    // its view has a new picture.
    for (auto& [name, sub] : _windows) {
      auto* pane = qobject_cast<ViewerPane*>(sub->widget());
      if (pane && (pane->RayTracing() || pane->Passes() >= 0 || pane->BehindView())) pane->RefreshImage();
    }
  });
  connect(&bridge, &HostBridge::hostError, this, [this](const QString& message) {
    qWarning("%s", qPrintable(message));
    statusBar()->showMessage(message, 10000);
  });
  statusBar()->showMessage(QStringLiteral("Ready"));
  resize(1100, 700);
  // Windows and layouts that were there before the signals above were connected announce
  // themselves no more, so the first state is fetched here.
  SyncWindows();
}

MainWindow::~MainWindow() {
  // The tabs and areas die after this destructor; what they signal on the way reaches nobody.
  disconnect(_tabs, nullptr, this, nullptr);
  for (auto& [name, area] : _areas) disconnect(area, nullptr, this, nullptr);
  _tools->SetClosingDown();
}

// Returns the area of `layout`, making it and its tab when there is none yet. Call it with
// _syncing set, as SyncWindows does, because adding a tab can change the current one and so reach
// TabChosen.
QMdiArea* MainWindow::AreaOf(const std::string& layout) {
  auto found = _areas.find(layout);
  if (found != _areas.end()) return found->second;
  auto* area = new QMdiArea(_tabs);
  // TabChosen reads the layout's name back from here. The tab's text would not do as a key, since
  // Qt treats an ampersand in it as a mnemonic mark.
  area->setObjectName(QString::fromStdString(layout));
  area->setBackground(QColor(70, 74, 80));
  connect(area, &QMdiArea::subWindowActivated, this, &MainWindow::SubWindowActivated);
  _tabs->addTab(area, QString::fromStdString(layout));
  _areas[layout] = area;
  return area;
}

QMdiSubWindow* MainWindow::SubWindow(const std::string& name) const {
  auto found = _windows.find(name);
  return found == _windows.end() ? nullptr : found->second;
}

ViewerPane* MainWindow::Pane(const std::string& name) const {
  QMdiSubWindow* sub = SubWindow(name);
  return sub ? qobject_cast<ViewerPane*>(sub->widget()) : nullptr;
}

// Compares what is shown with what the host lists and changes only the difference, so it can run
// at any time and repeatedly. With sub-windows A and B and host windows B and C, C gets a pane, B
// keeps its own and A is taken away. Additions come first, then removals, then the panes' refresh,
// and last the current tab and window, which need the final set.
void MainWindow::SyncWindows() {
  // The old value is put back at the end instead of false. After closeEvent has set the flag for
  // good, a late sync must not open the way to the host again.
  const bool wasSyncing = _syncing;
  _syncing = true;
  for (const std::string& layout : koremu::LayoutNames()) AreaOf(layout);
  const std::vector<koremu::WindowView> windows = koremu::DescribeWindows();
  std::set<std::string> live;
  std::string current;
  for (const koremu::WindowView& w : windows) {
    live.insert(w.name);
    // Noted before the skip below, since the current window is often one that already has its
    // sub-window.
    if (w.current) current = w.name;
    if (_windows.count(w.name)) continue;
    auto* pane = new ViewerPane(_bridge, w.name, _settings->ResolutionDivisor());
    pane->setObjectName(QString::fromStdString(w.name));
    connect(pane, &ViewerPane::refused, this, [this](const QString& why) { Report(why.toStdString()); });
    // The area wraps the pane in a sub-window, and from then on sub->widget() is the pane; the
    // casts to ViewerPane elsewhere rely on that.
    QMdiSubWindow* sub = AreaOf(w.layout)->addSubWindow(pane);
    sub->setProperty(kWindowProperty, QString::fromStdString(w.name));
    sub->setWindowTitle(QString::fromStdString(w.name));
    // Without an icon of its own a sub-window's title bar shows the toolkit's logo.
    static const QIcon noIcon = [] {
      QPixmap blank(16, 16);
      blank.fill(Qt::transparent);
      return QIcon(blank);
    }();
    sub->setWindowIcon(noIcon);
    sub->setObjectName(QString::fromStdString(w.name));
    // Lets eventFilter see the close request before the sub-window acts on it.
    sub->installEventFilter(this);
    sub->show();
    _windows[w.name] = sub;
    sub->mdiArea()->tileSubWindows();  // a new window gets its share of the layout
  }
  for (auto it = _windows.begin(); it != _windows.end();) {
    if (live.count(it->first)) {
      ++it;
      continue;
    }
    QMdiSubWindow* sub = it->second;
    // erase returns the next valid position, so the pointer is taken out of the entry first and
    // the loop does not advance by itself here.
    it = _windows.erase(it);
    sub->removeEventFilter(this);
    // Taken out now, while activations send nothing; destroyed later, since it may be the one
    // whose close the user asked for just now.
    if (QMdiArea* area = sub->mdiArea()) area->removeSubWindow(sub);
    sub->hide();
    // removeSubWindow has left it without a parent, so no area will delete it; this call does,
    // once control is back in the event loop.
    sub->deleteLater();
  }
  // Layouts go only with a reset of the host; their tabs with them.
  const std::vector<std::string> layouts = koremu::LayoutNames();
  for (auto it = _areas.begin(); it != _areas.end();) {
    if (std::find(layouts.begin(), layouts.end(), it->first) != layouts.end()) {
      ++it;
      continue;
    }
    // removeTab only takes the page out of the tab widget and does not delete it, hence the
    // deleteLater below.
    _tabs->removeTab(_tabs->indexOf(it->second));
    disconnect(it->second, nullptr, this, nullptr);
    it->second->deleteLater();
    it = _areas.erase(it);
  }
  for (auto& [name, sub] : _windows)
    if (auto* pane = qobject_cast<ViewerPane*>(sub->widget())) pane->Refresh();
  const std::string layout = koremu::CurrentLayoutName();
  if (!layout.empty()) _tabs->setCurrentWidget(AreaOf(layout));
  QMdiSubWindow* active = SubWindow(current);
  // Each area remembers an active sub-window of its own. Clearing it in the areas that do not hold
  // the current window leaves at most one marked across all tabs, and none when the host has no
  // current window.
  for (auto& [name, area] : _areas)
    if (!active || active->mdiArea() != area) area->setActiveSubWindow(nullptr);
  if (active) active->mdiArea()->setActiveSubWindow(active);
  // Both names are filled in by one call to arg, which replaces in a single pass. A layout whose
  // name contains %2 is therefore shown as it is, where two chained calls would put the window's
  // name into it.
  statusBar()->showMessage(QStringLiteral("Layout: %1   Window: %2")
                               .arg(layout.empty() ? QStringLiteral("none") : QString::fromStdString(layout),
                                    current.empty() ? QStringLiteral("none") : QString::fromStdString(current)));
  _syncing = wasSyncing;
}

// Carries a user's click on a 3D window to the host. Activations caused by SyncWindows, or coming
// from an area whose tab is not in front, are dropped, so the host hears only of a window in the
// layout being shown.
void MainWindow::SubWindowActivated(QMdiSubWindow* sub) {
  // No active sub-window: the focus went to a tool window or elsewhere, which the host ignores.
  if (_syncing || !sub || sub->mdiArea() != _tabs->currentWidget()) return;
  const std::string name = sub->property(kWindowProperty).toString().toStdString();
  for (const koremu::WindowView& w : koremu::DescribeWindows())
    if (w.name == name && w.current) return;  // already current: nothing to send
  // A sub-window can outlast its host window until the next sync; such a leftover is not
  // activated.
  if (!koremu::FindWindow(name)) return;
  std::string error;
  if (!_bridge.Activate(name, error)) Report(error);
}

// Makes the layout of the chosen tab current in the host. The index is -1 when the last tab has
// gone, and a tab whose layout is already current sends nothing.
void MainWindow::TabChosen(int index) {
  if (_syncing || index < 0) return;
  const std::string layout = _tabs->widget(index)->objectName().toStdString();
  if (layout == koremu::CurrentLayoutName()) return;
  std::string error;
  if (!_bridge.SetLayout(layout, error)) Report(error);
}

// Turns the close of a sub-window into a deletion in the host. The event is swallowed, so the
// sub-window stays until SyncWindows no longer finds its name in the host's list; if the host
// refuses the deletion, it simply remains. While _syncing is set, closes pass through untouched.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Close && !_syncing) {
    if (auto* sub = qobject_cast<QMdiSubWindow*>(watched)) {
      // Closing a 3D window deletes it in the host; the host's list then removes the sub-window.
      event->ignore();
      const std::string name = sub->property(kWindowProperty).toString().toStdString();
      std::string error;
      if (koremu::FindWindow(name) && !_bridge.Delete(name, error)) Report(error);
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

// Gives the lowest free number, counting from 1: with Window1 and Window3 taken the result is
// Window2.
std::string MainWindow::FreeWindowName() {
  for (int n = 1;; ++n) {
    const std::string name = "Window" + std::to_string(n);
    if (!koremu::FindWindow(name)) return name;
  }
}

void MainWindow::NewWindow() {
  std::string error;
  // A current layout is set before the window is asked for: the first one the host lists, or
  // Layout1 when it lists none. If that is refused, no window is made.
  if (koremu::CurrentLayoutName().empty()) {
    const std::vector<std::string> layouts = koremu::LayoutNames();
    if (!_bridge.SetLayout(layouts.empty() ? "Layout1" : layouts.front(), error)) return Report(error);
  }
  if (!_bridge.NewWindow(FreeWindowName(), error)) Report(error);
}

void MainWindow::NewLayout() {
  // Not exec(): Qt's loop, and with it the host's, keeps running while the dialog is open.
  auto* dialog = new LayoutNameDialog(_bridge, this);
  // open() returns at once and no pointer is kept, so the dialog has to free itself when it
  // closes.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->open();
}

void MainWindow::BuildViewMenu() {
  QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
  view->setObjectName(QStringLiteral("viewMenu"));
  view->setToolTip(QStringLiteral("The current window's view; the keys work in a 3D window that has the focus"));
  _views = new QActionGroup(this);
  for (const ViewKey& key : ViewKeys()) {
    QString text = QString::fromLatin1(key.label);
    // Qt shows what follows the tab character in the menu's shortcut column. It is text only: no
    // shortcut is set on the action, so the menu does not take the key away from the widget with
    // the focus.
    if (const QString keys = KeyText(key); !keys.isEmpty()) text += QLatin1Char('\t') + keys;
    // The view is copied into the lambda because `key` belongs to this loop. The window is looked
    // up when the action is triggered, since the current one changes meanwhile.
    QAction* action = view->addAction(text, this, [this, v = key.view] {
      std::string error;
      const std::string window = CurrentWindowName();
      if (window.empty()) return Report("no current window");
      if (!_bridge.View(window, v, error)) Report(error);
    });
    action->setObjectName(QStringLiteral("view_") + QString::fromLatin1(render::ViewName(key.view)));
    action->setCheckable(true);
    // ShowViewMenu compares this number with the camera's view to decide which action gets the
    // mark.
    action->setData(static_cast<int>(key.view));
    _views->addAction(action);
  }
  view->addSeparator();
  const QString projectionKey = QKeySequence(Qt::KeypadModifier | Qt::Key_5).toString(QKeySequence::NativeText);
  _orthographic = view->addAction(QStringLiteral("&Orthographic\t") + projectionKey, this, [this] {
    std::string error;
    const std::string window = CurrentWindowName();
    if (window.empty()) return Report("no current window");
    if (!_bridge.ToggleProjection(window, error)) Report(error);
  });
  _orthographic->setObjectName(QStringLiteral("toggleProjection"));
  _orthographic->setCheckable(true);
  QAction* fit = view->addAction(QStringLiteral("F&rame the scene\tF"), this, [this] {
    std::string error;
    const std::string window = CurrentWindowName();
    if (window.empty()) return Report("no current window");
    if (!_bridge.Fit(window, error)) Report(error);
  });
  fit->setObjectName(QStringLiteral("fitView"));
  // Clicking a checkable action flips its mark whatever the host answers, and scripts can move the
  // camera too. Setting the marks each time the menu opens corrects both.
  connect(view, &QMenu::aboutToShow, this, &MainWindow::ShowViewMenu);
}

void MainWindow::ShowViewMenu() {
  // The marks say where the current window's camera is, as the host has it now.
  koremu::WindowCamera camera;
  // False when there is no current window or no camera is described for it. Everything is then
  // disabled and unmarked, and `camera` is not consulted.
  const bool has = koremu::DescribeCamera(CurrentWindowName(), camera);
  for (QAction* action : _views->actions()) {
    action->setEnabled(has);
    action->setChecked(has && action->data().toInt() == static_cast<int>(camera.view));
  }
  if (QAction* checked = _views->checkedAction(); checked && !has) checked->setChecked(false);
  _orthographic->setEnabled(has);
  _orthographic->setChecked(has && camera.camera.projection == render::Camera::Projection::Orthographic);
}

std::string MainWindow::CurrentWindowName() {
  for (const koremu::WindowView& w : koremu::DescribeWindows())
    if (w.current) return w.name;
  return {};
}

void MainWindow::OpenScene() {
  // Not exec(), as for the layout's name: the host's loop goes on while the user chooses.
  auto* dialog = new QFileDialog(this, QStringLiteral("Open a scene"), QDir::currentPath(),
                                 QStringLiteral("Scenes (*.obj *.gltf *.glb *.OBJ *.GLTF *.GLB)"));
  dialog->setObjectName(QStringLiteral("openSceneDialog"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setFileMode(QFileDialog::ExistingFile);
  connect(dialog, &QFileDialog::fileSelected, this, &MainWindow::OpenSceneFile);
  dialog->open();
}

void MainWindow::OpenSceneFile(const QString& path) {
  // As `open` takes it: named from the current folder, which the file may not leave.
  const QString folder = QDir::currentPath();
  const QString relative = QDir(folder).relativeFilePath(path);
  std::string error;
  if (!_bridge.Open(relative.toStdString(), folder.toStdString(), error)) return Report(error);
  statusBar()->showMessage(QStringLiteral("Opened %1").arg(relative), 5000);
}

// viewChanged does not say which window moved, so each pane reads its picture again.
void MainWindow::RefreshPanes() {
  for (auto& [name, sub] : _windows)
    if (auto* pane = qobject_cast<ViewerPane*>(sub->widget())) pane->RefreshImage();
}

bool MainWindow::ResizePane(const std::string& name, int width, int height) {
  QMdiSubWindow* sub = SubWindow(name);
  ViewerPane* pane = Pane(name);
  // Without a visible pane there is no laid-out picture size to measure from.
  if (!sub || !pane || !pane->isVisible()) return false;
  // Widget pixels per render pixel; the sub-window's frame around the picture stays as it is.
  const double perPixel = pane->ResolutionDivisor() / pane->PictureWidget()->devicePixelRatioF();
  // For a 640 x 480 render, divisor 2 on a screen with pixel ratio 1 gives a picture of 1280 x
  // 960. Divisor 1 at ratio 1.5 gives 426.67 x 320, rounded up to 427 x 320 so that the picture is
  // not too small for the render.
  const QSize picture(static_cast<int>(std::ceil(width * perPixel)), static_cast<int>(std::ceil(height * perPixel)));
  // Only the difference is added, which keeps frame and title bar out of the sum: a 300 x 250
  // sub-window with a 280 x 200 picture, wanted at 400 x 300, grows to 420 x 350.
  sub->resize(sub->size() + (picture - pane->PictureWidget()->size()));
  QCoreApplication::processEvents();  // the layouts inside the sub-window follow
  pane->FollowSizeNow();
  // The size can come out different, for example when a minimum size stops the sub-window from
  // shrinking, so the result is what the pane really asked for.
  return pane->AskedRenderSize() == QSize(width, height);
}

// Refusals from the panes, the settings and the bridge calls end up here. The text replaces what
// the status bar shows and disappears after five seconds.
void MainWindow::Report(const std::string& error) {
  statusBar()->showMessage(QString::fromStdString(error), 5000);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  _tools->SetClosingDown();
  // Set before the base class handles the event and never cleared here, so from now on eventFilter
  // lets closes through and neither activations nor tab changes reach the host.
  _syncing = true;  // the sub-windows close with the main window, not one by one in the host
  QMainWindow::closeEvent(event);
}

}  // namespace korgui
