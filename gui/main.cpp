// korhost-gui: the emulated host with a desktop window, driven by a person or by a script.
#include "GuiScript.h"
#include "HostBridge.h"
#include "InstallPaths.h"
#include "MainWindow.h"
#include "Screenshots.h"

#include "HostOptions.h"
#include "RenderPresets.h"
#include "ScriptRunner.h"
#include "koremu/Host.h"
#include "koremu/Rendering.h"
#include "koremu/WholeHost.h"

#include <QApplication>
#include <QTimer>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

// The parser's built-in help is switched off in main, so this text is the only help there is. Keep
// it in step with the options main and AddHostOptions register.
void PrintHelp() {
  std::cout << "Usage: korhost-gui [--modules DIR] [--resources DIR] [--renderer on|off]\n"
               "                   [--scene FILE] [--threads N] [--script FILE]\n"
               "                   [--screenshot FILE.png] [--quit]\n"
               "\n"
               "The emulated host in a desktop window: the module's headers as toolbar and menu\n"
               "actions, layouts as tabs of 3D windows, the renderer settings, and the log dialogs as\n"
               "tool windows. The host's clock follows the wall clock.\n"
               "\n"
               "In a 3D window: middle drag (or Alt+left) orbits, Shift+middle (or Alt+middle) pans,\n"
               "the wheel (or Alt+right drag) zooms; with the window focused, F frames the scene,\n"
               "keypad 1, 3, 7 show front, right, top (with Ctrl back, left, bottom), keypad 5\n"
               "toggles the projection. Its render is as big as the window's picture, times the\n"
               "Resolution of the settings. File > Open... takes a scene of the current folder.\n"
               "\n"
               "  --script FILE        run a korhost script through the GUI (a select is a click on\n"
               "                       the header's action; resize WINDOW W H makes the window's\n"
               "                       picture that big; advance MS lets MS ms pass). Without it,\n"
               "                       the GUI loads the module in layout Layout1 with window Window1\n"
               "                       and starts the workshop.\n"
               "  --screenshot FILE.png  after the script, save the main window to FILE.png and each\n"
               "                       shown tool window to FILE-1.png, FILE-2.png... in the order shown\n"
               "  --quit               leave after the script and the screenshot\n"
               "  --renderer on|off    whether the viewers render (default on: a ray-traced window\n"
               "                       shows its render converging, the others their normal display)\n"
               "  --scene FILE         the scene the viewers show, .obj, .gltf or .glb (default: the\n"
               "                       built-in one)\n"
               "  --threads N          render threads (default: every core the process may use, its\n"
               "                       CPU affinity and its cgroup's CPU quota rounded up)\n"
               "  --modules DIR        where the module is loaded from (default: lib/ beside bin/)\n"
               "  --resources DIR      the module's message catalogs (default: resources/ beside it)\n"
               "\n"
               "Exit status: 0, or 2 when the script has a bad line (FILE:LINE: what is wrong) or a\n"
               "screenshot cannot be written.\n";
}

// Hands back the exit code, so that a caller can report a problem and leave main in one statement.
// A bad command line ends with the same code as a bad script.
int Usage(const std::string& problem) {
  std::cerr << "korhost-gui: " << problem << " (korhost-gui --help explains the usage)\n";
  return korhost::kExitBadScript;
}

// Qt's own options (-platform NAME, -display NAME) are QApplication's: the rest are ours.
std::vector<char*> OurArguments(int argc, char** argv) {
  // The program name stays first because the parser takes element 0 as the name, not as an
  // argument. The vector borrows argv's pointers and leaves argv itself unchanged.
  std::vector<char*> ours{argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("-platform", 0) == 0 || arg.rfind("-display", 0) == 0) {
      // Steps over the option's value too: "-platform offscreen --quit" leaves only the program
      // name and "--quit". When the option comes last, i passes argc and the loop simply ends.
      ++i;
      continue;
    }
    ours.push_back(argv[i]);
  }
  return ours;
}

}  // namespace

