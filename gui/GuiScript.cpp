// korhost scripts run through the GUI: a select is a click on the header's action, a dialog
// line a click, choice or close on the dialog's Qt tool window.
#include "GuiScript.h"

#include "HeaderActions.h"
#include "HostBridge.h"
#include "MainWindow.h"

#include "ToolWindows.h"

#include "DialogState.h"
#include "ScriptLexer.h"
#include "ScriptRunner.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <vector>

namespace korgui {

namespace {

// The bound korhost puts on one advance.
constexpr long long kMaxAdvanceMs = 3600000;

bool ParseAdvance(const std::string& word, int& ms) {
  if (word.empty() || word.size() > 7 ||
      !std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  const long long value = std::stoll(word);
  if (value > kMaxAdvanceMs) return false;
  ms = static_cast<int>(value);
  return true;
}

// The Qt tool window of log dialog `id` (as korhost numbers them) when it is on screen.
ToolWindowView* ShownDialog(MainWindow& window, const std::string& id) {
  if (id.empty() || id.size() > 6 || !std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return nullptr;
  const std::vector<koremu::CommandRecord> dialogs = korhost::LogDialogs();
  const std::size_t index = std::stoul(id);
  if (index >= dialogs.size()) return nullptr;
  ToolWindowView* view = window.Tools().ViewOf(korhost::DialogToolWindow(dialogs[index]));
  return view && !view->isHidden() ? view : nullptr;
}

// A dialog line done as the user would, on the Qt widgets; false when the line is not one the
// user could do there (korhost then says why).
bool DialogByHand(MainWindow& window, const std::vector<std::string>& words) {
  if (words.size() < 3) return false;
  ToolWindowView* view = ShownDialog(window, words[1]);
  if (!view) return false;
  const std::string& action = words[2];
  if (action == "close" && words.size() == 3) {
    view->close();
    return true;
  }
  if (action == "check" && words.size() == 5 && (words[4] == "on" || words[4] == "off")) {
    auto* box = qobject_cast<QCheckBox*>(view->Mirror(QString::fromStdString(words[3])));
    if (!box || !box->isVisibleTo(view) || box->isChecked() == (words[4] == "on")) return false;
    box->click();
    return true;
  }
  if (action == "filter" && words.size() == 4) {
    auto* combo = qobject_cast<QComboBox*>(view->Mirror(QString::fromLatin1(korhost::kDialogFilterCombo)));
    const std::string& line = words[3];
    if (!combo || !combo->isVisibleTo(view) || line.empty() || line.size() > 6 ||
        !std::all_of(line.begin(), line.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return false;
    const int index = std::stoi(line);
    if (index >= combo->count()) return false;
    // What the combo's list does when the user picks a line.
    combo->setCurrentIndex(index);
    emit combo->activated(index);
    return true;
  }
  return false;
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
  std::vector<std::string> words;
  if (!korhost::SplitWords(line, words, error)) return false;
  if (words.empty()) return true;
  bool done = false;
  if (words[0] == "select" && words.size() == 2) {
    // The user's click: what the action does, and how it looks after, is the GUI's own path.
    QAction* action = _window.Headers().ActionFor(words[1]);
    if (action && action->isEnabled()) {
      action->trigger();
      done = true;
    }
  } else if (words[0] == "dialog") {
    done = DialogByHand(_window, words);
  } else if (words[0] == "advance" && words.size() == 2) {
    int ms = 0;
    if (ParseAdvance(words[1], ms)) {
      RunEventsFor(ms);
      done = true;
    }
  }
  // Everything else, and the messages of a bad select or advance, as korhost has them.
  if (!done && !_runner.RunLine(line, error)) return false;
  _bridge.AfterCall();
  QCoreApplication::processEvents();
  return true;
}

int GuiScript::RunFile(const std::string& path) {
  std::error_code ec;
  std::ifstream in;
  if (std::filesystem::is_regular_file(path, ec)) in.open(path);
  if (!in.is_open()) {
    _err << path << ": cannot be read\n";
    return korhost::kExitBadScript;
  }
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    std::string error;
    if (!RunLine(line, error)) {
      _err << path << ":" << number << ": " << error << "\n";
      return korhost::kExitBadScript;
    }
  }
  return korhost::kExitOk;
}

}  // namespace korgui
