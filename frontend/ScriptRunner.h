// Runs korhost scripts: one command a line, one turn of the host loop after each line.
#pragma once

#include "ScriptGrammar.h"

#include "koremu/Rendering.h"

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

namespace korhost {

class ScriptRunner {
 public:
  // `moduleDirectory` is where `load` finds lib<MODULE>.so. Output of `show`, `dump` and
  // `echo` goes to `out`, errors ("FILE:LINE: what is wrong") to `err`.
  ScriptRunner(std::string moduleDirectory, std::ostream& out, std::ostream& err);
  // Unloads what the scripts left loaded, as a host does at exit.
  ~ScriptRunner();
  ScriptRunner(const ScriptRunner&) = delete;
  ScriptRunner& operator=(const ScriptRunner&) = delete;

  // Runs every line of the file; kExitOk, or kExitBadScript at the first bad line (or when
  // the file cannot be read), after which nothing more runs.
  int RunFile(const std::string& path);
  // The same for a stream; `name` is the FILE of error messages.
  int RunStream(std::istream& in, const std::string& name);
  // Runs one line (no turn of the loop); false with `error` (without position) when it is bad.
  bool RunLine(const std::string& line, std::string& error);
  // The same for a line already parsed, with a command.
  bool Run(const ScriptLine& line, std::string& error);

  // Unloads every module that a script loaded and that is still loaded.
  void UnloadRemaining();

  // On the real-time clock `advance MS` waits MS milliseconds, running what falls due.
  void SetRealTime(bool realTime) { _realTime = realTime; }
  // On the real-time clock `advance` ends early once `interrupted` says so (Ctrl-C in the shell).
  void SetInterruptCheck(std::function<bool()> interrupted) { _interrupted = std::move(interrupted); }
  // The folder that file arguments (`save`, `open`) are taken relative to and must stay in; the
  // current folder when none is set.
  void SetFileFolder(std::string folder) { _fileFolder = std::move(folder); }
  // `show window` draws in terminal colours (standard output is a terminal).
  void SetColourPictures(bool colour) { _colourPictures = colour; }
  // Characters across a picture of `show window`.
  static constexpr int kPictureColumns = 64;

  // The script commands, in the order --help lists them.
  static std::vector<CommandHelp> Help();
  static std::vector<std::string> CommandNames();
  // The help of one command ("" when there is no such command), as --help prints it.
  static std::string HelpText(const std::string& command);

 private:
  // A line of a script: run, then one turn of the host loop.
  bool RunScriptLine(const std::string& line, std::string& error);
  void Dispatch(ScriptCommand command, const std::vector<std::string>& args);
  void Env(const std::vector<std::string>& args);
  void UnsetEnv(const std::vector<std::string>& args);
  void Load(const std::vector<std::string>& args);
  void Workshop(const std::vector<std::string>& args);
  void Unload(const std::vector<std::string>& args);
  void Frame(const std::vector<std::string>& args);
  void Layout(const std::vector<std::string>& args);
  void Window(const std::vector<std::string>& args);
  void Activate(const std::vector<std::string>& args);
  void Delete(const std::vector<std::string>& args);
  void Access(const std::vector<std::string>& args);
  void Select(const std::vector<std::string>& args);
  void Create(const std::vector<std::string>& args);
  void Set(const std::vector<std::string>& args);
  void Modify(const std::vector<std::string>& args);
  void ViewMode(const std::vector<std::string>& args);
  void Log(const std::vector<std::string>& args);
  void Advance(const std::vector<std::string>& args);
  void Dialog(const std::vector<std::string>& args);
  void Show(const std::vector<std::string>& args);
  void Dump(const std::vector<std::string>& args);
  void Save(const std::vector<std::string>& args);
  koremu::Picture WindowPictureOf(const std::string& window);
  std::string FileFolder() const;
  void Echo(const std::vector<std::string>& args);

  std::string _moduleDirectory;
  std::string _fileFolder;
  std::ostream& _out;
  std::ostream& _err;
  std::vector<std::string> _loaded;       // modules loaded by a script, in load order
  std::vector<std::string> _workshopFor;  // the modules loaded when the workshop started
  std::vector<std::string> _layouts;  // layouts named by scripts, in first-use order
  bool _realTime = false;
  std::function<bool()> _interrupted;
  bool _colourPictures = false;
  std::size_t _journalSeen = 0;  // journal entries already listed by show journal
};

}  // namespace korhost
