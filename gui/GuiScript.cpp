// korhost scripts run through the GUI: a select is a click on the header's action.
#include "GuiScript.h"

#include "HeaderActions.h"
#include "HostBridge.h"
#include "MainWindow.h"

#include "ScriptLexer.h"
#include "ScriptRunner.h"

#include <QAction>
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
