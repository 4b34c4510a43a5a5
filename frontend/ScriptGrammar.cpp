// The script language: its commands, their arguments' forms and their help, and the reading of a
// script's lines.
#include "ScriptGrammar.h"
#include "koremu/MessageValue.h"

#include "ScriptLexer.h"

#include "render/ImageLimits.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <istream>
#include <limits>
#include <ostream>
#include <sstream>

namespace korhost {

namespace {

// As a command's maxArgs this lifts the upper limit: no argument list can be longer, so the
// "unexpected argument" check in ParseScriptLine never fires for such a command and never indexes
// with this value.
constexpr std::size_t kAny = std::numeric_limits<std::size_t>::max();

// One `advance` at most: with a time-out that re-arms itself (a dialog's drain every 100 ms),
// the clock runs through every period, so an unbounded step would hang the host.
constexpr std::int64_t kMaxAdvanceMs = 3600000;

// Every form of a command, for its usage message.
std::string Synopses(const CommandHelp& help) {
  // The separator goes in front of every form but the first, so layout gives "layout NAME | layout
  // none" and a command with a single form gives just that form.
  std::string all;
  for (const std::string& form : help.synopsis) all += (all.empty() ? "" : " | ") + form;
  return all;
}

// Breaks `text` into lines of at most `width` characters, each starting with `indent`.
std::string Wrap(const std::string& text, const std::string& indent, std::size_t width) {
  // Reading word by word turns any run of white space in the text into one space, so a
  // description's own spacing or line breaks don't survive.
  std::istringstream words(text);
  std::string word, line, out;
  while (words >> word) {
    // `line` is kept without its indent, so the indent is added here, and the 1 is the space
    // before the next word. With an indent of 6 and a width of 92, a line holds at most 86
    // characters of text. An empty line is never flushed, so a word too long for the width gets a
    // line of its own, uncut and wider than asked.
    if (!line.empty() && indent.size() + line.size() + 1 + word.size() > width) {
      out += indent + line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  // The last line is still pending when the words run out. Text without words leaves it empty, and
  // the result is then an empty string, not a lone indent.
  if (!line.empty()) out += indent + line + "\n";
  return out;
}

}  // namespace

// The forms come first, one to a line and never wrapped, then the description indented deeper and
// wrapped at 92 columns. Each line ends with a newline, so the results for several commands can be
// printed one after the other.
std::string FormatHelp(const CommandHelp& help) {
  std::string text;
  for (const std::string& s : help.synopsis) text += "  " + s + "\n";
  return text + Wrap(help.description, "      ", 92);
}

// Each row holds the command, its name, the fewest and most arguments (the name not counted) and
// the help. The table is built once, on the first call, and doesn't change afterwards, so pointers
// to its rows stay good; ParseScriptLine hands such pointers out. The counts are a first filter
// only: where a command has forms of different lengths, as dialog does, they span all of them and
// the exact count must be checked later.
const std::vector<CommandSyntax>& ScriptCommands() {
  // The help of resize quotes these limits instead of repeating their numbers, so its text follows
  // them when they change.
  const render::ImageLimits& limits = render::kDefaultImageLimits;
  static const std::vector<CommandSyntax> table = {
      {ScriptCommand::Env, "env", 2, 2,
       {{"env NAME VALUE"}, "Sets a variable of the host's environment."}},
      {ScriptCommand::UnsetEnv, "unsetenv", 1, 1,
       {{"unsetenv NAME"}, "Removes a variable from the host's environment."}},
      {ScriptCommand::Load, "load", 0, 1,
       {{"load [MODULE]"},
        "Loads lib<MODULE>.so from the modules folder (default VisRayTracingToggleCommand); its "
        "static registrations run."}},
      {ScriptCommand::Workshop, "workshop", 0, 0,
       {{"workshop"},
        "Starts the general workshop: every registered general-workshop add-in is asked for its "
        "commands, then its toolbars. A host does this once per load: a second workshop fails "
        "while a module it asked stays loaded, as does a workshop with no add-in registered."}},
      {ScriptCommand::Unload, "unload", 0, 1,
       {{"unload [MODULE]"},
        "Unloads the module as a host does at exit: pending destructions, the module's headers, "
        "then the library (its at-exit hook runs)."}},
      {ScriptCommand::Frame, "frame", 1, 1,
       {{"frame on|off"}, "Whether the application frame exists (it does at start)."}},
      {ScriptCommand::Layout, "layout", 1, 1,
       {{"layout NAME", "layout none"},
        "Creates layout NAME if needed and makes it current / makes no layout current."}},
      {ScriptCommand::Window, "window", 1, 2,
       {{"window NAME [noviewer]"},
        "Creates a window (with a viewer unless noviewer) in the current layout and makes it "
        "current; then the layout of the window that stopped being current, if there was one, "
        "sends WINDOW_DEACTIVATED for it."}},
      {ScriptCommand::Activate, "activate", 1, 1,
       {{"activate NAME"},
        "Makes window NAME current in its layout and that layout current; then the layout of the "
        "window that stopped being current sends WINDOW_DEACTIVATED for it. Activating the "
        "current window sends nothing."}},
      {ScriptCommand::Delete, "delete", 1, 2,
       {{"delete NAME [currentfirst]"},
        "The layout sends WINDOW_DELETED for window NAME while it is still current (if it was), "
        "then removes it; no window is current afterwards if it was. With currentfirst the "
        "current window is cleared before WINDOW_DELETED is sent."}},
      {ScriptCommand::Access, "access", 0, 0,
       {{"access"}, "The frame dispatcher sends its access-changed notification."}},
      {ScriptCommand::Select, "select", 1, 1,
       {{"select HEADER"},
        "The user selects header HEADER: its command class is created with the header's "
        "arguments current (KORAfrCheckState holding its check state), then the host toggles "
        "the check state (0 becomes 3, any other value 0). An unavailable header cannot be "
        "selected."}},
      {ScriptCommand::Create, "create", 1, 1,
       {{"create CLASS"}, "Creates CLASS by name from the class dictionary, with no header arguments."}},
      {ScriptCommand::Set, "set", 2, 2,
       {{"set hardware cpu|gpu", "set distributed on|off", "set hostname TEXT", "set port N"},
        "The user edits the renderer settings; each edit notifies Repository_Modified of "
        "NuvelarPreciseRepository."}},
      {ScriptCommand::Modify, "modify", 1, 1,
       {{"modify REPOSITORY"}, "Repository_Modified of the named settings repository is sent."}},
      {ScriptCommand::ViewMode, "viewmode", 2, 2,
       {{"viewmode WINDOW on|off"},
        "Something other than the module sets or clears the ray-tracing view-mode bit of the "
        "window's viewer; nothing is notified."}},
      {ScriptCommand::Log, "log", 2, 5,
       {{"log LEVEL TEXT [DETAIL1 [DETAIL2 [PROGRESS]]]"},
        "The renderer's log manager sends one record from a renderer thread; the line ends once "
        "it was delivered. LEVEL is 0 to 7 or Debug, Trace, Detail, Progress, Info, Config, "
        "Warning, Error; the time stamp is the clock's whole seconds."}},
      {ScriptCommand::Advance, "advance", 1, 1,
       {{"advance MS"},
        "Advances the clock by MS milliseconds (at most 3600000, one hour, a line), running "
        "every time-out as it falls due, in order."}},
      {ScriptCommand::Dialog, "dialog", 2, 4,
       {{"dialog N check WIDGET on|off", "dialog N filter LINE", "dialog N close"},
        "The user clicks check box WIDGET of log dialog N / selects line LINE (0-based) of its "
        "filter combo / closes its tool window. Dialogs are numbered from 0 in the order the "
        "module created them (dialog 0 is the set-up's; one made by create CLASS has no "
        "number). Like a user, a line acts only on what is on screen, and cannot click a box "
        "into the state it has."}},
      {ScriptCommand::Show, "show", 1, 2,
       {{"show headers", "show windows", "show subscriptions", "show dialog N", "show journal",
         "show window NAME"},
        "Draws a picture of the toolbar's headers / the layouts' windows / the callback "
        "registrations each publisher holds / log dialog N / lists the host calls made since "
        "the last show journal (what the module asked of the host, in order) / draws what "
        "window NAME shows, its render or its normal display (with the renderer on)."}},
      {ScriptCommand::Save, "save", 2, 2,
       {{"save WINDOW FILE.png"},
        "Saves what the window shows, its render's image or its normal display, as a PNG file "
        "(with the renderer on)."}},
      {ScriptCommand::Camera, "camera", 2, 9,
       {{"camera WINDOW view perspective|front|back|right|left|top|bottom",
         "camera WINDOW projection perspective|orthographic", "camera WINDOW orbit DEG_AROUND DEG_UP",
         "camera WINDOW pan DX DY", "camera WINDOW zoom FACTOR", "camera WINDOW fit",
         "camera WINDOW set EX EY EZ TX TY TZ [FOV]"},
        "Moves the camera of the window's viewer (with the renderer on), and its render starts "
        "again from pass 0: a named view (perspective is the scene's own camera; the six axis "
        "views are orthographic and frame the scene's box, front looking along -z, back +z, "
        "right -x, left +x, top -y, bottom +y) / the same view in the other projection / "
        "around the target, DEG_AROUND about the world's up axis then DEG_UP about the view's "
        "right axis, stopping short of a pole / eye and target along the view's right and up "
        "axes, in fractions of the view's height / the distance to the target (or the "
        "orthographic height) divided by FACTOR > 0 / the scene's box framed, the direction "
        "kept / from EX EY EZ at TX TY TZ, with a vertical field of view of FOV degrees. Any "
        "line but view names the window's view custom."}},
      {ScriptCommand::Resize, "resize", 3, 3,
       {{"resize WINDOW W H"},
        "The window's viewer becomes W x H pixels (at most " + std::to_string(limits.maxWidth) + " x " +
            std::to_string(limits.maxHeight) + " and " + std::to_string(limits.maxPixels) +
            " pixels, what a render server takes by default); its render starts again from pass 0, and once no "
        "other change follows within 300 ms its log gains one resolution record."}},
      {ScriptCommand::Open, "open", 1, 1,
       {{"open FILE"},
        "Every window shows the scene of FILE (.obj, .gltf or .glb, in any case; a regular file "
        "inside the current folder, as for save), each going back to the scene's own camera; "
        "the renders start again from pass 0."}},
      {ScriptCommand::Dump, "dump", 0, 0,
       {{"dump"}, "Prints the whole observable state as one JSON object on one line."}},
      {ScriptCommand::Echo, "echo", 0, kAny,
       {{"echo [TEXT...]"}, "Prints its words, separated by one space."}},
  };
  return table;
}

// Finds the command and checks how many arguments it has, not what they say; their forms are left
// to parsers such as ParseInteger and ParseOnOff, which throw ScriptError where this returns false
// with `error` filled. For example, "viewmode A" has one argument where two are needed and gives
// "viewmode: missing argument" with the usage.
bool ParseScriptLine(std::string_view line, ScriptLine& parsed, std::string& error) {
  // Reset first, so that an object reused from line to line keeps no command or arguments of the
  // line before.
  parsed = ScriptLine();
  std::vector<std::string> words;
  if (!SplitWords(line, words, error)) return false;
  // A line without words is no error, but `parsed` stays as reset, with no command in it; a caller
  // has to tell this case apart before it uses `syntax`.
  if (words.empty()) return true;
  const std::string& name = words.front();
  const auto& commands = ScriptCommands();
  // The name must match exactly, case included: "Load" is not "load".
  const auto found = std::find_if(commands.begin(), commands.end(),
                                  [&](const CommandSyntax& c) { return c.name == name; });
  if (found == commands.end()) {
    error = "unknown command " + Quoted(name) + " (korhost --help lists the commands)";
    return false;
  }
  parsed.args.assign(words.begin() + 1, words.end());
  const std::string usage = " (usage: " + Synopses(found->help) + ")";
  if (parsed.args.size() < found->minArgs) {
    error = name + ": missing argument" + usage;
    return false;
  }
  if (parsed.args.size() > found->maxArgs) {
    // The index maxArgs is that of the first argument too many, and it exists because the size is
    // greater. "frame on off" allows one argument, so args[1], "off", is the one named.
    error = name + ": unexpected argument " + Quoted(parsed.args[found->maxArgs]) + usage;
    return false;
  }
  // Set only once both counts are right, so after a failed check `args` may be filled while
  // `syntax` is still as reset. The pointer leads into the static table and outlives this call.
  parsed.syntax = &*found;
  return true;
}

std::string Quoted(const std::string& word) {
  // Appended in order: GCC 12 at -O3 takes "'" + temporary (an insert at the front) for an
  // overlapping copy and warns.
  std::string quoted = "'";
  quoted += koremu::MessageValue(word);
  quoted += '\'';
  return quoted;
}

// Both bounds are inclusive, and the whole word must be the number: from_chars skips no leading
// space and takes no plus sign, and "12x" fails because reading stops before the end. A number too
// large for long long comes back as a problem too, so it gets the same message as one outside the
// range.
long long ParseInteger(const std::string& word, long long min, long long max, const std::string& what) {
  long long value = 0;
  const char* end = word.data() + word.size();
  const auto [stop, problem] = std::from_chars(word.data(), end, value);
  if (word.empty() || problem != std::errc() || stop != end || value < min || value > max)
    throw ScriptError("malformed " + what + " " + Quoted(word) + ": expected a whole number from " +
                      std::to_string(min) + " to " + std::to_string(max));
  return value;
}

// Only these two lower-case words are taken; anything else, "ON" or "1" included, throws, with
// `what` naming the argument in the message.
bool ParseOnOff(const std::string& word, const std::string& what) {
  if (word == "on") return true;
  if (word == "off") return false;
  throw ScriptError("malformed " + what + " " + Quoted(word) + ": expected on or off");
}

// The bound is checked on the text, before any conversion, so that even a number too long for long
// long gets the message about the step's size.
std::int64_t ParseAdvanceMs(const std::string& word) {
  // A whole number beyond the bound is refused as too long a step, not as malformed.
  const bool digits = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
    // A sign, a letter or an empty word makes this false. The bound check is then passed over, and
    // ParseInteger judges the word: "-5" and "5s" end up malformed.
    return c >= '0' && c <= '9';
  });
  const std::string bound = std::to_string(kMaxAdvanceMs);
  // Leading zeros go, because the next check compares lengths: "0003600000" becomes "3600000" and
  // is accepted. For a word of zeros only, find_first_not_of returns npos; min brings that down to
  // the size, so substr gives an empty string where npos would make it throw.
  const std::string value = digits ? word.substr(std::min(word.find_first_not_of('0'), word.size()))
                                   : std::string();
  // Digit strings of equal length sort as their numbers do, so "3600001" is refused here. The
  // lengths must be compared first: "999999" sorts after "3600000" as text, yet it is shorter and
  // passes.
  if (value.size() > bound.size() || (value.size() == bound.size() && value > bound))
    throw ScriptError("advance: at most " + bound + " ms at a time");
  return ParseInteger(word, 0, kMaxAdvanceMs, "time");
}

// Valid numbers run from 0 to dialogCount - 1, so with no dialog yet every number is unknown.
// Limiting the parse to int's range keeps the cast from changing the value, and having no negative
// numbers keeps the comparison with the unsigned count right.
int ParseDialogId(const std::string& word, std::size_t dialogCount) {
  const int id = static_cast<int>(ParseInteger(word, 0, std::numeric_limits<int>::max(), "dialog number"));
  if (static_cast<std::size_t>(id) >= dialogCount) throw ScriptError("unknown dialog " + word);
  return id;
}

// Expects the arguments without the word "dialog": the number, the action, then what the action
// needs. The number is checked first, so a wrong dialog is reported even when the action is wrong
// too. Beyond `id` and `action`, only the fields of the chosen action are filled; the others keep
// their defaults.
DialogLine ParseDialogLine(const std::vector<std::string>& args, std::size_t dialogCount) {
  DialogLine parsed;
  parsed.id = ParseDialogId(args.at(0), dialogCount);
  const std::string action = args.size() > 1 ? args[1] : std::string();
  if (action == "check") {
    if (args.size() != 4) throw ScriptError("expected: dialog N check WIDGET on|off");
    parsed.action = DialogLine::Action::Check;
    // Taken as written: whether the dialog has such a widget is not checked here, nor is whether a
    // filter line exists in the combo.
    parsed.widget = args[2];
    parsed.checked = ParseOnOff(args[3], "check state");
  } else if (action == "filter") {
    if (args.size() != 3) throw ScriptError("expected: dialog N filter LINE");
    parsed.action = DialogLine::Action::Filter;
    parsed.line = static_cast<int>(ParseInteger(args[2], 0, std::numeric_limits<int>::max(), "filter line"));
  } else if (action == "close") {
    // The action came from args[1], so there are at least two arguments here; a count other than 2
    // means more, and args[2] exists.
    if (args.size() != 2) throw ScriptError("unexpected argument " + Quoted(args[2]) + " after close");
    parsed.action = DialogLine::Action::Close;
  } else {
    throw ScriptError("unknown dialog action " + Quoted(action) + ": expected check, filter or close");
  }
  return parsed;
}

// Runs the lines in order and stops at the first that fails, so the effects and output of the
// lines before it remain. Only a false from `run` is turned into a message with the line's number:
// a ScriptError is not caught here and would leave without one, so `run` has to convert it.
int ReadScript(std::istream& in, const std::string& name, std::ostream& out, std::ostream& err,
               const LineRunner& run) {
  std::string line;
  int number = 1;
  for (; std::getline(in, line); ++number) {
    if (number == 1) line = WithoutByteOrderMark(line);
    std::string error;
    if (!run(line, error)) {
      // What the script printed so far goes out before the error, so the two appear in order where
      // both streams end up in the same place.
      out.flush();
      err << name << ":" << number << ": " << error << "\n";
      return kExitBadScript;
    }
  }
  out.flush();
  if (in.bad()) {  // a read error is no end of the script
    // The loop raised `number` after the last line it ran, so this is the line whose reading
    // failed: after three good lines it says 4.
    err << name << ": cannot be read (a read error at line " << number << ")\n";
    return kExitBadScript;
  }
  return kExitOk;
}

// Opens the script and leaves the rest to ReadScript, with the path as the name in front of its
// error messages.
int ReadScriptFile(const std::string& path, std::ostream& out, std::ostream& err, const LineRunner& run) {
  // With an error code is_regular_file doesn't throw; a missing path or a failed query simply
  // counts as not regular.
  std::error_code ec;
  std::ifstream in;
  // A directory opens, then reads as an empty script: only a regular file is a script.
  if (std::filesystem::is_regular_file(path, ec)) in.open(path);
  // One test covers both cases, a path that was never opened because it is no regular file (a pipe
  // included) and a file that failed to open.
  if (!in.is_open()) {
    out.flush();
    err << path << ": cannot be read\n";
    return kExitBadScript;
  }
  return ReadScript(in, path, out, err, run);
}

}  // namespace korhost
