// korhost scripts run through the GUI: a select is a click on the header's action, a dialog
// line a click, choice or close on the dialog's Qt tool window.
#pragma once

#include <iosfwd>
#include <string>

namespace korhost {
class ScriptRunner;
}

namespace korgui {

class HostBridge;
class MainWindow;

class GuiScript {
 public:
  GuiScript(korhost::ScriptRunner& runner, HostBridge& bridge, MainWindow& window, std::ostream& err);

  // Every line of the file, each followed by a turn of the host loop and the views' update;
  // korhost's exit statuses and "FILE:LINE: what is wrong" on the error stream.
  int RunFile(const std::string& path);
  // One line; false with `error` when it is bad. `advance MS` lets Qt's loop run MS ms.
  bool RunLine(const std::string& line, std::string& error);

 private:
  korhost::ScriptRunner& _runner;
  HostBridge& _bridge;
  MainWindow& _window;
  std::ostream& _err;
};

// Lets Qt's event loop (and with it the host's time-outs) run for `ms` milliseconds.
void RunEventsFor(int ms);

}  // namespace korgui
