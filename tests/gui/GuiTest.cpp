// korhost-gui on the offscreen platform: clicks go through the host, and what it shows is the dump.
#include "GuiScript.h"
#include "LayoutNameDialog.h"
#include "HeaderActions.h"
#include "HostBridge.h"
#include "Icons.h"
#include "MainWindow.h"
#include "RenderSize.h"
#include "Screenshots.h"
#include "SettingsPanel.h"
#include "ToolWindows.h"
#include "ViewerPane.h"

#include "DialogState.h"
#include "HostOptions.h"
#include "ScriptRunner.h"
#include "StateDump.h"
#include "WidgetNames.h"

#include "ServerProcess.h"
#include "korrender/Client.h"

#include "KORCommandHeader.h"
#include "KORVisRayTracingLog.h"
#include "koremu/Frame.h"
#include "koremu/Headers.h"
#include "koremu/Host.h"
#include "koremu/Journal.h"
#include "koremu/RenderBackend.h"
#include "koremu/LogManager.h"
#include "koremu/Renderer.h"
#include "koremu/Rendering.h"
#include "koremu/WholeHost.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QStatusBar>
#include <QSvgRenderer>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QToolBar>
#include <QToolButton>
#include <QWheelEvent>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <sstream>

using nlohmann::ordered_json;

namespace {

namespace widgets = vrttc_widgets;

QString Q(const std::string& text) { return QString::fromStdString(text); }

// The editor's lines as the dump lists them: no empty piece after a final line end.
QStringList EditorLines(const QPlainTextEdit* editor) {
  QStringList lines = editor->toPlainText().split('\n');
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

// A loopback port nothing listens on: one the system handed out and that was closed again.
int ClosedLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  close(fd);
  return port;
}

}  // namespace

class GuiTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<korgui::HostBridge> _bridge;
  std::unique_ptr<std::ostringstream> _out;
  std::unique_ptr<korhost::ScriptRunner> _runner;
  std::unique_ptr<korgui::MainWindow> _window;
  std::unique_ptr<korgui::GuiScript> _script;

  void Run(const std::string& line) {
    std::string error;
    QVERIFY2(_script->RunLine(line, error), (line + ": " + error).c_str());
  }

  QAction* Action(const char* header) const { return _window->Headers().ActionFor(header); }

  // A real click on the toolbar button of a header.
  void Click(const char* header) {
    QAction* action = Action(header);
    QVERIFY2(action, header);
    auto* toolbar = _window->findChild<QToolBar*>(QStringLiteral("headerToolbar"));
    QWidget* button = toolbar->widgetForAction(action);
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
  }

  korgui::ToolWindowView* Dialog(int id) const {
    const std::vector<koremu::CommandRecord> dialogs = korhost::LogDialogs();
    if (id < 0 || static_cast<std::size_t>(id) >= dialogs.size()) return nullptr;
    return _window->Tools().ViewOf(korhost::DialogToolWindow(dialogs[static_cast<std::size_t>(id)]));
  }

  template <typename W>
  W* In(korgui::ToolWindowView* view, const char* name, int occurrence = 0) const {
    return view ? qobject_cast<W*>(view->Mirror(QString::fromLatin1(name), occurrence)) : nullptr;
  }

  // Everything the GUI shows, against the dump taken now.
  void Agrees() {
    const ordered_json dump = korhost::DumpState();

    const auto& headers = dump["headers"];
    const std::vector<QAction*>& actions = _window->Headers().Actions();
    QCOMPARE(actions.size(), headers.size());
    for (std::size_t i = 0; i < actions.size(); ++i) {
      const auto& h = headers[i];
      QAction* a = actions[i];
      QCOMPARE(a->objectName(), Q(h["name"]));
      QCOMPARE(a->text().replace(QStringLiteral("&&"), QStringLiteral("&")), Q(h["title"]));
      QCOMPARE(a->isChecked(), h["check"].get<int>() == 3);
      QCOMPARE(a->isEnabled(), h["available"].get<bool>());
      QCOMPARE(a->property(korgui::kIconNameProperty).toString(), Q(h["icon"]));
      const QIcon drawn = korgui::IconNamed(Q(h["icon"]));
      QCOMPARE(a->icon().pixmap(32).toImage(), drawn.pixmap(32).toImage());
    }

    const auto& windows = dump["windows"];
    for (const auto& w : windows) {
      const std::string name = w["name"];
      QMdiSubWindow* sub = _window->SubWindow(name);
      QVERIFY2(sub, name.c_str());
      korgui::ViewerPane* pane = _window->Pane(name);
      QCOMPARE(pane->RayTracing(), w["raytracing"].get<bool>());
      QCOMPARE(pane->StatusText().startsWith(w["raytracing"].get<bool>() ? "Ray tracing: on" : "Ray tracing: off"),
               true);
      // The status line names the view the dump has.
      if (w["camera"].is_object()) {
        const QString view = Q(w["camera"]["view"]);
        QVERIFY2(pane->ViewName().startsWith(view), qPrintable(pane->ViewName() + " / " + view));
        QVERIFY2(pane->StatusText().contains(QStringLiteral("View: ") + view), qPrintable(pane->StatusText()));
      } else {
        QVERIFY(pane->ViewName().isEmpty());
      }
      if (w["current"].get<bool>()) {
        QCOMPARE(sub->mdiArea()->activeSubWindow(), sub);
        QCOMPARE(_window->Tabs()->currentWidget(), sub->mdiArea());
      }
    }
    if (!dump["current_layout"].is_null())
      QCOMPARE(_window->Tabs()->tabText(_window->Tabs()->currentIndex()), Q(dump["current_layout"]));
    QCOMPARE(static_cast<std::size_t>(_window->Tabs()->count()), koremu::LayoutNames().size());
    int shownWindows = 0;
    for (QMdiArea* area : _window->Tabs()->findChildren<QMdiArea*>())
      for (QMdiSubWindow* sub : area->subWindowList()) shownWindows += !sub->isHidden();
    QCOMPARE(static_cast<std::size_t>(shownWindows), windows.size());

    const auto& r = dump["renderer"];
    korgui::SettingsPanel& settings = _window->Settings();
    QCOMPARE(settings.Hardware()->currentIndex(), r["hardware"].get<int>());
    QCOMPARE(settings.Distributed()->isChecked(), r["distributed"].get<bool>());
    QCOMPARE(settings.Hostname()->text(), Q(r["hostname"]));
    QCOMPARE(settings.Port()->text(), QString::number(r["port"].get<unsigned>()));

    for (const auto& d : dump["dialogs"]) {
      if (d["destroyed"].get<bool>()) continue;
      korgui::ToolWindowView* view = Dialog(d["id"]);
      QVERIFY(view);
      QCOMPARE(!view->isHidden(), d["visible"].get<bool>());
      // The tool window's title names the 3D window the dialog belongs to.
      const QString window = d["window"].is_string() ? QStringLiteral(" \u2014 ") + Q(d["window"]) : QString();
      QCOMPARE(view->windowTitle(), Q(d["title"]) + window);
      for (const auto& [name, checked] : d["checks"].items()) {
        auto* box = In<QCheckBox>(view, name.c_str());
        QVERIFY2(box, name.c_str());
        QCOMPARE(box->isChecked(), checked.get<bool>());
      }
      const auto& boxes = d["boxes"];
      QCOMPARE(!In<QGroupBox>(view, widgets::kRenderInfoBox, widgets::kRenderInfoBoxOccurrence)->isHidden(),
               boxes["render_info"].get<bool>());
      QCOMPARE(!In<QGroupBox>(view, widgets::kProgressInfoBox)->isHidden(), boxes["progress_info"].get<bool>());
      QCOMPARE(!In<QGroupBox>(view, widgets::kLogBox, widgets::kLogBoxOccurrence)->isHidden(),
               boxes["log"].get<bool>());
      auto* combo = In<QComboBox>(view, widgets::kLogLevelCombo);
      QCOMPARE(combo->currentIndex(), d["filter"]["selected"].get<int>());
      QStringList lines;
      for (const auto& line : d["filter"]["lines"]) lines << Q(line);
      QStringList shown;
      for (int i = 0; i < combo->count(); ++i) shown << combo->itemText(i);
      QCOMPARE(shown, lines);
      for (const auto& [name, text] : d["labels"].items()) QCOMPARE(In<QLabel>(view, name.c_str())->text(), Q(text));
      QCOMPARE(In<QProgressBar>(view, widgets::kProgressBar)->value(), std::clamp(d["progress_bar"].get<int>(), 0, 5000));
      QStringList editor;
      for (const auto& line : d["editor"]) editor << Q(line);
      QCOMPARE(EditorLines(In<QPlainTextEdit>(view, widgets::kLogEditor)), editor);
    }
  }

  void Log(KORVisRayTracingLogNotification::LogLevel level, const char* text, const char* d1 = "",
           const char* d2 = "", float progress = 0) {
    KORVisRayTracingLogNotification::LogInfo info;
    info.level = level;
    info.text = KORUnicodeString(text);
    info.detail1 = KORUnicodeString(d1);
    info.detail2 = KORUnicodeString(d2);
    info.progress = progress;
    koremu::EmitLog(info);  // from the renderer's thread, as korhost shell has it
  }

  // The dialogs' drain runs on Qt's loop every 100 ms: three periods take in what was posted.
  void Drained() { korgui::RunEventsFor(350); }

  // Rendering on, small and quick, and window R made (viewers made from now on render) and current.
  void RenderedWindow() {
    koremu::RenderOptions options;
    options.width = 64;
    options.height = 36;
    options.targetSamples = 4;
    options.threads = 1;
    std::string error;
    QVERIFY2(koremu::EnableRendering(options, error), error.c_str());
    Run("window R");
    Run("activate R");
    QCoreApplication::processEvents();  // the pane asks for its size
  }

  // Window `name`'s entry of the dump.
  static ordered_json WindowEntry(const std::string& name) {
    const ordered_json dump = korhost::DumpState();
    for (const auto& w : dump["windows"])
      if (w["name"] == name) return w;
    return {};
  }
  static QString Resolution(const std::string& name) { return Q(WindowEntry(name)["render"]["resolution"]); }
  static QString SizeText(QSize size) { return QStringLiteral("%1x%2").arg(size.width()).arg(size.height()); }

  // A drag over `widget` with `button` and `modifiers`, from its middle by `by`, in a few moves.
  static void Drag(QWidget* widget, Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint by) {
    const QPoint from = widget->rect().center();
    QTest::mousePress(widget, button, modifiers, from);
    for (int step = 1; step <= 4; ++step) QTest::mouseMove(widget, from + by * step / 4);
    QTest::mouseRelease(widget, button, modifiers, from + by);
  }
  static void Wheel(QWidget* widget, int angle) {
    const QPointF at = QRectF(widget->rect()).center();
    QWheelEvent wheel(at, widget->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &wheel);
  }

 private slots:
  void init() {
    koremu::ResetHost();
    koremu::SetResourceDirectory(VRTTC_RESOURCE_DIR);
    koremu::JournalClear();
    _bridge = std::make_unique<korgui::HostBridge>();
    _out = std::make_unique<std::ostringstream>();
    _runner = std::make_unique<korhost::ScriptRunner>(VRTTC_MODULE_DIR, *_out, *_out);
    _window = std::make_unique<korgui::MainWindow>(*_bridge);
    _window->show();
    QVERIFY(QTest::qWaitForWindowExposed(_window.get()));
    _script = std::make_unique<korgui::GuiScript>(*_runner, *_bridge, *_window, *_out);
    for (const char* line : {"load", "layout L", "window A", "window B", "activate A", "workshop"}) Run(line);
  }

  void cleanup() {
    _runner->UnloadRemaining();
    _script.reset();
    _window.reset();
    _runner.reset();
    _bridge.reset();
    koremu::ResetHost();
  }

  void actionsFollowTheHeaders() {
    // One action per header, in the header list's order, with the accelerator as a shortcut.
    QCOMPARE(_window->Headers().Actions().size(), koremu::DescribeHeaders().size());
    QAction* log = Action("NuvelarRenderingLog");
    QVERIFY(log);
    QCOMPARE(log->shortcut(), QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_L));
    QVERIFY(!Action("DistributedNuvelarToggle")->isEnabled());  // no rendering server yet
    Agrees();
  }

  void clickingTheLocalToggleStartsRayTracingHere() {
    koremu::JournalClear();
    Click("LocalNuvelarToggle");
    QVERIFY(Action("LocalNuvelarToggle")->isChecked());
    QVERIFY(_window->Pane("A")->RayTracing());
    QVERIFY(!_window->Pane("B")->RayTracing());
    QCOMPARE(Action("LocalNuvelarToggle")->property(korgui::kIconNameProperty).toString(),
             QStringLiteral("I_RdgLiveRenderOnNuvelar"));
    // The click was exactly a select: the command the header names ran once.
    const std::vector<std::string> view = koremu::JournalEntries("SetViewMode");
    QCOMPARE(view.size(), std::size_t(1));
    QCOMPARE(Q(view[0]), QStringLiteral("SetViewMode A 0x200000 1"));
    Agrees();
    Click("LocalNuvelarToggle");  // and off again
    QVERIFY(!Action("LocalNuvelarToggle")->isChecked());
    QVERIFY(!_window->Pane("A")->RayTracing());
    Agrees();
  }

  void aDisabledHeaderCannotBeClickedAndAScriptSaysSo() {
    Click("DistributedNuvelarToggle");
    QVERIFY(!Action("DistributedNuvelarToggle")->isChecked());
    std::string error;
    QVERIFY(!_script->RunLine("select DistributedNuvelarToggle", error));
    QCOMPARE(Q(error), QStringLiteral("header 'DistributedNuvelarToggle' is not available"));
    Agrees();
  }

  void theLogDialogOpensWithItsWidgetsAndShowsRecordsAsTheyArrive() {
    Click("NuvelarRenderingLog");
    korgui::ToolWindowView* view = Dialog(1);
    QVERIFY(view);
    QVERIFY(!view->isHidden());
    QCOMPARE(view->windowTitle(), QStringLiteral("RayTracing Info \u2014 A"));
    for (const char* name : korhost::kDialogCheckBoxes) QVERIFY2(In<QCheckBox>(view, name), name);
    QVERIFY(In<QComboBox>(view, widgets::kLogLevelCombo));
    QVERIFY(In<QProgressBar>(view, widgets::kProgressBar));
    auto* editor = In<QPlainTextEdit>(view, widgets::kLogEditor);
    QVERIFY(editor);
    QVERIFY(editor->isReadOnly());
    QVERIFY(editor->toPlainText().isEmpty());
    QCOMPARE(_window->Tools().Shown().size(), std::size_t(1));
    Agrees();

    Log(KORVisRayTracingLogNotification::LevelInfo, "Render started", "scene", "CPU");
    QTRY_VERIFY_WITH_TIMEOUT(editor->toPlainText().contains("Render started"), 2000);
    Log(KORVisRayTracingLogNotification::LevelProgress, "0.2s", "00:00:01", "00:00:09", 0.25f);
    Log(KORVisRayTracingLogNotification::LevelConfig, "Config:", "resolution:", "1920x1080");
    QTRY_COMPARE_WITH_TIMEOUT(In<QLabel>(view, widgets::kResolutionValue)->text(), QStringLiteral("1920x1080"), 2000);
    QTRY_COMPARE_WITH_TIMEOUT(In<QProgressBar>(view, widgets::kProgressBar)->value(), 1250, 2000);
    Drained();
    Agrees();
  }

  void verboseAndTheFilterChangeTheEditorAsInTheDump() {
    Click("NuvelarRenderingLog");
    korgui::ToolWindowView* view = Dialog(1);
    QVERIFY(view);
    Log(KORVisRayTracingLogNotification::LevelInfo, "Render started", "scene.kor", "CPU");
    Log(KORVisRayTracingLogNotification::LevelWarning, "Low memory", "512 MB", "free");
    Drained();
    auto* editor = In<QPlainTextEdit>(view, widgets::kLogEditor);
    QVERIFY(editor->toPlainText().contains("scene.kor"));

    QTest::mouseClick(In<QCheckBox>(view, widgets::kVerboseCheck), Qt::LeftButton);
    QVERIFY(!In<QCheckBox>(view, widgets::kVerboseCheck)->isChecked());
    QVERIFY(!editor->toPlainText().contains("scene.kor"));  // details gone
    QVERIFY(editor->toPlainText().contains("Render started"));
    Agrees();

    // The user picks the Warning line of the filter with the keyboard: the Info line goes.
    auto* combo = In<QComboBox>(view, widgets::kLogLevelCombo);
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Down);
    QCOMPARE(combo->currentIndex(), 2);
    QVERIFY(!editor->toPlainText().contains("Render started"));
    QVERIFY(editor->toPlainText().contains("Low memory"));
    Agrees();

    // Hiding a box: it gives up its room and the window shrinks.
    const int before = view->height();
    QTest::mouseClick(In<QCheckBox>(view, widgets::kShowProgressInfoCheck), Qt::LeftButton);
    QVERIFY(In<QGroupBox>(view, widgets::kProgressInfoBox)->isHidden());
    QVERIFY(view->height() < before);
    Agrees();
    QTest::mouseClick(In<QCheckBox>(view, widgets::kShowProgressInfoCheck), Qt::LeftButton);
    QVERIFY(!In<QGroupBox>(view, widgets::kProgressInfoBox)->isHidden());
    QCOMPARE(view->height(), before);
    Agrees();
  }

  void closingTheToolWindowUnchecksTheLogHeader() {
    Click("NuvelarRenderingLog");
    QVERIFY(Action("NuvelarRenderingLog")->isChecked());
    korgui::ToolWindowView* view = Dialog(1);
    QVERIFY(view && !view->isHidden());
    view->close();  // the window manager's close button
    QVERIFY(view->isHidden());
    QVERIFY(!Action("NuvelarRenderingLog")->isChecked());
    QCOMPARE(koremu::JournalEntries("SetCmdState").back(), std::string("SetCmdState NuvelarRenderingLog 0"));
    QVERIFY(_window->Tools().Shown().empty());
    Agrees();
  }

  void closingTheRayTracedWindowStopsRayTracing() {
    Click("RayTracingToggleHdr");
    QVERIFY(Action("RayTracingToggleHdr")->isChecked());
    QVERIFY(_window->Pane("A")->RayTracing());
    _window->SubWindow("A")->close();
    QVERIFY(!koremu::FindWindow("A"));
    QTRY_VERIFY(!_window->SubWindow("A"));
    QVERIFY(!Action("RayTracingToggleHdr")->isChecked());
    for (const koremu::WindowView& w : koremu::DescribeWindows()) QVERIFY(!w.raytracing);
    // B was not made current by the sub-window's going: the host has no current window.
    QVERIFY(koremu::DescribeWindows().size() == 1 && !koremu::DescribeWindows()[0].current);
    Agrees();
  }

  void windowsActivateAndFocusElsewhereSendsNothing() {
    QMdiSubWindow* b = _window->SubWindow("B");
    b->mdiArea()->setActiveSubWindow(b);  // the user clicks into B
    QCOMPARE(koremu::DescribeWindows()[1].current, true);
    Agrees();
    koremu::JournalClear();
    b->mdiArea()->setActiveSubWindow(nullptr);  // the focus goes to a tool window
    QVERIFY(koremu::JournalEntries().empty());
    QCOMPARE(koremu::DescribeWindows()[1].current, true);
    _window->findChild<QAction*>(QStringLiteral("newWindow"))->trigger();
    QVERIFY(koremu::FindWindow("Window1"));
    QVERIFY(_window->SubWindow("Window1"));
    _window->findChild<QAction*>(QStringLiteral("accessChanged"))->trigger();
    Agrees();
    // A second layout gets its tab; choosing the first tab again makes that layout current.
    Run("layout L2");
    Run("window C");
    QCOMPARE(_window->Tabs()->count(), 2);
    QCOMPARE(_window->Tabs()->tabText(_window->Tabs()->currentIndex()), QStringLiteral("L2"));
    _window->Tabs()->tabBar()->setCurrentIndex(0);
    QCOMPARE(Q(koremu::CurrentLayoutName()), QStringLiteral("L"));
    Agrees();
  }

  void settingsAreSentWhenCommittedNotPerKeystroke() {
    korgui::SettingsPanel& settings = _window->Settings();
    settings.Hostname()->setFocus();
    QTest::keyClicks(settings.Hostname(), "render01");
    QCOMPARE(Q(koremu::DescribeRenderer().hostname), QString());
    QTest::keyClick(settings.Hostname(), Qt::Key_Return);
    QCOMPARE(Q(koremu::DescribeRenderer().hostname), QStringLiteral("render01"));
    settings.Port()->setFocus();
    settings.Port()->selectAll();
    QTest::keyClicks(settings.Port(), "5000");
    QCOMPARE(koremu::DescribeRenderer().port, 0u);
    settings.Hostname()->setFocus();  // the focus leaves the field: committed
    QCOMPARE(koremu::DescribeRenderer().port, 5000u);
    QTest::mouseClick(settings.Distributed(), Qt::LeftButton);
    QVERIFY(koremu::DescribeRenderer().distributed);
    // With a server the distributed headers are usable.
    QVERIFY(Action("DistributedNuvelarToggle")->isEnabled());
    settings.Hardware()->setFocus();
    QTest::keyClick(settings.Hardware(), Qt::Key_Down);
    QCOMPARE(koremu::DescribeRenderer().hardware, 1);
    Agrees();
  }

  void everyIconTheModuleCanSetHasAFile() {
    // Every icon name in the module's sources, found as the literals it hands to the host.
    const QRegularExpression literal(QStringLiteral("\"(IP?_[A-Za-z_]+)(\\.png)?\""));
    std::set<QString> names;
    for (const char* dir : {"module", "commands", "controller", "logdialog", "resources"}) {
      QDirIterator it(QStringLiteral(VRTTC_SOURCE_DIR "/") + dir, {"*.cpp", "*.h"}, QDir::Files);
      while (it.hasNext()) {
        QFile file(it.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        auto matches = literal.globalMatch(QString::fromUtf8(file.readAll()));
        while (matches.hasNext()) names.insert(matches.next().captured(1));
      }
    }
    QVERIFY(names.size() >= 16);
    for (const QString& name : names) {
      const QString path = QStringLiteral(VRTTC_SOURCE_DIR "/resources/icons/") + name + ".svg";
      QVERIFY2(QFile::exists(path), qPrintable(name + " has no icon file"));
      QSvgRenderer svg(path);
      QVERIFY2(svg.isValid(), qPrintable(name));
      QVERIFY2(!korgui::IconNamed(name).isNull(), qPrintable(name));
    }
  }

  void aHeaderWithoutAnIconFileShowsItsName() {
    auto* header = new KORCommandHeader("LiveRenderLog", "Host", "NoSuchCommand", nullptr, 0);
    header->SetIconName("I_NoSuchPicture", 0);
    header->SetTitle("Log <b>&</b> more");  // shown as it is: no markup, no mnemonic
    _bridge->Sync();
    QAction* action = Action("LiveRenderLog");
    QVERIFY(action);
    QVERIFY(action->icon().isNull());
    auto* toolbar = _window->findChild<QToolBar*>(QStringLiteral("headerToolbar"));
    auto* button = qobject_cast<QToolButton*>(toolbar->widgetForAction(action));
    QVERIFY(button);
    QCOMPARE(button->text(), QStringLiteral("LiveRenderLog"));
    QCOMPARE(action->text(), QStringLiteral("Log <b>&&</b> more"));
    Agrees();
  }

  void aHeaderChangedElsewhereShowsOnTheNextTurnOfQtsLoop() {
    // Nobody clicked and no loop turn of the host ran: the change notice alone brings it.
    KORCommandHeader* header = KORCommandHeader::GetHeaderFromList("RayTracingToggleHdr", 0);
    QVERIFY(header);
    header->SetIconName("I_RayTracingToggle_NA", 0);
    header->SetAvailable(0);
    QCOMPARE(Action("RayTracingToggleHdr")->isEnabled(), true);  // not yet: the GUI thread is busy here
    QCoreApplication::processEvents();
    QCOMPARE(Action("RayTracingToggleHdr")->property(korgui::kIconNameProperty).toString(),
             QStringLiteral("I_RayTracingToggle_NA"));
    QVERIFY(!Action("RayTracingToggleHdr")->isEnabled());
    Agrees();
  }

  void theAcceleratorOpensTheLog() {
    _window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(_window.get()));
    QTest::keyClick(_window.get(), Qt::Key_L, Qt::AltModifier | Qt::ShiftModifier);
    QVERIFY(Action("NuvelarRenderingLog")->isChecked());
    QVERIFY(Dialog(1) && !Dialog(1)->isHidden());
    Agrees();
  }

  void aScriptSessionAgreesWithTheDumpAtEveryLine() {
    for (const char* line :
         {"select RayTracingToggleHdr", "select NuvelarRenderingLog", "log Info \"Render started\"",
          "advance 250", "set hardware gpu", "advance 250", "activate B", "select NuvelarRenderingLog",
          "dialog 2 filter 0", "dialog 2 check _verboseCheck off", "log Progress Rendering 00:00:06 00:00:00 -1",
          "advance 250", "dialog 2 check _showLongInfoCheckBox off", "dialog 2 close",
          "delete B", "activate A", "set hostname render01", "set port 5000", "set distributed on",
          "select DistributedNuvelarToggle", "advance 250", "layout L2", "window C", "delete A", "unload"}) {
      Run(line);
      Agrees();
      if (QTest::currentTestFailed()) QFAIL(line);
    }
  }

  void aRayTracedWindowShowsItsRenderConvergingTheOthersTheirNormalDisplay() {
    koremu::RenderOptions options;  // small and quick: a few passes a period
    options.width = 64;
    options.height = 36;
    options.targetSamples = 16;
    options.threads = 2;
    std::string error;
    QVERIFY2(koremu::EnableRendering(options, error), error.c_str());
    Run("window R");  // viewers made from now on render
    Run("window S");
    // The two panes as big, so that their normal displays are the same picture.
    Run("resize R 320 180");
    Run("resize S 320 180");
    Run("activate R");
    Click("LocalNuvelarToggle");
    korgui::ViewerPane* pane = _window->Pane("R");
    QVERIFY(pane->RayTracing());
    QTRY_VERIFY_WITH_TIMEOUT(pane->Passes() >= 2, 10000);
    QCOMPARE(pane->Image().size(), QSize(320, 180));
    QVERIFY(pane->StatusText().contains(QStringLiteral("/ 16")));
    // Once converged the render stands still: the pane and the dump say the same.
    QTRY_COMPARE_WITH_TIMEOUT(pane->Passes(), 16, 20000);
    const ordered_json dump = korhost::DumpState();
    for (const auto& w : dump["windows"]) {
      if (w["name"] != "R") continue;
      QCOMPARE(w["render"]["shows"].get<std::string>(), std::string("render"));
      QCOMPARE(w["render"]["passes"].get<int>(), 16);
    }
    Agrees();
    // The pane shows the render thread's picture of the pass as it is: its bytes, converted nowhere.
    const std::shared_ptr<const koremu::Picture> snapshot = koremu::WindowSnapshot("R", error);
    QVERIFY2(snapshot, error.c_str());
    QCOMPARE(static_cast<const void*>(pane->Image().constBits()), static_cast<const void*>(snapshot->rgb.data()));
    // The other window shows its normal display, whose picture is not the render's.
    korgui::ViewerPane* other = _window->Pane("S");
    QCOMPARE(other->Passes(), -1);
    QCOMPARE(other->Image().size(), QSize(320, 180));
    QVERIFY(other->Image() != pane->Image());
    Click("LocalNuvelarToggle");  // off: back to the normal display
    QTRY_COMPARE_WITH_TIMEOUT(pane->Passes(), -1, 5000);
    QCOMPARE(pane->Image(), other->Image());
    koremu::HaltRendering();
  }

  void aResetOfTheHostEmptiesTheWindow() {
    Click("NuvelarRenderingLog");
    _runner->UnloadRemaining();
    koremu::ResetHost();
    QCoreApplication::processEvents();
    QCOMPARE(_window->Tabs()->count(), 0);
    QVERIFY(_window->Headers().Actions().empty());
    QVERIFY(_window->Tools().Shown().empty());
    Agrees();
  }

  void dialogLinesAreDoneOnTheQtWidgetsAndRefusedAsKorhostRefusesThem() {
    Run("select NuvelarRenderingLog");
    Run("dialog 1 check _verboseCheck off");
    QVERIFY(!In<QCheckBox>(Dialog(1), widgets::kVerboseCheck)->isChecked());
    std::string error;
    QVERIFY(!_script->RunLine("dialog 1 check _verboseCheck off", error));
    QCOMPARE(Q(error), QStringLiteral("check box '_verboseCheck' of dialog 1 is already off"));
    QVERIFY(!_script->RunLine("dialog 1 filter 9", error));
    QVERIFY(Q(error).startsWith(QStringLiteral("dialog 1: the filter has no line 9")));
    Run("dialog 1 close");
    QVERIFY(Dialog(1)->isHidden());
    QVERIFY(!_script->RunLine("dialog 1 close", error));
    QCOMPARE(Q(error), QStringLiteral("dialog 1 is not on screen"));
    Agrees();
  }

  // The GUI reads lines with korhost's grammar: a line it cannot take is refused in the same words.
  void aMalformedLineIsRefusedInKorhostsWords() {
    Run("select NuvelarRenderingLog");
    for (const char* line : {"advance 99999999", "advance -1", "advance 1.5", "dialog x close", "dialog 7 close",
                             "dialog 1 frob", "dialog 1 check _verboseCheck maybe", "dialog 1 filter", "select",
                             "select A B", "frobnicate", "dialog 1 close \"open"}) {
      std::string gui, korhost;
      QVERIFY2(!_script->RunLine(line, gui), line);
      QVERIFY2(!_runner->RunLine(line, korhost), line);
      QCOMPARE(Q(gui), Q(korhost));
    }
    // The grammar's reading of a file: a byte order mark before the first line is no command.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bom.kor"));
    {
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write("\xEF\xBB\xBF" "echo one\n");
    }
    QCOMPARE(_script->RunFile(path.toStdString()), korhost::kExitOk);
    Agrees();
  }

  // Past the editor's cap the log view trims its oldest lines and appends the new ones: each line
  // goes into the Qt document once, the whole text is never set again.
  void aFullLogIsTrimmedAndAppendedNotSetAgain() {
    Click("NuvelarRenderingLog");
    auto* editor = In<QPlainTextEdit>(Dialog(1), widgets::kLogEditor);
    QVERIFY(editor);
    qint64 added = 0;
    connect(editor->document(), &QTextDocument::contentsChange,
            [&added](int, int, int charsAdded) { added += charsAdded; });
    constexpr int kRecords = 1200;  // the editor keeps 1000 lines
    for (int i = 0; i < kRecords; ++i) {
      const QByteArray text = QStringLiteral("record %1").arg(i, 5, 10, QLatin1Char('0')).toLatin1();
      Log(KORVisRayTracingLogNotification::LevelInfo, text.constData());
      if (i % 100 == 99) Drained();
    }
    Drained();
    Agrees();
    const QStringList lines = EditorLines(editor);
    QCOMPARE(lines.size(), 1000);
    QVERIFY2(lines.last().contains(QStringLiteral("record 01199")), qPrintable(lines.last()));
    const qint64 line = lines.first().size() + 1;  // every line is as long, with its line end
    QVERIFY2(added < kRecords * line * 3 / 2, QByteArray::number(added / line) + " lines added");
  }

  // The port field takes what a socket can have; what it refuses leaves the host's value and says why.
  void thePortFieldTakesThePortsASocketCanHave() {
    struct Case {
      const char* typed;
      unsigned int port;  // the host's port after the edit
      bool refused;
    };
    const Case cases[] = {{"5000", 5000, false}, {"65535", 65535, false}, {"0", 0, false},
                          {"70000", 0, true},    {"99999", 0, true},      {"1234567", 12345, false}};
    korgui::SettingsPanel& settings = _window->Settings();
    for (const Case& c : cases) {
      QString why;
      const QMetaObject::Connection said =
          connect(&settings, &korgui::SettingsPanel::refused, [&why](const QString& text) { why = text; });
      settings.Port()->setFocus();
      settings.Port()->selectAll();
      QTest::keyClicks(settings.Port(), c.typed);
      QTest::keyClick(settings.Port(), Qt::Key_Return);
      disconnect(said);
      QCOMPARE(koremu::DescribeRenderer().port, c.port);
      QCOMPARE(settings.Port()->text(), QString::number(c.port));
      QCOMPARE(why.isEmpty(), !c.refused);
      if (c.refused) QCOMPARE(why, QStringLiteral("port %1 is out of range: 0 to 65535").arg(c.typed));
    }
    Agrees();
  }

  // A layout name the host refuses is said in the dialog, which stays open for another name.
  void aLayoutNameTheHostRefusesIsSaidInTheDialog() {
    _window->findChild<QAction*>(QStringLiteral("newLayout"))->trigger();
    auto* dialog = _window->findChild<korgui::LayoutNameDialog*>();
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QVERIFY(dialog->Problem()->isHidden());
    for (const char* refused : {"two words", ""}) {
      dialog->Name()->setText(QString::fromLatin1(refused));
      dialog->accept();
      QVERIFY(dialog->isVisible());
      QVERIFY(!dialog->Problem()->isHidden());
      QVERIFY2(dialog->Problem()->text().startsWith(QStringLiteral("invalid layout name")),
               qPrintable(dialog->Problem()->text()));
    }
    QCOMPARE(Q(koremu::CurrentLayoutName()), QStringLiteral("L"));
    dialog->Name()->setText(QStringLiteral("Second"));
    dialog->accept();
    QCOMPARE(Q(koremu::CurrentLayoutName()), QStringLiteral("Second"));
    QTRY_VERIFY(!_window->findChild<korgui::LayoutNameDialog*>());  // gone once accepted
    Agrees();
  }

  // A distributed render with no server reachable fails where no log dialog took it in: the
  // window's status line says so until the window's next image.
  void theStatusLineShowsTheRenderersLastErrorUntilTheNextImage() {
    koremu::RenderOptions options;
    options.width = 32;
    options.height = 18;
    options.targetSamples = 4;
    options.threads = 1;
    std::string error;
    QVERIFY2(koremu::EnableRendering(options, error), error.c_str());
    koremu::SetRemoteBackendFactory(nullptr);  // the emulator's own probe: nothing listens there
    Run("window R");
    Run("set hostname 127.0.0.1");
    Run("set port " + std::to_string(ClosedLoopbackPort()));
    Run("set distributed on");
    Click("DistributedNuvelarToggle");
    korgui::ViewerPane* pane = _window->Pane("R");
    QTRY_VERIFY_WITH_TIMEOUT(!pane->LastError().isEmpty(), 10000);
    QVERIFY2(pane->StatusText().contains(QStringLiteral("Error: ") + pane->LastError()), qPrintable(pane->StatusText()));
    QCOMPARE(pane->Passes(), -1);
    // The local render's first image clears it.
    Click("LocalNuvelarToggle");
    QTRY_VERIFY_WITH_TIMEOUT(pane->Passes() >= 1, 10000);
    QVERIFY(pane->LastError().isEmpty());
    QVERIFY(!pane->StatusText().contains(QStringLiteral("Error")));
    koremu::HaltRendering();
  }

  // The desktop host renders through korrender, installed where rendering starts as in korhost.
  void aDistributedWindowRendersOnAKorrenderServer() {
    korrender::ServerProcess server(KORRENDER_PATH, {"--threads", "1"});
    QVERIFY2(server.Port() > 0, server.Output().c_str());
    korhost::HostOptions host;
    host.threads = 1;
    std::string error;
    QVERIFY2(korhost::StartRendering(host, korhost::RenderPreset::Interactive, error), error.c_str());
    Run("window R");
    Run("window S");
    Run("resize R 320 180");
    Run("resize S 320 180");
    Run("activate R");
    Run("set hostname 127.0.0.1");
    Run("set port " + std::to_string(server.Port()));
    Run("set distributed on");
    Click("DistributedNuvelarToggle");
    korgui::ViewerPane* pane = _window->Pane("R");
    QTRY_VERIFY_WITH_TIMEOUT(pane->Passes() >= 1, 20000);
    QVERIFY2(pane->StatusText().contains(QStringLiteral("distributed")), qPrintable(pane->StatusText()));
    korrender::ServerStatus status;
    QVERIFY2(korrender::QueryServerStatus("127.0.0.1", server.Port(), korrender::ClientSettings::FromEnvironment(),
                                          status, error),
             error.c_str());
    QCOMPARE(status.activeJobs, 1);
    const ordered_json dump = korhost::DumpState();
    QVERIFY(dump["renderer"]["distributed"].get<bool>());
    for (const auto& w : dump["windows"])
      if (w["name"] == "R") QVERIFY(w["render"]["passes"].get<int>() > 0);
    // The render's picture, not the normal display the other window shows.
    korgui::ViewerPane* other = _window->Pane("S");
    QCOMPARE(other->Passes(), -1);
    QCOMPARE(pane->Image().size(), other->Image().size());
    QVERIFY(pane->Image() != other->Image());
    Click("DistributedNuvelarToggle");
    koremu::HaltRendering();
    QCOMPARE(server.Stop(), 0);
  }

  // Each gesture on the focused pane is one camera call: the dump's camera moves as it says.
  void dragsWheelStepsAndKeypadViewsMoveTheFocusedPanesCamera() {
    RenderedWindow();
    QWidget* picture = _window->Pane("R")->PictureWidget();
    picture->setFocus();
    using Json = ordered_json;
    auto point = [](const Json& p) {
      return std::array<double, 3>{p[0].get<double>(), p[1].get<double>(), p[2].get<double>()};
    };
    auto distance = [&](const Json& c) {
      const auto e = point(c["eye"]), t = point(c["target"]);
      return std::hypot(e[0] - t[0], e[1] - t[1], e[2] - t[2]);
    };
    auto offset = [&](const Json& c) {
      const auto e = point(c["eye"]), t = point(c["target"]);
      return std::array<double, 3>{e[0] - t[0], e[1] - t[1], e[2] - t[2]};
    };
    auto near = [](double a, double b) { return std::abs(a - b) <= 1e-3 * std::max(1.0, std::abs(a)); };
    // What a gesture keeps or changes, with the view the dump names after it.
    auto orbited = [&](const Json& a, const Json& b) {
      return near(distance(a), distance(b)) && a["target"] == b["target"] && a["eye"] != b["eye"];
    };
    auto panned = [&](const Json& a, const Json& b) {
      const auto oa = offset(a), ob = offset(b);
      return near(oa[0], ob[0]) && near(oa[1], ob[1]) && near(oa[2], ob[2]) && a["target"] != b["target"];
    };
    auto closer = [&](const Json& a, const Json& b) { return distance(b) < distance(a) - 1e-6; };
    auto orthographic = [](const Json&, const Json& b) { return b["projection"] == "orthographic"; };
    auto perspective = [](const Json&, const Json& b) { return b["projection"] == "perspective"; };
    auto any = [](const Json& a, const Json& b) { return a != b; };
    struct Case {
      const char* gesture;
      std::function<void()> act;
      const char* view;
      std::function<bool(const Json&, const Json&)> moved;
    };
    const Case cases[] = {
        {"middle drag", [&] { Drag(picture, Qt::MiddleButton, {}, {60, 20}); }, "custom", orbited},
        {"shift middle drag", [&] { Drag(picture, Qt::MiddleButton, Qt::ShiftModifier, {40, -30}); }, "custom", panned},
        {"wheel step", [&] { Wheel(picture, 120); }, "custom", closer},
        {"alt left drag", [&] { Drag(picture, Qt::LeftButton, Qt::AltModifier, {-50, 10}); }, "custom", orbited},
        {"alt middle drag", [&] { Drag(picture, Qt::MiddleButton, Qt::AltModifier, {25, 25}); }, "custom", panned},
        {"alt right drag up", [&] { Drag(picture, Qt::RightButton, Qt::AltModifier, {0, -40}); }, "custom", closer},
        {"keypad 7", [&] { QTest::keyClick(picture, Qt::Key_7, Qt::KeypadModifier); }, "top", orthographic},
        {"ctrl keypad 7", [&] { QTest::keyClick(picture, Qt::Key_7, Qt::KeypadModifier | Qt::ControlModifier); },
         "bottom", orthographic},
        {"keypad 1", [&] { QTest::keyClick(picture, Qt::Key_1, Qt::KeypadModifier); }, "front", orthographic},
        {"ctrl keypad 1", [&] { QTest::keyClick(picture, Qt::Key_1, Qt::KeypadModifier | Qt::ControlModifier); },
         "back", orthographic},
        {"keypad 3", [&] { QTest::keyClick(picture, Qt::Key_3, Qt::KeypadModifier); }, "right", orthographic},
        {"ctrl keypad 3, num lock off",
         [&] { QTest::keyClick(picture, Qt::Key_PageDown, Qt::KeypadModifier | Qt::ControlModifier); }, "left",
         orthographic},
        {"keypad 5", [&] { QTest::keyClick(picture, Qt::Key_5, Qt::KeypadModifier); }, "custom", perspective},
        {"F", [&] { QTest::keyClick(picture, Qt::Key_F); }, "custom", any},
    };
    for (const Case& c : cases) {
      const Json before = WindowEntry("R")["camera"];
      c.act();
      const Json after = WindowEntry("R")["camera"];
      QVERIFY2(after["view"] == c.view, (std::string(c.gesture) + ": " + after.dump()).c_str());
      QVERIFY2(c.moved(before, after), (std::string(c.gesture) + ": " + before.dump() + " -> " + after.dump()).c_str());
      Agrees();
      if (QTest::currentTestFailed()) QFAIL(c.gesture);
    }
    koremu::HaltRendering();
  }

  // A drag never waits for the normal display of the new camera: the pane shows it once the host
  // has drawn it, when the render notice comes.
  void aPaneShowingItsNormalDisplayCatchesUpWithADrag() {
    RenderedWindow();
    korgui::ViewerPane* pane = _window->Pane("R");
    QTRY_VERIFY_WITH_TIMEOUT(!pane->Image().isNull(), 5000);
    const QImage before = pane->Image().copy();
    Drag(pane->PictureWidget(), Qt::MiddleButton, {}, {80, 30});
    QTRY_VERIFY_WITH_TIMEOUT(!pane->BehindView(), 10000);
    koremu::Picture now;
    std::string error;
    QVERIFY2(koremu::WindowPicture("R", now, error), error.c_str());
    const QImage& shown = pane->Image();
    QCOMPARE(shown.size(), QSize(now.width, now.height));
    QVERIFY(shown != before);
    QVERIFY(std::equal(now.rgb.begin(), now.rgb.end(), shown.constBits()));  // the snapshot's own bytes
    koremu::HaltRendering();
  }

  // Keys move the view of the pane that has the focus only: F in the host name field is a
  // letter; the View menu acts on the current window.
  void viewKeysActOnTheFocusedPaneOnly() {
    RenderedWindow();
    const ordered_json before = WindowEntry("R")["camera"];
    korgui::SettingsPanel& settings = _window->Settings();
    settings.Hostname()->setFocus();
    QTest::keyClicks(settings.Hostname(), "fF");
    QTest::keyClick(settings.Hostname(), Qt::Key_7, Qt::KeypadModifier);
    QCOMPARE(settings.Hostname()->text(), QStringLiteral("fF7"));
    QVERIFY(WindowEntry("R")["camera"] == before);
    QTest::keyClick(settings.Hostname(), Qt::Key_Return);
    // The menu's view, on the current window, marked there when the menu opens.
    auto* menu = _window->findChild<QMenu*>(QStringLiteral("viewMenu"));
    QVERIFY(menu);
    _window->findChild<QAction*>(QStringLiteral("view_top"))->trigger();
    QVERIFY(WindowEntry("R")["camera"]["view"] == "top");
    emit menu->aboutToShow();
    QVERIFY(_window->findChild<QAction*>(QStringLiteral("view_top"))->isChecked());
    QVERIFY(_window->findChild<QAction*>(QStringLiteral("toggleProjection"))->isChecked());
    Agrees();
    // A window without a render: the menu's views are not offered.
    Run("activate A");
    emit menu->aboutToShow();
    QVERIFY(!_window->findChild<QAction*>(QStringLiteral("view_top"))->isEnabled());
    koremu::HaltRendering();
  }

  // The render is the picture's size in device pixels at the resolution scale; a script's resize
  // is the user making the pane that big, or the host's resize where no pane can be so small.
  void theRenderFollowsThePanesSizeAtTheResolutionScale() {
    RenderedWindow();
    korgui::ViewerPane* pane = _window->Pane("R");
    QWidget* picture = pane->PictureWidget();
    QCOMPARE(picture->devicePixelRatioF(), 1.0);
    QCOMPARE(Resolution("R"), SizeText(picture->size()));
    QComboBox* scale = _window->Settings().ResolutionScale();
    QCOMPARE(scale->count(), 3);
    scale->setCurrentIndex(2);  // 1/4
    QCoreApplication::processEvents();
    QCOMPARE(Resolution("R"), SizeText(korgui::RenderSizeFor(picture->size(), 1.0, 4)));
    QCOMPARE(korgui::RenderSizeFor(QSize(401, 300), 1.0, 4), QSize(100, 75));
    scale->setCurrentIndex(0);
    _window->SubWindow("R")->resize(_window->SubWindow("R")->size() + QSize(30, -20));
    QCoreApplication::processEvents();
    QCOMPARE(Resolution("R"), SizeText(picture->size()));
    Run("resize R 300 200");
    QCOMPARE(picture->size(), QSize(300, 200));
    QCOMPARE(Resolution("R"), QStringLiteral("300x200"));
    Run("resize R 64 36");  // smaller than a pane can be
    QCOMPARE(Resolution("R"), QStringLiteral("64x36"));
    // Past the host's limits the render shrinks as a whole.
    QCOMPARE(korgui::RenderSizeFor(QSize(9000, 1000), 1.0, 1), QSize(7680, 853));
    QCOMPARE(korgui::RenderSizeFor(QSize(4000, 4000), 1.0, 1), QSize(2880, 2880));
    Agrees();
    koremu::HaltRendering();
  }

  // File > Open takes a scene of the current folder, as `open` does, and refuses one outside it.
  void fileOpenTakesASceneOfTheCurrentFolderOnly() {
    RenderedWindow();
    QTemporaryDir dir, elsewhere;
    const QString was = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    auto write = [](const QString& path) {
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    };
    write(dir.filePath(QStringLiteral("Tri.OBJ")));
    write(elsewhere.filePath(QStringLiteral("tri.obj")));
    Run("camera R view top");
    const ordered_json builtIn = WindowEntry("R")["camera"];
    _window->findChild<QAction*>(QStringLiteral("openScene"))->trigger();
    auto* dialog = _window->findChild<QFileDialog*>(QStringLiteral("openSceneDialog"));
    QVERIFY(dialog && dialog->isVisible());
    QCOMPARE(QDir(dialog->directory()).canonicalPath(), QDir(dir.path()).canonicalPath());
    dialog->reject();
    _window->OpenSceneFile(elsewhere.filePath(QStringLiteral("tri.obj")));
    QVERIFY(WindowEntry("R")["camera"] == builtIn);
    QVERIFY2(_window->statusBar()->currentMessage().startsWith(QStringLiteral("open: ")),
             qPrintable(_window->statusBar()->currentMessage()));
    _window->OpenSceneFile(dir.filePath(QStringLiteral("Tri.OBJ")));
    const ordered_json opened = WindowEntry("R")["camera"];
    QVERIFY(opened["view"] == "perspective");
    QVERIFY(opened != builtIn);
    QCOMPARE(_window->statusBar()->currentMessage(), QStringLiteral("Opened Tri.OBJ"));
    Agrees();
    QVERIFY(QDir::setCurrent(was));
    koremu::HaltRendering();
  }

  void screenshotsOfTheMainWindowAndEachShownToolWindow() {
    Click("RayTracingToggleHdr");
    Click("NuvelarRenderingLog");
    QTemporaryDir dir;
    QString error;
    const QStringList files = korgui::SaveScreenshots(*_window, dir.filePath("shot.png"), error);
    QCOMPARE(files, QStringList({dir.filePath("shot.png"), dir.filePath("shot-1.png")}));
    const QImage main(files[0]);
    QCOMPARE(main.size(), _window->size());
    QVERIFY(QImage(files[1]).width() > 300);
  }
};

QTEST_MAIN(GuiTest)
#include "GuiTest.moc"
