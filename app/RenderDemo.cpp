// The demo with the renderer: a render converging in a window, watched on real time.
#include "Demo.h"

#include "DemoFrame.h"
#include "DialogState.h"
#include "ScriptRunner.h"
#include "TerminalTraits.h"

#include "koremu/Loop.h"
#include "koremu/Rendering.h"

#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>

namespace korhost {

namespace {

using Steady = std::chrono::steady_clock;

// A step watches its render until the fraction it waits for, or this long (a slow machine).
constexpr double kMostSeconds = 60.0;

class Demo {
 public:
  Demo(ScriptRunner& runner, bool internals, std::ostream& out)
      : _runner(runner), _terminal(StandardOutputTraits().redraw), _internals(internals), _out(out) {}

  int Run() {
    koremu::SetRealTime(true);
    _runner.SetRealTime(true);
    const bool ok = Tour();
    _runner.SetRealTime(false);
    koremu::SetRealTime(false);
    return ok ? kExitOk : kExitBadScript;
  }

 private:
  bool Tour() {
    Caption("1. The host starts with layout L1 and window A, loads the module and starts the workshop.");
    if (!Lines({"load", "layout L1", "window A", "workshop"})) return false;
    Caption("2. The user opens the ray-tracing log and selects LocalNuvelarToggle: window A renders.");
    if (!Lines({"select NuvelarRenderingLog", "select LocalNuvelarToggle"})) return false;
    Watch("A", 1.0, kMostSeconds);
    Caption("3. The user opens window B (ray tracing stops in A), opens its log and ray traces B.");
    if (!Lines({"window B", "select NuvelarRenderingLog", "select LocalNuvelarToggle"})) return false;
    Watch("B", 0.3, kMostSeconds);
    Caption("4. The user switches the renderer to the GPU: the render starts again and says what it can do.");
    if (!Lines({"set hardware gpu"})) return false;
    Watch("B", 0.15, kMostSeconds);
    Caption("5. And back to the CPU: the render starts again and converges.");
    if (!Lines({"set hardware cpu"})) return false;
    Watch("B", 1.0, kMostSeconds);
    // A script saves inside the current folder, by a name relative to it.
    const std::string path = (std::filesystem::current_path() / "korhost-demo.png").string();
    if (!Lines({"save B korhost-demo.png"})) return false;
    Caption("6. The host unloads the module at exit.");
    if (!Lines({"unload"})) return false;
    const std::string last = "The image of window B after " + std::to_string(_lastPasses) + " passes is at " + path;
    // On a terminal no line is wider than it, as far as the words allow.
    _out << (_terminal ? WrapWords(last, StandardOutputTraits().columns) : last + "\n");
    return true;
  }

  void Caption(const std::string& text) {
    _caption = "== " + text;
    if (_terminal) return;
    if (_captioned) _out << "\n";  // a blank line between steps, none before the first
    _captioned = true;
    _out << _caption << "\n";
  }

  bool Lines(std::initializer_list<std::string> lines) {
    for (const std::string& line : lines) {
      std::string error;
      koremu::RunFor(0);
      if (!_runner.RunLine(line, error)) {
        _out.flush();
        std::cerr << "demo: " << line << ": " << error << "\n";
        return false;
      }
      koremu::RunTurn();
    }
    return true;
  }

  // Redraws while the window's render runs (on a terminal), until `fraction` of its target is
  // reached or `seconds` have passed; then lets the dialog take in the last records and draws
  // the step's last picture.
  void Watch(const std::string& window, double fraction, double seconds) {
    const Steady::time_point start = Steady::now();
    const auto limit = std::chrono::duration<double>(seconds);
    for (;;) {
      koremu::RunFor(_terminal ? 200 : 100);
      koremu::RenderView view;
      koremu::DescribeRender(window, view);
      const auto waited = Steady::now() - start;
      // A render that ended (its target, or a failure) ends the step too, once a restart
      // asked just before has had the time to begin.
      const bool ended = !view.rendering && waited >= std::chrono::milliseconds(500);
      if (ended || view.passes >= fraction * view.target || waited >= limit) break;
      if (_terminal) Frame(window, view);
    }
    koremu::RunFor(150);  // a drain period and more: the dialog shows the last records
    koremu::RenderView view;
    koremu::DescribeRender(window, view);
    _lastPasses = view.passes;
    Frame(window, view);
  }

  void Frame(const std::string& window, const koremu::RenderView& view) {
    const TerminalTraits terminal = StandardOutputTraits();  // read again: it may have been resized
    DemoFrameInput frame;
    frame.window = window;
    frame.view = view;
    frame.dialog = VisibleDialog();
    frame.colour = terminal.colour;
    frame.internals = _internals;
    koremu::Picture image;
    if (koremu::WindowPicture(window, image, frame.pictureError)) frame.picture = &image;
    if (!_terminal) {
      _out << DrawDemoFrame(frame) << std::flush;
      return;
    }
    frame.title = _caption;
    _out << "\x1b[H\x1b[J" << DrawDemoFrame(frame, terminal.columns, terminal.rows) << std::flush;
  }

  // The dialog on screen with the highest number: the current window's.
  static int VisibleDialog() {
    for (int id = static_cast<int>(LogDialogs().size()) - 1; id >= 0; --id) {
      DialogState state;
      if (ReadDialog(id, state) && !state.destroyed && state.visible) return id;
    }
    return -1;
  }

  ScriptRunner& _runner;
  const bool _terminal;  // redrawn in place
  const bool _internals;
  std::ostream& _out;
  std::string _caption;
  bool _captioned = false;
  int _lastPasses = 0;
};

}  // namespace

int RunRenderDemo(ScriptRunner& runner, bool internals) {
  Demo demo(runner, internals, std::cout);
  return demo.Run();
}

}  // namespace korhost
