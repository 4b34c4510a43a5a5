// korhost: loads the module into the emulated host and drives it from scripts or a demo.
#include "Demo.h"
#include "Shell.h"
#include "TerminalTraits.h"

#include "HostOptions.h"
#include "InstallPaths.h"
#include "RenderPresets.h"
#include "ScriptRunner.h"

#include "koremu/Host.h"
#include "koremu/Rendering.h"
#include "koremu/WholeHost.h"

#include <CLI/CLI.hpp>

#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

namespace {

// "WxH" and the samples of a preset, as the help gives them.
std::string Size(korhost::RenderPreset preset) {
  // The size is read from the preset, so the help follows a changed preset without an edit; a
  // width of 480 and a height of 270 give "480x270".
  const koremu::RenderOptions o = korhost::RenderPresetOptions(preset);
  return std::to_string(o.width) + "x" + std::to_string(o.height);
}
std::string Samples(korhost::RenderPreset preset) {
  return std::to_string(korhost::RenderPresetOptions(preset).targetSamples);
}

// Writes the whole help to the given stream and leaves the exit status to main. Sizes, sample
// counts, the pass period, the script's thread count and the command list are taken from the code;
// the rest is fixed text.
void PrintHelp(std::ostream& out) {
  using korhost::RenderPreset;
  // Only the script preset's period is quoted, because the text gives a pass period for scripts
  // alone.
  const std::string period = std::to_string(korhost::RenderPresetOptions(RenderPreset::Script).passPeriodMs);
  // Neighbouring literals are joined into one string, so each printed line needs its own \n, and a
  // computed value has to be put in with << between two literals. Line breaks are fixed by hand: a
  // longer value makes its line longer.
  out << "Usage: korhost [--modules DIR] [--resources DIR] [--renderer on|off] [--scene FILE]\n"
         "               [--threads N] COMMAND\n"
         "\n"
         "Commands:\n"
         "  script FILE...   run the scripts in order in one host session, on the virtual clock\n"
         "  demo [--fast] [--internals]\n"
         "                   show the module at work: ray tracing turned on in a window, the\n"
         "                   render converging on real time with its log dialog and image\n"
         "                   redrawn (in place on a terminal, the pictures of each step\n"
         "                   otherwise), a window switch, the GPU setting and back; it ends\n"
         "                   saying where the PNG is (korhost-demo.png in the current\n"
         "                   directory); --fast does it small, in a few seconds; with\n"
         "                   --renderer off, a short scripted session on the virtual clock;\n"
         "                   on a terminal it redraws in place, fitted to its size (NO_COLOR:\n"
         "                   no colours; TERM=dumb: the pictures of each step); --internals\n"
         "                   adds the dialog's drain time-out and fitted rows to its frame\n"
         "  shell            type script commands one at a time on the real-time clock\n"
         "                   (a bad line is reported as shell:LINE: and the session goes on;\n"
         "                   `advance MS` waits; a line that is quit or exit, or the end of\n"
         "                   input, ends it; at a terminal, lines can be edited and recalled,\n"
         "                   Tab completes commands, headers, windows, settings, dialog\n"
         "                   and camera words, help lists the commands and help COMMAND\n"
         "                   tells one; it starts saying what to type first; Ctrl-C drops\n"
         "                   the line typed or ends an advance, a render going on; without\n"
         "                   a terminal it unloads the module and exits with status 130)\n"
         "  --help           print this text\n"
         "\n"
         "Options (before or after the command):\n"
         "  --modules DIR    where `load` finds lib<MODULE>.so (default: lib/ beside the\n"
         "                   directory of the korhost executable)\n"
         "  --resources DIR  the module's message catalogs (default: resources/ beside the\n"
         "                   modules directory)\n"
         "  --renderer on|off\n"
         "                   on (default): a window's viewer renders while its ray-tracing\n"
         "                   view mode is set (after EnableRTVM), its records reach the\n"
         "                   module through the log manager; off: no renderer, only the\n"
         "                   view-mode bit, as the module alone sees it\n"
         "  --scene FILE     the scene to render, .obj, .gltf or .glb (default: a built-in\n"
         "                   box with a light)\n"
         "  --threads N      render threads (script default " << korhost::kScriptThreads
      << ", so that scripts give the same\n"
         "                   records everywhere; shell and demo: every core the process may\n"
         "                   use, its CPU affinity and its cgroup's CPU quota rounded up)\n"
         "\n"
         "Rendering: in scripts, " << Size(RenderPreset::Script) << " pixels to " << Samples(RenderPreset::Script)
      << " samples, one pass per " << period << " ms advanced\n"
         "(the script waits for the pass), every time in a record from the virtual clock: the\n"
         "same script gives the same output and PNG bytes. In the shell and the demo, "
      << Size(RenderPreset::Interactive) << "\nto " << Samples(RenderPreset::Interactive) << " samples (demo --fast: "
      << Size(RenderPreset::FastDemo) << " to " << Samples(RenderPreset::FastDemo)
      << "), as fast as the threads go, on real time.\n"
         "A render writes Config records (renderer:, resolution:, quality:), Initialization, a\n"
         "progress record a pass (time per sample, elapsed, estimated time to the target,\n"
         "finished fraction), progress -1 when stopped, and Info, Warning (GPU asked: this\n"
         "renderer has only the CPU) and Error records (distributed rendering without a host\n"
         "name and a port from 1 to 65535, or a render server that cannot be reached: then\n"
         "no image, the window keeps its normal display).\n"
         "\n"
         "Exit status: 0 when every line ran; 2 on a bad line, reported on standard error as\n"
         "FILE:LINE: what is wrong, after which nothing more runs, or when a FILE is not a\n"
         "readable regular file. The shell goes on after a bad line; its status is 2 when a\n"
         "line was bad and its input is not a terminal, 0 otherwise; 130 after an interrupt\n"
         "(SIGINT) without a terminal.\n"
         "\n"
         "Script language: one command a line; words are separated by blanks; a word in double\n"
         "quotes may hold blanks, with \\\" and \\\\ as escapes; # starts a comment where a word\n"
         "could start (at the start of the line or after a blank, outside quotes), so\n"
         "render#1 is one word. After each line the host runs one turn of its loop (delayed\n"
         "destructions are carried out); time-outs run only by `advance`. The clock starts at\n"
         "0 ms.\n"
         "\n"
         "Script commands:\n";
  // This section is generated from the runner's own table, in the table's order. Nothing is added
  // between entries, so FormatHelp has to supply the line ends.
  for (const korhost::CommandHelp& c : korhost::ScriptRunner::Help()) out << korhost::FormatHelp(c);
  // From here on the text is written by hand. When a member of the dump or a picture of `show`
  // changes, its description has to be changed here as well.
  out << "\n"
         "The dump: one JSON object on one line with these members, in this order:\n"
         "  clock_ms        the virtual clock in milliseconds\n"
         "  module_loaded   whether VisRayTracingToggleCommand is loaded\n"
         "  frame           whether the application frame exists\n"
         "  current_layout  the current layout's name, or null\n"
         "  windows         [{name, layout, current, viewer, raytracing[, render], camera}]:\n"
         "                  current is the current window of the current layout; raytracing is\n"
         "                  the viewer's 0x200000 bit; render (with the renderer on, for a window\n"
         "                  with a viewer) is {rendering, shows, passes, target, error,\n"
         "                  resolution}: a render is under way, the window shows its render or\n"
         "                  its normal display, the passes in the image shown, the passes a\n"
         "                  render aims at, the renderer's last Error record until the window's\n"
         "                  next image (null when there is none), the viewer's size in pixels\n"
         "                  (\"WxH\"); camera is {view, projection, eye, target, up, fov or\n"
         "                  height, near}: the view's name (perspective, front, back, right,\n"
         "                  left, top, bottom, or custom once moved otherwise), perspective or\n"
         "                  orthographic, three [x, y, z], the vertical field of view in degrees\n"
         "                  or the orthographic view's height, the depth where primary rays\n"
         "                  start; null without a viewer or with the renderer off\n"
         "  headers         [{name, class, icon, check, available, title, accelerator}] in the\n"
         "                  header list's order; class is IsA(); available is what SetAvailable\n"
         "                  last set\n"
         "  renderer        {hardware (0 CPU, 1 GPU), distributed, hostname, port}\n"
         "  dialogs         the module's log dialogs, numbered as `dialog N` numbers them:\n"
         "                  {id, window, destroyed, visible, title, checks, boxes, filter, labels,\n"
         "                  progress_bar, editor, drain_armed}\n"
         "    window        the window current when the dialog was built, or null\n"
         "    visible       its tool window is on screen\n"
         "    checks        each check box: true when on\n"
         "    boxes         whether the render-info, progress and log boxes are shown\n"
         "    filter        {selected, lines} of the level filter\n"
         "    labels        the value labels' texts; progress_bar the bar's value\n"
         "    editor        the log's lines\n"
         "    drain_armed   a time-out of the dialog is pending: it takes in queued records\n"
         "                  when it runs\n"
         "  A destroyed dialog stays listed in a short form: {id, destroyed: true,\n"
         "  drain_armed: false}. A widget the dialog did not build shows as null.\n"
         "\n"
         "Pictures (show): in `show headers`, [x] is checked (check state 3), [ ] unchecked, [N]\n"
         "another state; (unavailable) marks a greyed-out header, which cannot be selected. In\n"
         "`show windows`, current is yes for the current window of the current layout; viewer\n"
         "none is a window without a viewer; ray tracing is ON, off, or - without a viewer. In\n"
         "`show dialog N`, the frame gives the dialog's window, shown or hidden, whether its\n"
         "drain time-out is armed and height: N rows, the rows its tool window last fitted\n"
         "itself to (hiding a box shrinks it); below it the tool window: [x] and [ ] are check\n"
         "boxes, (hidden) marks a hidden window or box, Filter: shows the selected line and\n"
         "every line, the bar shows its value of its maximum, (empty) is an empty log. `show\n"
         "window NAME` draws the window's image in 64 columns: coloured half-blocks when\n"
         "standard output is a terminal (and neither NO_COLOR nor TERM=dumb says otherwise),\n"
         "else characters from dark to bright ( .:-=+*#%@), below a caption: what it shows\n"
         "(render or normal display), the passes of its target, (rendering) while a render\n"
         "runs, and the renderer's last error until the window's next image.\n";
}

// Reports a problem with the command line and returns the status, so that main can end with
// `return Usage(...)`. "no command given" prints as "korhost: no command given (korhost --help
// explains the usage)".
int Usage(const std::string& problem) {
  std::cerr << "korhost: " << problem << " (korhost --help explains the usage)\n";
  // Usage errors share the status of a bad script line, which the help gives as 2.
  return korhost::kExitBadScript;
}

}  // namespace

