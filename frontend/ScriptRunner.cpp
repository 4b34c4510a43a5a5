// Runs korhost scripts: one command a line, one turn of the host loop after each line.
#include "ScriptRunner.h"

#include "DialogState.h"
#include "ImagePicture.h"
#include "PathRules.h"
#include "Pictures.h"
#include "StateDump.h"
#include "ViewLines.h"
#include "WindowCaption.h"

#include "koremu/Commands.h"
#include "koremu/Frame.h"
#include "koremu/Headers.h"
#include "koremu/Journal.h"
#include "koremu/LogManager.h"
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
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <istream>
#include <limits>
#include <ostream>

namespace korhost {

namespace {

using Args = std::vector<std::string>;

// Takes a level by number or by name, comparing the whole word with each candidate: "3" matches
// the fourth level, while "03" or a name in another case matches nothing and is refused. The loops
// run from LevelDebug to LevelError inclusive, so both bounds are levels a script may give.
KORVisRayTracingLogNotification::LogLevel ParseLevel(const std::string& word) {
  using Notification = KORVisRayTracingLogNotification;
  for (int level = Notification::LevelDebug; level <= Notification::LevelError; ++level) {
    const auto candidate = static_cast<Notification::LogLevel>(level);
    if (word == std::to_string(level) || word == Notification::LogInfo::GetLogLevelAsString(candidate))
      return candidate;
  }
  // Reached only when no level matched. The names come from the same range and the same function
  // as the comparison above, so the message lists just the names that would have been accepted. No
  // comma goes before level 0.
  std::string names;
  for (int level = Notification::LevelDebug; level <= Notification::LevelError; ++level)
    names += std::string(level ? ", " : "") +
             Notification::LogInfo::GetLogLevelAsString(static_cast<Notification::LogLevel>(level));
  throw ScriptError("malformed level " + Quoted(word) + ": expected 0 to 7 or one of " + names);
}

// Reads a float that must fill the whole word. No range is imposed: any finite number passes,
// negative ones and those above 1 included.
float ParseProgress(const std::string& word) {
  const char* begin = word.c_str();
  char* end = nullptr;
  // strtof sets errno on a range error but does not reset it on success, so a value left by an
  // earlier call would otherwise make a good number look out of range.
  errno = 0;
  const float value = std::strtof(begin, &end);
  // Each test catches what strtof lets through: an empty word converts to 0, "0.5x" stops with
  // `end` at the x, "1e99" sets ERANGE, and "inf" and "nan" convert without complaint.
  if (word.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(value))
    throw ScriptError("malformed progress " + Quoted(word) + ": expected a number such as 0.5");
  return value;
}

// Names are one word each: what the journal and the callbacks name things by.
bool HasBlank(const std::string& name) { return name.find_first_of(" \t\n\r\v\f") != std::string::npos; }

}  // namespace

std::vector<CommandHelp> ScriptRunner::Help() {
  std::vector<CommandHelp> help;
  for (const CommandSyntax& c : ScriptCommands()) help.push_back(c.help);
  return help;
}

std::vector<std::string> ScriptRunner::CommandNames() {
  std::vector<std::string> names;
  for (const CommandSyntax& c : ScriptCommands()) names.push_back(c.name);
  return names;
}

std::string ScriptRunner::HelpText(const std::string& command) {
  for (const CommandSyntax& c : ScriptCommands())
    if (c.name == command) return FormatHelp(c.help);
  return std::string();
}

ScriptRunner::ScriptRunner(std::string moduleDirectory, std::ostream& out, std::ostream& err)
    : _moduleDirectory(std::move(moduleDirectory)), _out(out), _err(err) {}

ScriptRunner::~ScriptRunner() { UnloadRemaining(); }

// May be called more than once: the lists are emptied at the end, so the destructor finds nothing
// left to do after an explicit call.
void ScriptRunner::UnloadRemaining() {
  // The last loaded goes first: a later module may rely on an earlier one.
  for (auto name = _loaded.rbegin(); name != _loaded.rend(); ++name) {
    std::string error;
    // A module may have gone by another way than `unload`, hence the check. The error text is
    // dropped, and a module that fails to unload does not keep the others from being tried.
    if (koremu::IsModuleLoaded(*name)) koremu::UnloadModule(*name, error);
  }
  _loaded.clear();
  _workshopFor.clear();
}

int ScriptRunner::RunFile(const std::string& path) {
  return ReadScriptFile(path, _out, _err, [this](const std::string& line, std::string& error) {
    return RunScriptLine(line, error);
  });
}

int ScriptRunner::RunStream(std::istream& in, const std::string& name) {
  return ReadScript(in, name, _out, _err, [this](const std::string& line, std::string& error) {
    return RunScriptLine(line, error);
  });
}

// The path of RunFile and RunStream. A line without words succeeds without a turn of the loop, and
// a bad line returns before the turn, so the loop turns only after a command that was carried out.
bool ScriptRunner::RunScriptLine(const std::string& line, std::string& error) {
  ScriptLine parsed;
  if (!ParseScriptLine(line, parsed, error)) return false;
  if (!parsed.syntax) return true;
  if (!Run(parsed, error)) return false;
  koremu::RunTurn();
  return true;
}

// Unlike RunScriptLine this leaves the loop alone, so a caller that wants pending work to run must
// turn it itself.
bool ScriptRunner::RunLine(const std::string& line, std::string& error) {
  ScriptLine parsed;
  return ParseScriptLine(line, parsed, error) && (!parsed.syntax || Run(parsed, error));
}

// `line.syntax` must not be null: it is read before the try block, and both callers here test it
// first. Handlers report failure by throwing, and this is where that becomes false and a message.
bool ScriptRunner::Run(const ScriptLine& line, std::string& error) {
  const std::string& name = line.syntax->name;
  try {
    Dispatch(line.syntax->command, line.args);
    // Only a handler that returned normally gets here; every catch below falls through to the
    // false at the end.
    return true;
  } catch (const ScriptError& e) {
    // ScriptError derives from std::exception, so its handler has to stand first. Its text goes
    // out as it is, because it describes a bad line, while anything else is marked with the
    // command's name as an escaped exception.
    error = e.what();
  } catch (const std::exception& e) {
    error = name + ": an exception escaped into the host: " + e.what();
  } catch (...) {
    error = name + ": an unknown exception escaped into the host";
  }
  return false;
}

// The handlers index `args` without checking its size for what a command requires. They rely on
// ParseScriptLine having refused lines outside the command's minArgs and maxArgs, so those limits
// and a handler's indexing must change together. A new command needs its own case here, as there
// is no default to catch it.
void ScriptRunner::Dispatch(ScriptCommand command, const Args& args) {
  switch (command) {
    case ScriptCommand::Env:
      Env(args);
      break;
    case ScriptCommand::UnsetEnv:
      UnsetEnv(args);
      break;
    case ScriptCommand::Load:
      Load(args);
      break;
    case ScriptCommand::Workshop:
      Workshop(args);
      break;
    case ScriptCommand::Unload:
      Unload(args);
      break;
    case ScriptCommand::Frame:
      Frame(args);
      break;
    case ScriptCommand::Layout:
      Layout(args);
      break;
    case ScriptCommand::Window:
      Window(args);
      break;
    case ScriptCommand::Activate:
      Activate(args);
      break;
    case ScriptCommand::Delete:
      Delete(args);
      break;
    case ScriptCommand::Access:
      Access(args);
      break;
    case ScriptCommand::Select:
      Select(args);
      break;
    case ScriptCommand::Create:
      Create(args);
      break;
    case ScriptCommand::Set:
      Set(args);
      break;
    case ScriptCommand::Modify:
      Modify(args);
      break;
    case ScriptCommand::ViewMode:
      ViewMode(args);
      break;
    case ScriptCommand::Log:
      Log(args);
      break;
    case ScriptCommand::Advance:
      Advance(args);
      break;
    case ScriptCommand::Dialog:
      Dialog(args);
      break;
    case ScriptCommand::Show:
      Show(args);
      break;
    case ScriptCommand::Save:
      Save(args);
      break;
    case ScriptCommand::Camera:
      RunCameraLine(args);
      break;
    case ScriptCommand::Resize:
      RunResizeLine(args);
      break;
    case ScriptCommand::Open:
      // The folder is worked out for each line, so with no folder set it follows the process's
      // current folder.
      RunOpenLine(args, FileFolder());
      break;
    case ScriptCommand::Dump:
      Dump(args);
      break;
    case ScriptCommand::Echo:
      Echo(args);
      break;
  }
}

// setenv refuses an empty name or one with '=', and its result is not looked at here, so the name
// is checked beforehand to give the script an error.
void ScriptRunner::Env(const Args& args) {
  if (args[0].empty() || args[0].find('=') != std::string::npos)
    throw ScriptError("malformed variable name " + Quoted(args[0]));
  // The final 1 replaces a value already there. An empty second argument sets the variable to an
  // empty string, which is not the same as `unsetenv`.
  setenv(args[0].c_str(), args[1].c_str(), 1);
}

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
  // Recorded only after a successful load, so the list holds what this runner loaded itself, in
  // the order that UnloadRemaining walks backwards.
  _loaded.push_back(name);
}