int main(int argc, char** argv) {
  korhost::HostOptions options;
  std::string script, screenshot;
  bool quit = false;
  bool help = false;
  CLI::App parser("korhost-gui");
  // Called without a name, this removes CLI11's own help flag, so --help becomes a plain flag and
  // parse does not throw for it.
  parser.set_help_flag();
  parser.add_flag("-h,--help", help);
  korhost::AddHostOptions(parser, options);
  parser.add_option("--script", script);
  parser.add_option("--screenshot", screenshot);
  parser.add_flag("--quit", quit);
  parser.allow_extras();  // reported below, in our words
  std::vector<char*> ours = OurArguments(argc, argv);
  try {
    parser.parse(static_cast<int>(ours.size()), ours.data());
  } catch (const CLI::ParseError& e) {
    return Usage(korhost::UsageProblem(e));
  }
  // Answered before the leftover arguments are looked at, so --help beside an unknown option still
  // prints the help and succeeds. A parse error above wins over it.
  if (help) {
    PrintHelp();
    return korhost::kExitOk;
  }
  if (const std::string problem = korhost::UnknownOptionProblem(parser.remaining()); !problem.empty())
    return Usage(problem);
  // Leftovers that are not unknown options end here: a stray "scene.obj" gives "unexpected
  // argument scene.obj".
  if (!parser.remaining().empty()) return Usage("unexpected argument " + parser.remaining().front());
  if (const std::string problem = korhost::ResolveFolders(argv[0], options.modules, options.resources);
      !problem.empty())
    return Usage(problem);

  // Made only after the command line is accepted, so help and usage errors need no display. It
  // gets the full argv, where Qt finds the options that OurArguments dropped.
  QApplication app(argc, argv);
  koremu::ResetHost();
  koremu::SetResourceDirectory(options.resources);
  if (options.rendering) {
    std::string error;
    // A failure here ends the program before any window has been made.
    if (!korhost::StartRendering(options, korhost::RenderPreset::Interactive, error)) {
      std::cerr << "korhost-gui: " << error << "\n";
      return korhost::kExitBadScript;
    }
    korhost::ReportSceneWarnings("korhost-gui", std::cerr);
  }
  // Held by pointer so that the end of main can destroy window and bridge explicitly, in its own
  // order.
  auto bridge = std::make_unique<korgui::HostBridge>();
  korhost::ScriptRunner runner(options.modules, std::cout, std::cerr);
  auto window = std::make_unique<korgui::MainWindow>(*bridge);
  window->show();
  korgui::GuiScript gui(runner, *bridge, *window, std::cerr);

  int status = korhost::kExitOk;
  // Runs once app.exec() is turning the event loop; app.exit() would have no effect before that.
  // The lambda captures main's locals by reference, and they all outlive the loop.
  QTimer::singleShot(0, [&] {
    if (script.empty()) {
      for (const char* line : {"load", "layout Layout1", "window Window1", "workshop"}) {
        std::string error;
        if (!gui.RunLine(line, error)) {
          std::cerr << "korhost-gui: " << line << ": " << error << "\n";
          status = korhost::kExitBadScript;
          // The first refused line stops the rest: if "load" fails, no layout or window is asked
          // for.
          break;
        }
      }
    } else {
      status = gui.RunFile(script);
    }
    std::cout.flush();
    if (!screenshot.empty()) {
      QString error;
      // An empty result means failure. The screenshot is tried even after a failed script, and its
      // own failure also sets the status.
      if (korgui::SaveScreenshots(*window, QString::fromStdString(screenshot), error).isEmpty()) {
        std::cerr << "korhost-gui: " << error.toStdString() << "\n";
        status = korhost::kExitBadScript;
      }
    }
    // Without --quit the window stays open for the user, whatever the script's outcome.
    if (quit) app.exit(status);
  });
  const int result = app.exec();
  // The module leaves while the views still listen, as a host unloads at exit.
  runner.UnloadRemaining();
  // The window was built on a reference to the bridge, so it has to go first.
  window.reset();
  bridge.reset();
  std::cout.flush();
  return quit ? status : result;
}