// Works in three stages: parse and check the command line, set up the host and renderer, then run
// one command and shut down. Each check returns before the host is touched, so a usage error
// leaves nothing to undo.
int main(int argc, char** argv) {
  // The variables that parsing fills are declared before the app, because CLI11 keeps references
  // to them and writes through those during parse.
  korhost::HostOptions options;
  bool fast = false;
  bool internals = false;
  bool help = false;
  std::vector<std::string> files;
  // These two lists exist to be found non-empty: they catch words after `demo` or `shell`, so that
  // the checks below can reject them with a message naming the command.
  std::vector<std::string> demoArguments;
  std::vector<std::string> shellArguments;

  // Only the parsing is CLI11's: the help text and the usage messages stay ours.
  CLI::App app("korhost");
  // Without arguments this removes CLI11's built-in help flag. It has to come before the next
  // line, which registers the same names, and before the subcommands, which would inherit the
  // flag.
  app.set_help_flag();
  // The flag is only recorded here and acted on after parsing, so `korhost script --help` prints
  // the help although no FILE is given.
  app.add_flag("-h,--help", help);
  korhost::AddHostOptions(app, options);
  app.add_flag("--fast", fast);  // demo's, but taken before the command too, as every option is
  app.add_flag("--internals", internals);
  app.allow_extras();            // unknown options are reported below, in our words
  // The pointers to the subcommands are kept because parsed() on them later tells which command
  // was given.
  CLI::App* script = app.add_subcommand("script");
  // FILE is not marked as required; an empty list is reported after parsing, once --help has had
  // its turn.
  script->add_option("FILE", files);
  CLI::App* demo = app.add_subcommand("demo");
  demo->add_option("ARGUMENT", demoArguments);
  CLI::App* shell = app.add_subcommand("shell");
  shell->add_option("ARGUMENT", shellArguments);
  // An option the subcommand does not know goes up to the app, so `korhost demo --fast` and
  // `korhost --fast demo` set the same variable.
  for (CLI::App* command : {script, demo, shell}) command->fallthrough();  // options after it too
  // The minimum is 0 so that `korhost --help` parses on its own; a missing command is reported
  // further down. The maximum is 1, since one process runs one command.
  app.require_subcommand(0, 1);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11's parse errors share this base class, so a single handler turns them into the
    // program's own wording and status.
    return Usage(korhost::UsageProblem(e));
  }
  // Help comes before the remaining checks, so it is printed even beside an unknown option or
  // without a command. A parse error caught above still wins over it.
  if (help) {
    PrintHelp(std::cout);
    return korhost::kExitOk;
  }
  // An empty string means there is no problem. Options are looked at before words, so that a
  // mistyped option is not reported as an unknown command.
  if (const std::string problem = korhost::UnknownOptionProblem(app.remaining()); !problem.empty())
    return Usage(problem);
  // A command's own words are its own: what is left over came before the command.
  if (!app.remaining().empty()) return Usage("unknown command " + app.remaining().front());
  // get_subcommands() gives the commands that were parsed. Since leftover words were handled
  // above, `korhost foo` is told that foo is unknown, not that a command is missing.
  if (app.get_subcommands().empty()) return Usage("no command given");
  // The default folders are found relative to the executable, hence argv[0]. This has to be done
  // before the resource directory and the runner use the two paths.
  if (const std::string problem = korhost::ResolveFolders(argv[0], options.modules, options.resources);
      !problem.empty())
    return Usage(problem);
  // There is no need to ask whether shell was parsed: the list fills only when that command took
  // the words.
  if (!shellArguments.empty()) return Usage("shell takes no arguments");
  // Here parsed() is needed, because the file list is empty for demo and shell as well.
  if (script->parsed() && files.empty()) return Usage("script needs at least one FILE");
  if (!demoArguments.empty()) return Usage("demo takes no arguments");
  // The flag is registered on the app, so parsing accepts it with every command; `korhost --fast
  // script a` is turned away here.
  if (fast && !demo->parsed()) return Usage("--fast is an option of demo");
  if (internals && !demo->parsed()) return Usage("--internals is an option of demo");

  // The reset comes before the resource directory and the rendering are set, so that it cannot
  // undo them.
  koremu::ResetHost();
  koremu::SetResourceDirectory(options.resources);
  if (options.rendering) {
    // `fast` can only be true for demo by now, because the check above rejected it elsewhere. So
    // script gives Script, `demo --fast` gives FastDemo, and a plain demo or the shell gives
    // Interactive.
    const korhost::RenderPreset preset = script->parsed() ? korhost::RenderPreset::Script
                                         : fast           ? korhost::RenderPreset::FastDemo
                                                          : korhost::RenderPreset::Interactive;
    std::string error;
    // A failure ends the program before a runner exists, so there are no modules to unload on this
    // path.
    if (!korhost::StartRendering(options, preset, error)) {
      std::cerr << "korhost: " << error << "\n";
      return korhost::kExitBadScript;
    }
    // Warnings about the scene go to standard error and do not stop the run or change its status.
    korhost::ReportSceneWarnings("korhost", std::cerr);
  }
  // One runner serves the whole process, whichever command was given; scripts, shell and demos all
  // act on the same host session through it.
  korhost::ScriptRunner runner(options.modules, std::cout, std::cerr);
  // Colour depends on standard output: redirected to a file, the traits keep their default of no
  // colour and the pictures are drawn in plain characters.
  runner.SetColourPictures(korhost::StandardOutputTraits().colour);
  int status = korhost::kExitOk;
  if (demo->parsed()) {
    // With the renderer on, the demo renders for real; with it off, the scripted one runs, which
    // takes neither flag. --fast has already acted through the preset chosen above.
    status = options.rendering ? korhost::RunRenderDemo(runner, internals)
                               : korhost::RunDemo(runner);
  } else if (shell->parsed()) {
    // Here standard input counts, not output: commands piped in make the session non-interactive
    // even when the output is a terminal, which also decides whether a bad line shows in the
    // status.
    status = korhost::RunShell(runner, std::cout, std::cerr, isatty(STDIN_FILENO) != 0);
  } else {
    // The files share the runner, so a later script starts from the state an earlier one left. The
    // loop stops at the first failure: if the second of three files fails, the third never runs
    // and the second's status is returned.
    for (std::size_t i = 0; i < files.size() && status == korhost::kExitOk; ++i) status = runner.RunFile(files[i]);
  }
  // Every command ends here, whether it succeeded or not, so a failed script is shut down like a
  // good one. Modules are unloaded before rendering is halted, the same order in which the
  // benchmarks end their session.
  runner.UnloadRemaining();
  // Called with the renderer off too, so no test of options.rendering is needed.
  koremu::HaltRendering();
  // Flushed after the unload and the halt, so that anything they write to standard output is
  // included.
  std::cout.flush();
  return status;
}
