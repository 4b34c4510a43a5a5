// Runs korhost scripts: one command a line, one turn of the host loop after each line.
#include "ScriptRunner.h"

#include "DialogState.h"
#include "ImagePicture.h"
#include "PathRules.h"
#include "Pictures.h"
#include "ScriptLexer.h"
#include "StateDump.h"

#include "koremu/Commands.h"
#include "koremu/Frame.h"
#include "koremu/Headers.h"
#include "koremu/Journal.h"
#include "koremu/Loop.h"
#include "koremu/Modules.h"
#include "koremu/Renderer.h"
#include "koremu/Rendering.h"
#include "koremu/Widgets.h"

#include "KORCommandHeader.h"
#include "KORVidControls.h"
#include "KORVidFraWindow.h"
#include "KORVisRayTracingLog.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <istream>
#include <limits>
#include <ostream>
#include <sstream>
#include <stdexcept>

namespace korhost {

namespace {

using Args = std::vector<std::string>;

// A bad line; its text is "what is wrong", without the position.
class ScriptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Puts a word from the script in single quotes for a message, so that an empty word still shows,
// as ''.
std::string Quoted(const std::string& word) { return "'" + word + "'"; }

// Turns a whole word into an integer from min to max, both included, or throws a ScriptError that
// names `what` and the range. std::from_chars skips no leading blanks and takes no plus sign, so
// "+5" is malformed while "007" reads as 7. A caller whose min and max fit a narrower type can
// cast the result without loss.
long long ParseInteger(const std::string& word, long long min, long long max,
                       const std::string& what) {
  long long value = 0;
  const char* end = word.data() + word.size();
  const auto [stop, problem] = std::from_chars(word.data(), end, value);
  // The range check alone would not do: from_chars leaves value at 0 for "abc" and for a number
  // too large for long long, which would pass wherever 0 is allowed. Comparing stop with end
  // refuses "12x", which otherwise reads as 12.
  if (word.empty() || problem != std::errc() || stop != end || value < min || value > max)
    throw ScriptError("malformed " + what + " " + Quoted(word) + ": expected a whole number from " +
                      std::to_string(min) + " to " + std::to_string(max));
  return value;
}

// Takes exactly the two lower-case words; "On", "1" or an empty word throws. `what` names the
// argument in the message.
bool ParseOnOff(const std::string& word, const std::string& what) {
  if (word == "on") return true;
  if (word == "off") return false;
  throw ScriptError("malformed " + what + " " + Quoted(word) + ": expected on or off");
}

// Accepts a level as its number or its name by comparing text, so "3" matches but "03" does not,
// and names must match in case. The loop relies on the levels being consecutive enumerators from
// LevelDebug to LevelError.
KORVisRayTracingLogNotification::LogLevel ParseLevel(const std::string& word) {
  using Notification = KORVisRayTracingLogNotification;
  for (int level = Notification::LevelDebug; level <= Notification::LevelError; ++level) {
    const auto candidate = static_cast<Notification::LogLevel>(level);
    if (word == std::to_string(level) || word == Notification::LogInfo::GetLogLevelAsString(candidate))
      return candidate;
  }
  // The names come from the same loop bounds and the same name function as the matching above, so
  // the message lists exactly the names that are accepted. The comma is left out for level 0
  // alone.
  std::string names;
  for (int level = Notification::LevelDebug; level <= Notification::LevelError; ++level)
    names += std::string(level ? ", " : "") +
             Notification::LogInfo::GetLogLevelAsString(static_cast<Notification::LogLevel>(level));
  throw ScriptError("malformed level " + Quoted(word) + ": expected 0 to 7 or one of " + names);
}

// Reads a float that must use up the whole word: "0.5x" leaves end at the x and is refused. No
// range is imposed, so -1 and 1.5 pass as well.
float ParseProgress(const std::string& word) {
  const char* begin = word.c_str();
  char* end = nullptr;
  // strtof sets errno on a range error but does not clear it on success, so a stale ERANGE from an
  // earlier call would make a good number look malformed.
  errno = 0;
  const float value = std::strtof(begin, &end);
  // strtof also reads "inf" and "nan" as numbers, which is why the value must be tested for being
  // finite too.
  if (word.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(value))
    throw ScriptError("malformed progress " + Quoted(word) + ": expected a number such as 0.5");
  return value;
}

// Returns an index that is valid in LogDialogs() at the time of the call: with two dialogs 0 and 1
// pass and 2 is unknown. The dialog may already be destroyed, which Dialog checks for itself.
int ParseDialogId(const std::string& word) {
  const int id = static_cast<int>(ParseInteger(word, 0, std::numeric_limits<int>::max(), "dialog number"));
  // The id is known to be at least 0 here, so the cast to an unsigned type cannot turn it into a
  // huge index.
  if (static_cast<std::size_t>(id) >= LogDialogs().size())
    throw ScriptError("unknown dialog " + word);
  return id;
}

// As a maxArgs this makes the upper count check in RunLine impossible to fail, so the command
// takes any number of words.
constexpr std::size_t kAny = std::numeric_limits<std::size_t>::max();

// One `advance` at most: with a time-out that re-arms itself (a dialog's drain every 100 ms),
// the clock runs through every period, so an unbounded step would hang the host.
constexpr std::int64_t kMaxAdvanceMs = 3600000;

// Every form of a command, for its usage message.
std::string Synopses(const CommandHelp& help) {
  std::string all;
  // The separator goes before each form but the first, so the two forms of layout give "layout
  // NAME | layout none".
  for (const std::string& form : help.synopsis) all += (all.empty() ? "" : " | ") + form;
  return all;
}

// Breaks `text` into lines of at most `width` characters, each starting with `indent`.
std::string Wrap(const std::string& text, const std::string& indent, std::size_t width) {
  // Reading by words collapses runs of blanks and line breaks in the text to one space.
  std::istringstream words(text);
  std::string word, line, out;
  while (words >> word) {
    // The 1 is the space before the word. With a 6-character indent and a width of 92, a line of
    // 80 characters still takes a word of 5 (6 + 80 + 1 + 5 = 92) but not one of 6. A word too
    // long for any line is not cut: it gets a line of its own, and the test for an empty line
    // avoids a blank one before it.
    if (!line.empty() && indent.size() + line.size() + 1 + word.size() > width) {
      out += indent + line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  // The last line is still pending when the words run out. A text without words yields an empty
  // string.
  if (!line.empty()) out += indent + line + "\n";
  return out;
}

// Names are one word each: what the journal and the callbacks name things by.
bool HasBlank(const std::string& name) { return name.find_first_of(" \t\n\r\v\f") != std::string::npos; }

}  // namespace

// One row of the command table: how to recognise a command, how many arguments it takes, what runs
// it and what help says about it.
struct ScriptRunner::Command {
  std::string name;
  // Both counts leave out the command word itself. RunLine checks them before the handler runs, so
  // a handler may index args up to minArgs - 1 without a test of its own, but must check the size
  // for anything beyond.
  std::size_t minArgs;
  std::size_t maxArgs;
  // A handler reports failure by throwing ScriptError; returning means the line succeeded.
  void (ScriptRunner::*run)(const Args&);
  CommandHelp help;
};

// The single source for running commands, for usage messages and for help. It is built on the
// first call and shared by all runners. Row order is the order in which help lists the commands,
// and names must be unique because RunLine and HelpText take the first match. A new command needs
// a row here and a handler that fits its counts.
const std::vector<ScriptRunner::Command>& ScriptRunner::Table() {
  static const std::vector<Command> table = {
      {"env", 2, 2, &ScriptRunner::Env,
       {{"env NAME VALUE"}, "Sets a variable of the host's environment."}},
      {"unsetenv", 1, 1, &ScriptRunner::UnsetEnv,
       {{"unsetenv NAME"}, "Removes a variable from the host's environment."}},
      {"load", 0, 1, &ScriptRunner::Load,
       {{"load [MODULE]"},
        "Loads lib<MODULE>.so from the modules folder (default VisRayTracingToggleCommand); its "
        "static registrations run."}},
      {"workshop", 0, 0, &ScriptRunner::Workshop,
       {{"workshop"},
        "Starts the general workshop: every registered general-workshop add-in is asked for its "
        "commands, then its toolbars. A host does this once per load: a second workshop fails "
        "while a module it asked stays loaded, as does a workshop with no add-in registered."}},
      {"unload", 0, 1, &ScriptRunner::Unload,
       {{"unload [MODULE]"},
        "Unloads the module as a host does at exit: pending destructions, the module's headers, "
        "then the library (its at-exit hook runs)."}},
      {"frame", 1, 1, &ScriptRunner::Frame,
       {{"frame on|off"}, "Whether the application frame exists (it does at start)."}},
      {"layout", 1, 1, &ScriptRunner::Layout,
       {{"layout NAME", "layout none"},
        "Creates layout NAME if needed and makes it current / makes no layout current."}},
      {"window", 1, 2, &ScriptRunner::Window,
       {{"window NAME [noviewer]"},
        "Creates a window (with a viewer unless noviewer) in the current layout and makes it "
        "current; then the layout of the window that stopped being current, if there was one, "
        "sends WINDOW_DEACTIVATED for it."}},
      {"activate", 1, 1, &ScriptRunner::Activate,
       {{"activate NAME"},
        "Makes window NAME current in its layout and that layout current; then the layout of the "
        "window that stopped being current sends WINDOW_DEACTIVATED for it. Activating the "
        "current window sends nothing."}},
      {"delete", 1, 2, &ScriptRunner::Delete,
       {{"delete NAME [currentfirst]"},
        "The layout sends WINDOW_DELETED for window NAME while it is still current (if it was), "
        "then removes it; no window is current afterwards if it was. With currentfirst the "
        "current window is cleared before WINDOW_DELETED is sent."}},
      {"access", 0, 0, &ScriptRunner::Access,
       {{"access"}, "The frame dispatcher sends its access-changed notification."}},
      {"select", 1, 1, &ScriptRunner::Select,
       {{"select HEADER"},
        "The user selects header HEADER: its command class is created with the header's "
        "arguments current (KORAfrCheckState holding its check state), then the host toggles "
        "the check state (0 becomes 3, any other value 0). An unavailable header cannot be "
        "selected."}},
      {"create", 1, 1, &ScriptRunner::Create,
       {{"create CLASS"}, "Creates CLASS by name from the class dictionary, with no header arguments."}},
      {"set", 2, 2, &ScriptRunner::Set,
       {{"set hardware cpu|gpu", "set distributed on|off", "set hostname TEXT", "set port N"},
        "The user edits the renderer settings; each edit notifies Repository_Modified of "
        "NuvelarPreciseRepository."}},
      {"modify", 1, 1, &ScriptRunner::Modify,
       {{"modify REPOSITORY"}, "Repository_Modified of the named settings repository is sent."}},
      {"viewmode", 2, 2, &ScriptRunner::ViewMode,
       {{"viewmode WINDOW on|off"},
        "Something other than the module sets or clears the ray-tracing view-mode bit of the "
        "window's viewer; nothing is notified."}},
      {"log", 2, 5, &ScriptRunner::Log,
       {{"log LEVEL TEXT [DETAIL1 [DETAIL2 [PROGRESS]]]"},
        "The renderer's log manager sends one record from a renderer thread; the line ends once "
        "it was delivered. LEVEL is 0 to 7 or Debug, Trace, Detail, Progress, Info, Config, "
        "Warning, Error; the time stamp is the clock's whole seconds."}},
      {"advance", 1, 1, &ScriptRunner::Advance,
       {{"advance MS"},
        "Advances the clock by MS milliseconds (at most 3600000, one hour, a line), running "
        "every time-out as it falls due, in order."}},
      {"dialog", 2, 4, &ScriptRunner::Dialog,
       {{"dialog N check WIDGET on|off", "dialog N filter LINE", "dialog N close"},
        "The user clicks check box WIDGET of log dialog N / selects line LINE (0-based) of its "
        "filter combo / closes its tool window. Dialogs are numbered from 0 in the order the "
        "module created them (dialog 0 is the set-up's; one made by create CLASS has no "
        "number). Like a user, a line acts only on what is on screen, and cannot click a box "
        "into the state it has."}},
      {"show", 1, 2, &ScriptRunner::Show,
       {{"show headers", "show windows", "show subscriptions", "show dialog N", "show journal",
         "show window NAME"},
        "Draws a picture of the toolbar's headers / the layouts' windows / the callback "
        "registrations each publisher holds / log dialog N / lists the host calls made since "
        "the last show journal (what the module asked of the host, in order) / draws what "
        "window NAME shows, its render or its normal display (with the renderer on)."}},
      {"save", 2, 2, &ScriptRunner::Save,
       {{"save WINDOW FILE.png"},
        "Saves what the window shows, its render's image or its normal display, as a PNG file "
        "(with the renderer on)."}},
      {"dump", 0, 0, &ScriptRunner::Dump,
       {{"dump"}, "Prints the whole observable state as one JSON object on one line."}},
      {"echo", 0, kAny, &ScriptRunner::Echo,
       {{"echo [TEXT...]"}, "Prints its words, separated by one space."}},
  };
  return table;
}

// Puts each form on a line of its own, indented by 2, then the description wrapped to 92 columns
// and indented by 6.
std::string FormatHelp(const CommandHelp& help) {
  std::string text;
  for (const std::string& s : help.synopsis) text += "  " + s + "\n";
  return text + Wrap(help.description, "      ", 92);
}

std::vector<CommandHelp> ScriptRunner::Help() {
  std::vector<CommandHelp> help;
  for (const Command& c : Table()) help.push_back(c.help);
  return help;
}

std::vector<std::string> ScriptRunner::CommandNames() {
  std::vector<std::string> names;
  for (const Command& c : Table()) names.push_back(c.name);
  return names;
}

// An unknown command gives an empty string, which the shell's help takes as the sign that there is
// no such command; a known one has at least one form and so is not empty.
std::string ScriptRunner::HelpText(const std::string& command) {
  for (const Command& c : Table())
    if (c.name == command) return FormatHelp(c.help);
  return std::string();
}

// The streams are held by reference and must outlive the runner.
ScriptRunner::ScriptRunner(std::string moduleDirectory, std::ostream& out, std::ostream& err)
    : _moduleDirectory(std::move(moduleDirectory)), _out(out), _err(err) {}

// A script that ends without unload still has its modules unloaded. After an explicit
// UnloadRemaining the list is empty and this does nothing.
ScriptRunner::~ScriptRunner() { UnloadRemaining(); }

void ScriptRunner::UnloadRemaining() {
  // The last loaded goes first: a later module may rely on an earlier one.
  for (auto name = _loaded.rbegin(); name != _loaded.rend(); ++name) {
    std::string error;
    // The error text is dropped, so a module that fails to unload does not keep the ones loaded
    // before it from being unloaded.
    if (koremu::IsModuleLoaded(*name)) koremu::UnloadModule(*name, error);
  }
  _loaded.clear();
  _workshopFor.clear();
}

// Runs a script from a file and returns the exit code. A path that is missing, is not a regular
// file or cannot be opened ends in the same message, because in each case the stream is left
// closed; the error_code overload keeps the file check from throwing.
int ScriptRunner::RunFile(const std::string& path) {
  std::error_code ec;
  std::ifstream in;
  // A directory opens, then reads as an empty script: only a regular file is a script.
  if (std::filesystem::is_regular_file(path, ec)) in.open(path);
  if (!in.is_open()) {
    // Flushing the output before writing an error keeps the two in order when both streams end up
    // in the same place.
    _out.flush();
    _err << path << ": cannot be read\n";
    return kExitBadScript;
  }
  return RunStream(in, path);
}

// Runs lines until the input ends or one fails; the first bad line stops the script, and the lines
// before it keep their effect. Blank lines count in the line number, so a message points at the
// line an editor shows.
int ScriptRunner::RunStream(std::istream& in, const std::string& name) {
  std::string line;
  int number = 1;
  for (; std::getline(in, line); ++number) {
    // A byte order mark can stand only at the start of the input, so later lines are left as they
    // are.
    if (number == 1) line = WithoutByteOrderMark(line);
    std::string error;
    std::vector<std::string> words;
    // The words are split here to tell whether there is anything to run; RunLine splits the line
    // again itself. Short-circuiting matters: RunLine is not reached after a failed split, so
    // error holds the message of whichever step failed.
    if (!SplitWords(line, words, error) || (!words.empty() && !RunLine(line, error))) {
      _out.flush();
      _err << name << ":" << number << ": " << error << "\n";
      return kExitBadScript;
    }
    // A line with no words gives the host loop no turn, so blank lines do not change what a script
    // does.
    if (!words.empty()) koremu::RunTurn();
  }
  _out.flush();
  if (in.bad()) {  // a read error is no end of the script
    _err << name << ": cannot be read (a read error at line " << number << ")\n";
    return kExitBadScript;
  }
  return kExitOk;
}

// Runs one line and turns every failure, exceptions included, into false with a message in error.
// It does not run a turn of the host loop: RunStream and the shell do that after the call. A line
// without words succeeds and does nothing.
bool ScriptRunner::RunLine(const std::string& line, std::string& error) {
  std::vector<std::string> words;
  if (!SplitWords(line, words, error)) return false;
  if (words.empty()) return true;
  const std::string& name = words.front();
  const Args args(words.begin() + 1, words.end());
  for (const Command& c : Table()) {
    if (c.name != name) continue;
    const std::string usage = " (usage: " + Synopses(c.help) + ")";
    if (args.size() < c.minArgs) {
      error = name + ": missing argument" + usage;
      return false;
    }
    if (args.size() > c.maxArgs) {
      // The index maxArgs is that of the first surplus argument: for "frame on off" maxArgs is 1,
      // so args[1], "off", is named.
      error = name + ": unexpected argument " + Quoted(args[c.maxArgs]) + usage;
      return false;
    }
    // ScriptError derives from std::exception, so its handler must come first; otherwise a plain
    // mistake in a line would be reported as an exception that escaped into the host. The other
    // two handlers turn what the called code throws into a failed line.
    try {
      (this->*c.run)(args);
      return true;
    } catch (const ScriptError& e) {
      error = e.what();
    } catch (const std::exception& e) {
      error = name + ": an exception escaped into the host: " + e.what();
    } catch (...) {
      error = name + ": an unknown exception escaped into the host";
    }
    return false;
  }
  error = "unknown command " + Quoted(name) + " (korhost --help lists the commands)";
  return false;
}

// Overwrites a variable that exists; an empty value is allowed. The name is checked first because
// setenv rejects an empty name or one with '=', and its return value is not looked at here.
void ScriptRunner::Env(const Args& args) {
  if (args[0].empty() || args[0].find('=') != std::string::npos)
    throw ScriptError("malformed variable name " + Quoted(args[0]));
  setenv(args[0].c_str(), args[1].c_str(), 1);
}

// Removing a variable that is not set succeeds, as unsetenv treats that as no error.
void ScriptRunner::UnsetEnv(const Args& args) {
  if (args[0].empty() || args[0].find('=') != std::string::npos)
    throw ScriptError("malformed variable name " + Quoted(args[0]));
  unsetenv(args[0].c_str());
}

void ScriptRunner::Load(const Args& args) {
  const std::string name = args.empty() ? std::string(kDefaultModule) : args[0];
  // The module is a file of the modules folder: its name cannot lead out of it.
  std::string why;
  if (!IsPlainName(name, why)) throw ScriptError("invalid module name " + Quoted(name) + ": " + why);
  if (koremu::IsModuleLoaded(name)) throw ScriptError("module " + Quoted(name) + " is loaded already");
  std::string error;
  if (!koremu::LoadModule(_moduleDirectory, name, error)) throw ScriptError(error);
  // Reached only after a successful load, so the list holds modules in load order, which
  // UnloadRemaining walks backwards.
  _loaded.push_back(name);
}

// Starts the workshop once for a set of loaded modules. It is refused while even one of the
// modules present at the last start is still loaded; once they are all unloaded it can start
// again.
void ScriptRunner::Workshop(const Args&) {
  // Asked again, an add-in would make its headers a second time.
  if (std::any_of(_workshopFor.begin(), _workshopFor.end(),
                  [](const std::string& name) { return koremu::IsModuleLoaded(name); }))
    throw ScriptError("workshop: already started");
  if (koremu::StartWorkshop() == 0)
    throw ScriptError("workshop: no add-in is registered (load a module first)");
  // Recorded only after a start that reached an add-in, so a workshop that failed for want of one
  // can be repeated after a load.
  _workshopFor = _loaded;
}

void ScriptRunner::Unload(const Args& args) {
  const std::string name = args.empty() ? std::string(kDefaultModule) : args[0];
  if (!koremu::IsModuleLoaded(name)) throw ScriptError("module " + Quoted(name) + " is not loaded");
  std::string error;
  // The result is kept until both lists are updated, and only then does a failure throw. The name
  // leaves the lists either way, so UnloadRemaining will not try the same module again.
  const bool unloaded = koremu::UnloadModule(name, error);
  std::erase(_loaded, name);
  std::erase(_workshopFor, name);
  if (!unloaded) throw ScriptError(error);
}

void ScriptRunner::Frame(const Args& args) { koremu::SetFrameExists(ParseOnOff(args[0], "frame state")); }

// The word none is taken as the request for no layout, so a layout of that name cannot be made
// from a script.
void ScriptRunner::Layout(const Args& args) {
  if (args[0] == "none") {
    koremu::SetCurrentLayout(std::string());
    return;
  }
  std::string error;
  if (!koremu::SetCurrentLayout(args[0], error)) throw ScriptError(error);
  // Keeps each layout name once, in order of first use, and only after the layout was accepted.
  // Show passes the list to DrawSubscriptions.
  if (std::find(_layouts.begin(), _layouts.end(), args[0]) == _layouts.end())
    _layouts.push_back(args[0]);
}

// Checks the whole line before creating anything, so a refused line leaves the windows as they
// were.
void ScriptRunner::Window(const Args& args) {
  if (args.size() == 2 && args[1] != "noviewer")
    throw ScriptError("unexpected argument " + Quoted(args[1]) + ": expected noviewer");
  const std::string& name = args[0];
  // An empty name needs its own test, since HasBlank finds nothing in it.
  if (name.empty()) throw ScriptError("invalid window name '': a window name is not empty");
  if (HasBlank(name))
    throw ScriptError("invalid window name " + Quoted(name) + ": a window name holds no blanks");
  if (koremu::CurrentLayoutName().empty())
    throw ScriptError("no current layout for window " + Quoted(name) + " (layout NAME makes one)");
  if (koremu::FindWindow(name)) throw ScriptError("window " + Quoted(name) + " exists already");
  std::string error;
  // One argument means a window with a viewer; a second one can only be noviewer by now.
  if (!koremu::CreateWindow(name, args.size() == 1, error)) throw ScriptError(error);
}

void ScriptRunner::Activate(const Args& args) {
  if (!koremu::FindWindow(args[0])) throw ScriptError("unknown window " + Quoted(args[0]));
  std::string error;
  if (!koremu::ActivateWindow(args[0], error)) throw ScriptError(error);
}

void ScriptRunner::Delete(const Args& args) {
  if (args.size() == 2 && args[1] != "currentfirst")
    throw ScriptError("unexpected argument " + Quoted(args[1]) + ": expected currentfirst");
  if (!koremu::FindWindow(args[0])) throw ScriptError("unknown window " + Quoted(args[0]));
  std::string error;
  // A second argument was checked to be currentfirst, so the count alone decides the flag.
  if (!koremu::DeleteWindow(args[0], error, args.size() == 2)) throw ScriptError(error);
}

void ScriptRunner::Access(const Args&) { koremu::SendAccessChanged(); }

void ScriptRunner::Select(const Args& args) {
  std::string error;
  if (!koremu::SelectHeader(args[0], error)) throw ScriptError(error);
}

void ScriptRunner::Create(const Args& args) {
  std::string error;
  if (!koremu::CreateAndRun(args[0], error)) throw ScriptError(error);
}

// Each value is checked before the matching call, so a malformed one changes no setting.
void ScriptRunner::Set(const Args& args) {
  const std::string& what = args[0];
  const std::string& value = args[1];
  if (what == "hardware") {
    if (value != "cpu" && value != "gpu")
      throw ScriptError("malformed hardware mode " + Quoted(value) + ": expected cpu or gpu");
    koremu::UserSetHardwareMode(value == "gpu" ? 1 : 0);
  } else if (what == "distributed") {
    koremu::UserSetDistributed(ParseOnOff(value, "distributed flag"));
  } else if (what == "hostname") {
    koremu::UserSetHostname(value);
  } else if (what == "port") {
    koremu::UserSetPort(static_cast<unsigned int>(
        ParseInteger(value, 0, std::numeric_limits<unsigned int>::max(), "port")));
  } else {
    throw ScriptError("unknown setting " + Quoted(what) +
                      ": expected hardware, distributed, hostname or port");
  }
}

void ScriptRunner::Modify(const Args& args) {
  if (!koremu::ModifyRepository(args[0])) throw ScriptError("unknown repository " + Quoted(args[0]));
}

void ScriptRunner::ViewMode(const Args& args) {
  const bool on = ParseOnOff(args[1], "view mode");
  if (!koremu::FindWindow(args[0])) throw ScriptError("unknown window " + Quoted(args[0]));
  // The window is known to exist here, so a false result is reported as a missing viewer.
  if (!koremu::PokeViewMode(args[0], on))
    throw ScriptError("window " + Quoted(args[0]) + " has no viewer");
}

// Arguments left out keep the default values of LogInfo. The record is sent last, so a malformed
// level or progress sends nothing.
void ScriptRunner::Log(const Args& args) {
  KORVisRayTracingLogNotification::LogInfo info;
  info.level = ParseLevel(args[0]);
  info.text = KORUnicodeString(args[1].c_str());
  if (args.size() > 2) info.detail1 = KORUnicodeString(args[2].c_str());
  if (args.size() > 3) info.detail2 = KORUnicodeString(args[3].c_str());
  if (args.size() > 4) info.progress = ParseProgress(args[4]);
  // Integer division drops the fraction: a clock at 2999 ms gives 2.
  info.timeStamp = koremu::NowMs() / 1000;
  koremu::EmitLog(info);
}

void ScriptRunner::Advance(const Args& args) {
  const std::string& word = args[0];
  // A whole number beyond the bound is refused as too long a step, not as malformed.
  const bool digits = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
    return c >= '0' && c <= '9';
  });
  const std::string bound = std::to_string(kMaxAdvanceMs);
  // Leading zeros are dropped so that length can stand for size: "0003600000" becomes "3600000".
  // For "000" find_first_not_of returns npos, which min turns into the word's length, so the
  // result is empty instead of substr throwing. A word with other characters also gives an empty
  // string and is left to ParseInteger.
  const std::string value = digits ? word.substr(std::min(word.find_first_not_of('0'), word.size()))
                                   : std::string();
  // Digit strings of equal length compare as text in the same order as the numbers they spell, so
  // "3600001" is refused here. A 20-digit number, too large for long long, is refused by its
  // length before any conversion.
  if (value.size() > bound.size() || (value.size() == bound.size() && value > bound))
    throw ScriptError("advance: at most " + bound + " ms at a time");
  const std::int64_t ms = ParseInteger(word, 0, kMaxAdvanceMs, "time");
  if (_realTime) {
    koremu::RunFor(ms);
  } else {
    koremu::Advance(ms);
  }
}

// Works in two steps: first the words are checked, then the state of the dialog. A malformed line
// is therefore reported as such even when the dialog is destroyed or hidden.
void ScriptRunner::Dialog(const Args& args) {
  const int id = ParseDialogId(args[0]);
  const std::string action = args.size() > 1 ? args[1] : std::string();
  bool checked = false;
  int line = 0;
  if (action == "check") {
    // The table allows 2 to 4 arguments for all the forms together, so each action checks its own
    // exact count.
    if (args.size() != 4) throw ScriptError("expected: dialog N check WIDGET on|off");
    checked = ParseOnOff(args[3], "check state");
  } else if (action == "filter") {
    if (args.size() != 3) throw ScriptError("expected: dialog N filter LINE");
    line = static_cast<int>(ParseInteger(args[2], 0, std::numeric_limits<int>::max(), "filter line"));
  } else if (action == "close") {
    if (args.size() != 2) throw ScriptError("unexpected argument " + Quoted(args[2]) + " after close");
  } else {
    throw ScriptError("unknown dialog action " + Quoted(action) + ": expected check, filter or close");
  }

  // The record is copied, so it does not depend on the list that LogDialogs returned.
  const koremu::CommandRecord dialog = LogDialogs()[static_cast<std::size_t>(id)];
  const std::string which = "dialog " + args[0];
  if (dialog.destroyed) throw ScriptError(which + " was destroyed");
  KORVidFraWindow* tool = DialogToolWindow(dialog);
  if (!tool) throw ScriptError(which + " has no tool window (it was not built)");
  if (action == "close") {
    // The user reaches the close button only of a window that is on screen.
    if (tool->GetContentVisibleState() != 1) throw ScriptError(which + " is not on screen");
    koremu::UserClose(tool);
    return;
  }

  // A filter line names no widget, so the fixed name of the combo is used and both actions share
  // the checks below.
  const std::string widgetName = action == "check" ? args[2] : std::string(kDialogFilterCombo);
  KORVidWidget* widget = DialogWidget(dialog, widgetName);
  if (!widget) throw ScriptError(which + " has no widget " + Quoted(widgetName));
  // A user clicks only what is on screen: a hidden dialog or box offers nothing to click.
  if (tool->GetContentVisibleState() != 1 || !koremu::IsShown(widget))
    throw ScriptError("widget " + Quoted(widgetName) + " of " + which + " is not on screen");
  if (action == "check") {
    // The cast tells a check box from other widgets by type; a null result means that the named
    // widget exists but has no check state to read.
    const auto* box = dynamic_cast<const KORVidCtlButton*>(widget);
    if (!box) throw ScriptError("widget " + Quoted(widgetName) + " of " + which + " is not a check box");
    // Clicking a box turns it over: no click leaves it as it was.
    if ((box->GetCheckState() == 1) == checked)
      throw ScriptError("check box " + Quoted(widgetName) + " of " + which + " is already " +
                        (checked ? "on" : "off"));
    koremu::UserSetCheck(widget, checked);
    return;
  }
  // A false result is reported as a line out of range. Lines count from 0, so a combo with 8 lines
  // refuses 8 and the message says it has 8 lines.
  if (!koremu::UserSelectLine(widget, line)) {
    const std::size_t count = koremu::ComboLines(widget).size();
    throw ScriptError(which + ": the filter has no line " + args[2] + " (it has " +
                      std::to_string(count) + (count == 1 ? " line)" : " lines)"));
  }
}

// Writes the picture or list to the output. The table allows one or two arguments, so each branch
// decides for itself whether the second is required or refused.
void ScriptRunner::Show(const Args& args) {
  const std::string& what = args[0];
  if (what == "journal") {
    if (args.size() > 1) throw ScriptError("unexpected argument " + Quoted(args[1]));
    const std::vector<std::string> entries = koremu::JournalEntries();
    // _journalSeen is the index of the first entry not yet shown: with 5 seen and 8 present,
    // entries 5 to 7 are printed. Resetting it when the journal is shorter also keeps the unsigned
    // subtraction below from wrapping round.
    if (_journalSeen > entries.size()) _journalSeen = 0;  // the journal was cleared meanwhile
    _out << "host calls since the last look (" << entries.size() - _journalSeen << "):\n";
    for (std::size_t i = _journalSeen; i < entries.size(); ++i) _out << "  " << entries[i] << "\n";
    _journalSeen = entries.size();
  } else if (what == "headers" || what == "windows" || what == "subscriptions") {
    if (args.size() > 1) throw ScriptError("unexpected argument " + Quoted(args[1]));
    _out << (what == "headers"   ? DrawHeaders()
             : what == "windows" ? DrawWindows()
                                 : DrawSubscriptions(_layouts));
  } else if (what == "dialog") {
    if (args.size() < 2) throw ScriptError("missing dialog number (usage: show dialog N)");
    std::string picture;
    DrawDialog(ParseDialogId(args[1]), picture);
    _out << picture;
  } else if (what == "window") {
    if (args.size() < 2) throw ScriptError("missing window name (usage: show window NAME)");
    _out << DrawPicture(WindowPictureOf(args[1]), kPictureColumns, _colourPictures);
  } else {
    throw ScriptError("unknown picture " + Quoted(what) +
                      ": expected headers, windows, subscriptions, dialog N, journal or window NAME");
  }
}

// Fetches what a window shows, or throws with the first reason it cannot: no such window, renderer
// off, or the error from WindowPicture.
koremu::Picture ScriptRunner::WindowPictureOf(const std::string& window) {
  if (!koremu::FindWindow(window)) throw ScriptError("unknown window " + Quoted(window));
  if (!koremu::RenderingEnabled()) throw ScriptError("the renderer is off (--renderer off)");
  koremu::Picture picture;
  std::string error;
  if (!koremu::WindowPicture(window, picture, error)) throw ScriptError(error);
  return picture;
}

// Saves a window's picture once the file name, the folder and the window have passed, in that
// order. The name needs at least one character before ".png", and the ending must be in lower
// case.
void ScriptRunner::Save(const Args& args) {
  const std::string& path = args[1];
  // Only a .png name: a slip of the words must not overwrite a script.
  if (path.size() < 5 || path.compare(path.size() - 4, 4, ".png") != 0)
    throw ScriptError("save: " + Quoted(path) + " is not a .png file name");
  // A script writes inside its folder only: not through "..", an absolute path or a link.
  std::error_code ec;
  // Without a folder of its own the runner uses the current directory; the error_code overload
  // reports a failure without throwing.
  const std::string folder = _fileFolder.empty() ? std::filesystem::current_path(ec).string() : _fileFolder;
  std::string resolved, why;
  if (!ConfineToFolder(folder, path, resolved, why)) throw ScriptError("save: " + Quoted(path) + ": " + why);
  WindowPictureOf(args[0]);  // the same checks and messages as show window
  std::string error;
  // Writes to the path that ConfineToFolder resolved, not to the one in the script; using the
  // latter would bypass the check above.
  if (!koremu::SaveWindowPicture(args[0], resolved, error)) throw ScriptError("save: " + error);
}

void ScriptRunner::Dump(const Args&) { _out << DumpStateLine() << "\n"; }

// With no arguments it still prints an empty line.
void ScriptRunner::Echo(const Args& args) {
  for (std::size_t i = 0; i < args.size(); ++i) _out << (i ? " " : "") << args[i];
  _out << "\n";
}

}  // namespace korhost
