// The interactive session: script commands typed one at a time on the real-time clock.
#include "Shell.h"

#include "Interrupts.h"
#include "LineEditor.h"
#include "ScriptLexer.h"
#include "ScriptRunner.h"
#include "koremu/Loop.h"

#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

namespace korhost {

namespace {

// help: the commands in one line each; help COMMAND: that command's whole help.
bool Help(const std::vector<std::string>& words, std::ostream& out, std::string& error) {
  if (words.size() > 2) {
    error = "help: unexpected argument '" + words[2] + "' (usage: help [COMMAND])";
    return false;
  }
  if (words.size() == 2) {
    const std::string text = ScriptRunner::HelpText(words[1]);
    if (text.empty()) {
      error = "help: unknown command '" + words[1] + "'";
      return false;
    }
    out << text;
    return true;
  }
  out << "Commands (help COMMAND tells more; Tab completes commands, headers, windows, settings and\n"
         "camera words):\n";
  for (const CommandHelp& c : ScriptRunner::Help())
    for (const std::string& synopsis : c.synopsis) out << "  " << synopsis << "\n";
  out << "  help [COMMAND]\n  quit | exit\n";
  return true;
}

}  // namespace

int RunShell(ScriptRunner& runner, std::ostream& out, std::ostream& err, bool interactive) {
  // The clock follows the wall clock, so the log dialog's drain runs as it would in a host.
  koremu::SetRealTime(true);
  runner.SetRealTime(true);
  CatchInterrupts();
  runner.SetInterruptCheck(InterruptPending);
  if (interactive)
    out << "Type load to load the module, help for the commands, Tab to complete, exit or Ctrl-D to leave.\n";
  bool anyBad = false;
  bool interruptedOut = false;  // without a terminal an interrupt ends the session
  std::string line;
  for (int number = 1;; ++number) {
    out.flush();
    const LineRead read = interactive ? ReadEditedLine("korhost> ", line) : ReadLineOrInterrupt(STDIN_FILENO, line);
    if (read == LineRead::End) break;
    if (read == LineRead::Interrupted) {
      TakeInterrupt();
      if (!interactive) {
        interruptedOut = true;
        break;
      }
      continue;  // at the prompt: the typed line is dropped, a new prompt
    }
    if (number == 1 && !interactive) line = WithoutByteOrderMark(line);
    std::string error;
    std::vector<std::string> words;
    bool good = SplitWords(line, words, error);
    bool shellWord = false;  // help: answered by the shell, not run as a command
    // quit, exit and help are the shell's words, read as the script commands are.
    if (good && !words.empty() && (words.front() == "quit" || words.front() == "exit")) {
      if (words.size() == 1) break;
      good = false;
      error = words.front() + ": unexpected argument '" + words[1] + "' (usage: quit | exit)";
    } else if (good && !words.empty() && words.front() == "help") {
      shellWord = true;
      good = Help(words, out, error);
    }
    if (good && !shellWord) {
      koremu::RunFor(0);  // what fell due while the user was typing
      good = runner.RunLine(line, error);
    }
    if (!good) {
      anyBad = true;
      out.flush();
      err << "shell:" << number << ": " << error << "\n";
    }
    koremu::RunTurn();
    out.flush();
    // A command other than advance finished first; advance stopped early.
    if (TakeInterrupt()) {
      if (!interactive) {
        interruptedOut = true;
        break;
      }
      err << "interrupted (a render goes on)\n";
    }
  }
  if (interactive) out << "\n";
  runner.SetInterruptCheck(nullptr);
  runner.SetRealTime(false);
  koremu::SetRealTime(false);
  if (interruptedOut) {
    out.flush();
    err << "shell: interrupted: the module is unloaded and the host leaves\n";
    runner.UnloadRemaining();
    return kExitInterrupted;
  }
  // Fed from a file or a pipe, the shell is a script that goes on: its caller learns of a bad line.
  return anyBad && !interactive ? kExitBadScript : kExitOk;
}

}  // namespace korhost
