// The script language: its commands, their arguments' forms and their help, and the reading of a
// script's lines. korhost's runner and korhost-gui's both read lines through it, so that a line
// means the same, and is refused with the same words, wherever it runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace korhost {

// Exit statuses of a run.
inline constexpr int kExitOk = 0;
inline constexpr int kExitBadScript = 2;
inline constexpr int kExitInterrupted = 130;  // 128 + SIGINT, as shells report it

// A bad line; its text is "what is wrong", without the position.
class ScriptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One command's help, as --help prints it.
struct CommandHelp {
  std::vector<std::string> synopsis;  // e.g. {"select HEADER"}
  std::string description;
};
// Its synopses, then its description wrapped and indented.
std::string FormatHelp(const CommandHelp& help);

enum class ScriptCommand { Env, UnsetEnv, Load, Workshop, Unload, Frame, Layout, Window, Activate, Delete, Access, Select, Create, Set, Modify, ViewMode, Log, Advance, Dialog, Show, Save, Camera, Resize, Open, Dump, Echo };

struct CommandSyntax {
  ScriptCommand command;
  std::string name;
  std::size_t minArgs;
  std::size_t maxArgs;
  CommandHelp help;
};
// Every command, in the order --help lists them.
const std::vector<CommandSyntax>& ScriptCommands();

// A line's command and its arguments; `syntax` is null for a line without words (blank or a
// comment).
struct ScriptLine {
  const CommandSyntax* syntax = nullptr;
  std::vector<std::string> args;
};
// Splits the line and finds its command; false with `error` when a quote is left open, the
// command is unknown, or it has too few or too many arguments.
bool ParseScriptLine(std::string_view line, ScriptLine& parsed, std::string& error);

// The forms of arguments; each throws ScriptError with what is wrong.
std::string Quoted(const std::string& word);
long long ParseInteger(const std::string& word, long long min, long long max, const std::string& what);
bool ParseOnOff(const std::string& word, const std::string& what);
// advance MS: a whole number of milliseconds, at most an hour.
std::int64_t ParseAdvanceMs(const std::string& word);

// dialog N check WIDGET on|off / dialog N filter LINE / dialog N close, for one of `dialogCount`
// dialogs.
struct DialogLine {
  enum class Action { Check, Filter, Close };
  int id = 0;
  Action action = Action::Close;
  std::string widget;    // Check
  bool checked = false;  // Check: the state the click leaves
  int line = 0;          // Filter
};
DialogLine ParseDialogLine(const std::vector<std::string>& args, std::size_t dialogCount);
// N of `dialog N` and `show dialog N`.
int ParseDialogId(const std::string& word, std::size_t dialogCount);

// Reads a script line by line, the first without a byte order mark, and hands each to `run`,
// which returns false with `error` for a bad line: then "NAME:LINE: error" goes to `err` and
// nothing more is read. kExitOk, or kExitBadScript at a bad line or a read error. `out` is
// flushed before an error is written, so that the two streams keep their order.
using LineRunner = std::function<bool(const std::string& line, std::string& error)>;
int ReadScript(std::istream& in, const std::string& name, std::ostream& out, std::ostream& err,
               const LineRunner& run);
// The same for a file, which must be a readable regular file.
int ReadScriptFile(const std::string& path, std::ostream& out, std::ostream& err, const LineRunner& run);

}  // namespace korhost
