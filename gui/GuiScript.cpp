// korhost scripts run through the GUI: a select is a click on the header's action, a dialog
// line a click, choice or close on the dialog's Qt tool window.
#include "GuiScript.h"

#include "HeaderActions.h"
#include "HostBridge.h"
#include "MainWindow.h"

#include "ToolWindows.h"

#include "DialogState.h"
#include "ScriptGrammar.h"
#include "ScriptRunner.h"
#include "koremu/Viewport.h"
#include "render/ImageLimits.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <iostream>
#include <ostream>
#include <vector>

namespace korgui {

namespace {

// The Qt tool window of log dialog `id` (as korhost numbers them) when it is on screen.
ToolWindowView* ShownDialog(MainWindow& window, int id) {
  const std::vector<koremu::CommandRecord> dialogs = korhost::LogDialogs();
  if (id < 0 || static_cast<std::size_t>(id) >= dialogs.size()) return nullptr;
  ToolWindowView* view = window.Tools().ViewOf(korhost::DialogToolWindow(dialogs[static_cast<std::size_t>(id)]));
  return view && !view->isHidden() ? view : nullptr;
}

// A dialog line done as the user would, on the Qt widgets; false when the line is not one the
// user could do there (korhost then says why).
bool DialogByHand(MainWindow& window, const korhost::DialogLine& line) {
  using Action = korhost::DialogLine::Action;
  ToolWindowView* view = ShownDialog(window, line.id);
  if (!view) return false;
  switch (line.action) {
    case Action::Close:
      view->close();
      return true;
    case Action::Check: {
      auto* box = qobject_cast<QCheckBox*>(view->Mirror(QString::fromStdString(line.widget)));
      if (!box || !box->isVisibleTo(view) || box->isChecked() == line.checked) return false;
      box->click();
      return true;
    }
    case Action::Filter: {
      auto* combo = qobject_cast<QComboBox*>(view->Mirror(QString::fromLatin1(korhost::kDialogFilterCombo)));
      if (!combo || !combo->isVisibleTo(view) || line.line >= combo->count()) return false;
      // What the combo's list does when the user picks a line.
      combo->setCurrentIndex(line.line);
      emit combo->activated(line.line);
      return true;
    }
  }
  return false;
}

// `resize WINDOW W H` done as the user would, by making the window's pane that big; false when
// the line is not one the user could do there (korhost then does it, or says why not).
bool ResizeByHand(MainWindow& window, const std::vector<std::string>& args) {
  koremu::WindowCamera camera;
  if (args.size() != 3 || !koremu::DescribeCamera(args[0], camera)) return false;
  const render::ImageLimits& limits = render::kDefaultImageLimits;
  int width = 0, height = 0;
  try {
    width = static_cast<int>(korhost::ParseInteger(args[1], 1, limits.maxWidth, "width"));
    height = static_cast<int>(korhost::ParseInteger(args[2], 1, limits.maxHeight, "height"));
  } catch (const korhost::ScriptError&) {
    return false;
  }
  return window.ResizePane(args[0], width, height);
}

}  // namespace

void RunEventsFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(std::max(ms, 0), &loop, &QEventLoop::quit);
  loop.exec();
}

GuiScript::GuiScript(korhost::ScriptRunner& runner, HostBridge& bridge, MainWindow& window, std::ostream& err)
    : _runner(runner), _bridge(bridge), _window(window), _err(err) {
  _runner.SetRealTime(true);
}

bool GuiScript::RunLine(const std::string& line, std::string& error) {
  korhost::ScriptLine parsed;
  if (!korhost::ParseScriptLine(line, parsed, error)) return false;
  if (!parsed.syntax) return true;
  bool done = false;
  try {
    switch (parsed.syntax->command) {
      case korhost::ScriptCommand::Select: {
        // The user's click: what the action does, and how it looks after, is the GUI's own path.
        QAction* action = _window.Headers().ActionFor(parsed.args[0]);
        if (action && action->isEnabled()) {
          action->trigger();
          done = true;
        }
        break;
      }
      case korhost::ScriptCommand::Dialog:
        done = DialogByHand(_window, korhost::ParseDialogLine(parsed.args, korhost::LogDialogs().size()));
        break;
      case korhost::ScriptCommand::Resize:
        done = ResizeByHand(_window, parsed.args);
        break;
      case korhost::ScriptCommand::Advance:
        RunEventsFor(static_cast<int>(korhost::ParseAdvanceMs(parsed.args[0])));
        done = true;
        break;
      default:
        break;
    }
  } catch (const korhost::ScriptError& e) {
    error = e.what();
    return false;
  }
  // Everything else, and what the user could not do here, as korhost does it and says it.
  if (!done && !_runner.Run(parsed, error)) return false;
  switch (parsed.syntax->command) {
    case korhost::ScriptCommand::Camera:
    case korhost::ScriptCommand::Resize:
    case korhost::ScriptCommand::Open:
      _bridge.ViewMoved();  // no change notice tells the panes
      break;
    default:
      break;
  }
  _bridge.AfterCall();
  QCoreApplication::processEvents();
  return true;
}

int GuiScript::RunFile(const std::string& path) {
  return korhost::ReadScriptFile(path, std::cout, _err, [this](const std::string& line, std::string& error) {
    return RunLine(line, error);
  });
}

}  // namespace korgui