// Whether the workshop counts as started is worked out from the modules that were loaded at its
// start. With A and B loaded then, unloading A still leaves it started because of B; once B is
// gone too, `workshop` may be given again.
void ScriptRunner::Workshop(const Args&) {
  // Asked again, an add-in would make its headers a second time.
  if (std::any_of(_workshopFor.begin(), _workshopFor.end(),
                  [](const std::string& name) { return koremu::IsModuleLoaded(name); }))
    throw ScriptError("workshop: already started");
  // Throwing here leaves _workshopFor as it was, so a start that found no add-in can be repeated
  // after a `load`.
  if (koremu::StartWorkshop() == 0)
    throw ScriptError("workshop: no add-in is registered (load a module first)");
  _workshopFor = _loaded;
}

// Accepts any module the host has loaded, including one that is not in _loaded; the erasures then
// simply find nothing.
void ScriptRunner::Unload(const Args& args) {
  const std::string name = args.empty() ? std::string(kDefaultModule) : args[0];
  if (!koremu::IsModuleLoaded(name)) throw ScriptError("module " + Quoted(name) + " is not loaded");
  std::string error;
  const bool unloaded = koremu::UnloadModule(name, error);
  // Both lists forget the name whether or not unloading succeeded, and before the error is thrown,
  // so UnloadRemaining does not try a failed module again.
  std::erase(_loaded, name);
  std::erase(_workshopFor, name);
  if (!unloaded) throw ScriptError(error);
}

void ScriptRunner::Frame(const Args& args) { koremu::SetFrameExists(ParseOnOff(args[0], "frame state")); }

// The word "none" is taken for leaving no current layout, so a layout of that name cannot be
// chosen from a script.
void ScriptRunner::Layout(const Args& args) {
  if (args[0] == "none") {
    koremu::SetCurrentLayout(std::string());
    return;
  }
  std::string error;
  // A refused layout throws here and is therefore not remembered. An accepted one is added to
  // _layouts once, however often it is named, for `show subscriptions` to draw; "none" leaves that
  // list alone.
  if (!koremu::SetCurrentLayout(args[0], error)) throw ScriptError(error);
  if (std::find(_layouts.begin(), _layouts.end(), args[0]) == _layouts.end())
    _layouts.push_back(args[0]);
}

// The words are checked first and the host's state after them, so a malformed line gets the same
// message whatever layout or windows exist.
void ScriptRunner::Window(const Args& args) {
  if (args.size() == 2 && args[1] != "noviewer")
    throw ScriptError("unexpected argument " + Quoted(args[1]) + ": expected noviewer");
  const std::string& name = args[0];
  if (name.empty()) throw ScriptError("invalid window name '': a window name is not empty");
  if (HasBlank(name))
    throw ScriptError("invalid window name " + Quoted(name) + ": a window name holds no blanks");
  if (koremu::CurrentLayoutName().empty())
    throw ScriptError("no current layout for window " + Quoted(name) + " (layout NAME makes one)");
  if (koremu::FindWindow(name)) throw ScriptError("window " + Quoted(name) + " exists already");
  std::string error;
  // A second argument can only be noviewer by now, so a count of 1 means the window gets a viewer.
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
  // The count stands for the flag: a second argument other than currentfirst was refused above.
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

void ScriptRunner::Set(const Args& args) {
  const std::string& what = args[0];
  const std::string& value = args[1];
  if (what == "hardware") {
    if (value != "cpu" && value != "gpu")
      throw ScriptError("malformed hardware mode " + Quoted(value) + ": expected cpu or gpu");
    // The host takes the mode as a number: 1 for gpu, 0 for cpu.
    koremu::UserSetHardwareMode(value == "gpu" ? 1 : 0);
  } else if (what == "distributed") {
    koremu::UserSetDistributed(ParseOnOff(value, "distributed flag"));
  } else if (what == "hostname") {
    koremu::UserSetHostname(value);
  } else if (what == "port") {
    // The bounds are those of unsigned int, so the cast cannot change the value that was read.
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
  // Checked before PokeViewMode so that its false can be reported as a missing viewer and not as
  // an unknown window.
  if (!koremu::FindWindow(args[0])) throw ScriptError("unknown window " + Quoted(args[0]));
  if (!koremu::PokeViewMode(args[0], on))
    throw ScriptError("window " + Quoted(args[0]) + " has no viewer");
}

// The optional arguments go by position, so a progress needs both details before it, which may be
// given as "". Fields without an argument keep what LogInfo's constructor gave them. Everything is
// parsed before EmitLog, so a malformed progress emits nothing.
void ScriptRunner::Log(const Args& args) {
  KORVisRayTracingLogNotification::LogInfo info;
  info.level = ParseLevel(args[0]);
  info.text = KORUnicodeString(args[1].c_str());
  if (args.size() > 2) info.detail1 = KORUnicodeString(args[2].c_str());
  if (args.size() > 3) info.detail2 = KORUnicodeString(args[3].c_str());
  if (args.size() > 4) info.progress = ParseProgress(args[4]);
  // The host's clock counts milliseconds and the stamp is in seconds: 5000 ms gives 5.
  info.timeStamp = koremu::NowMs() / 1000;
  koremu::EmitLog(info);
}

// Either waits on the real-time clock or moves the host's own clock forward at once through
// koremu::Advance, as SetRealTime chose. An interrupted wait returns normally, so the line still
// counts as good.
void ScriptRunner::Advance(const Args& args) {
  const std::int64_t ms = ParseAdvanceMs(args[0]);
  if (_realTime) {
    // In slices, so that an interrupt is seen within one.
    constexpr std::int64_t kSliceMs = 50;
    // The end is fixed once and the rest measured against it after each slice, so a slice that
    // overruns shortens what follows and the delays do not add up.
    const std::int64_t end = koremu::NowMs() + ms;
    std::int64_t left = ms;
    do {
      // With slices that take just their time, 120 ms runs as 50, 50 and 20. The loop tests at its
      // end, so `advance 0` still makes one call, and the interrupt is asked about only after a
      // slice. The check may be unset, and calling an empty std::function throws, hence the test
      // before the call.
      koremu::RunFor(std::min(left, kSliceMs));
      left = end - koremu::NowMs();
    } while (left > 0 && !(_interrupted && _interrupted()));
  } else {
    koremu::Advance(ms);
  }
}

// Acts as a user would on a log dialog, so each action is refused unless its target exists and is
// on screen. The checks go from the dialog to its window to the widget, and the first that fails
// names the cause.
void ScriptRunner::Dialog(const Args& args) {
  const DialogLine parsed = ParseDialogLine(args, LogDialogs().size());
  const int id = parsed.id;
  using Action = DialogLine::Action;

  // The index relies on ParseDialogLine having refused a number outside the count it was given.
  // The record is copied, so what follows does not hang on the list.
  const koremu::CommandRecord dialog = LogDialogs()[static_cast<std::size_t>(id)];
  const std::string which = "dialog " + args[0];
  if (dialog.destroyed) throw ScriptError(which + " was destroyed");
  KORVidFraWindow* tool = DialogToolWindow(dialog);
  if (!tool) throw ScriptError(which + " has no tool window (it was not built)");
  if (parsed.action == Action::Close) {
    // The user reaches the close button only of a window that is on screen.
    if (tool->GetContentVisibleState() != 1) throw ScriptError(which + " is not on screen");
    koremu::UserClose(tool);
    return;
  }

  // Only `check` names its widget; `filter` always goes to the one combo box. Close has returned
  // already, so these are the two actions left.
  const std::string widgetName = parsed.action == Action::Check ? parsed.widget : std::string(kDialogFilterCombo);
  KORVidWidget* widget = DialogWidget(dialog, widgetName);
  if (!widget) throw ScriptError(which + " has no widget " + Quoted(widgetName));
  // A user clicks only what is on screen: a hidden dialog or box offers nothing to click.
  if (tool->GetContentVisibleState() != 1 || !koremu::IsShown(widget))
    throw ScriptError("widget " + Quoted(widgetName) + " of " + which + " is not on screen");
  if (parsed.action == Action::Check) {
    // A widget of that name may be of another kind, and only a KORVidCtlButton has a check state
    // to compare. State 1 counts as on and any other as off.
    const auto* box = dynamic_cast<const KORVidCtlButton*>(widget);
    if (!box) throw ScriptError("widget " + Quoted(widgetName) + " of " + which + " is not a check box");
    // Clicking a box turns it over: no click leaves it as it was.
    if ((box->GetCheckState() == 1) == parsed.checked)
      throw ScriptError("check box " + Quoted(widgetName) + " of " + which + " is already " +
                        (parsed.checked ? "on" : "off"));
    koremu::UserSetCheck(widget, parsed.checked);
    return;
  }
  // The line count is fetched only after a refusal, for the message. args[2] is the LINE word as
  // the script wrote it: args[0] is the dialog's number and args[1] the word filter.
  if (!koremu::UserSelectLine(widget, parsed.line)) {
    const std::size_t count = koremu::ComboLines(widget).size();
    throw ScriptError(which + ": the filter has no line " + args[2] + " (it has " +
                      std::to_string(count) + (count == 1 ? " line)" : " lines)"));
  }
}

// The grammar sets one argument range for every form of `show`, so each branch checks for itself
// whether a second word is missing or one too many.
void ScriptRunner::Show(const Args& args) {
  const std::string& what = args[0];
  if (what == "journal") {
    if (args.size() > 1) throw ScriptError("unexpected argument " + Quoted(args[1]));
    const std::vector<std::string> entries = koremu::JournalEntries();
    if (_journalSeen > entries.size()) _journalSeen = 0;  // the journal was cleared meanwhile
    // The reset above also keeps this unsigned subtraction from wrapping. With 5 entries seen and
    // 8 present it reports 3 and lists entries 5 to 7, counted from 0.
    _out << "host calls since the last look (" << entries.size() - _journalSeen << "):\n";
    for (std::size_t i = _journalSeen; i < entries.size(); ++i) _out << "  " << entries[i] << "\n";
    // Moves the mark past what was printed, so a second `show journal` straight after this one
    // lists only what has been added since.
    _journalSeen = entries.size();
  } else if (what == "headers" || what == "windows" || what == "subscriptions") {
    if (args.size() > 1) throw ScriptError("unexpected argument " + Quoted(args[1]));
    _out << (what == "headers"   ? DrawHeaders()
             : what == "windows" ? DrawWindows()
                                 : DrawSubscriptions(_layouts));
  } else if (what == "dialog") {
    if (args.size() < 2) throw ScriptError("missing dialog number (usage: show dialog N)");
    std::string picture;
    // The number is parsed first and throws if it names no dialog, so nothing is written for a bad
    // one.
    DrawDialog(ParseDialogId(args[1], LogDialogs().size()), picture);
    _out << picture;
  } else if (what == "window") {
    if (args.size() < 2) throw ScriptError("missing window name (usage: show window NAME)");
    // Fetched before any output, so a failure throws without leaving a caption that has no picture
    // under it.
    const koremu::Picture picture = WindowPictureOf(args[1]);
    koremu::RenderView view;
    koremu::DescribeRender(args[1], view);
    _out << WindowCaption(args[1], view) << DrawPicture(picture, kPictureColumns, _colourPictures);
  } else {
    throw ScriptError("unknown picture " + Quoted(what) +
                      ": expected headers, windows, subscriptions, dialog N, journal or window NAME");
  }
}

// Shared by `show window` and `save`. The unknown window and the disabled renderer are tested
// first to give each its own message; other failures carry the renderer's text.
koremu::Picture ScriptRunner::WindowPictureOf(const std::string& window) {
  if (!koremu::FindWindow(window)) throw ScriptError("unknown window " + Quoted(window));
  if (!koremu::RenderingEnabled()) throw ScriptError("the renderer is off (--renderer off)");
  koremu::Picture picture;
  std::string error;
  if (!koremu::WindowPicture(window, picture, error)) throw ScriptError(error);
  return picture;
}

// The name needs at least one character before the ending: "a.png" passes with its 5, ".png" alone
// does not. The comparison heeds case, so "a.PNG" is refused. All checks come before
// SaveWindowPicture is called.
void ScriptRunner::Save(const Args& args) {
  const std::string& path = args[1];
  // Only a .png name: a slip of the words must not overwrite a script.
  if (path.size() < 5 || path.compare(path.size() - 4, 4, ".png") != 0)
    throw ScriptError("save: " + Quoted(path) + " is not a .png file name");
  // A script writes inside its folder only: not through "..", an absolute path or a link.
  std::string resolved, why;
  if (!ConfineToFolder(FileFolder(), path, resolved, why)) throw ScriptError("save: " + Quoted(path) + ": " + why);
  // The picture itself is discarded; the call is made for what it throws.
  WindowPictureOf(args[0]);  // the same checks and messages as show window
  std::string error;
  // Writes to the path that ConfineToFolder resolved, not to the script's own word, so that what
  // was checked is what gets written.
  if (!koremu::SaveWindowPicture(args[0], resolved, error)) throw ScriptError("save: " + error);
}

// The error_code form of current_path does not throw a filesystem error: if the current folder
// cannot be read, the result is an empty string.
std::string ScriptRunner::FileFolder() const {
  std::error_code ec;
  return _fileFolder.empty() ? std::filesystem::current_path(ec).string() : _fileFolder;
}

void ScriptRunner::Dump(const Args&) { _out << DumpStateLine() << "\n"; }

// Works on words already split, so quotes are gone and blanks between words shrink to one, while
// blanks inside a quoted word stay: echo a   "b  c" prints a b  c.
void ScriptRunner::Echo(const Args& args) {
  for (std::size_t i = 0; i < args.size(); ++i) _out << (i ? " " : "") << args[i];
  _out << "\n";
}

}  // namespace korhost
