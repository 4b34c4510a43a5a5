// The interactive session: script commands typed one at a time on the real-time clock.
#include "Shell.h"

#include "LineEditor.h"
#include "ScriptLexer.h"
#include "ScriptRunner.h"
#include "koremu/Loop.h"

#include <istream>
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
  out << "Commands (help COMMAND tells more; Tab completes commands, headers and windows):\n";
  for (const CommandHelp& c : ScriptRunner::Help())
    for (const std::string& synopsis : c.synopsis) out << "  " << synopsis << "\n";
  out << "  help [COMMAND]\n  quit | exit\n";
  return true;
}

}  // namespace

int RunShell(ScriptRunner& runner, std::istream& in, std::ostream& out, std::ostream& err,
             bool interactive) {
  // The clock follows the wall clock, so the log dialog's drain runs as it would in a host.
  koremu::SetRealTime(true);
  runner.SetRealTime(true);
  bool anyBad = false;
  std::string line;
  for (int number = 1;; ++number) {
    if (interactive) {
      out.flush();
      if (!ReadEditedLine("korhost> ", line)) break;
    } else if (!std::getline(in, line)) {
      break;
    } else if (number == 1) {
      line = WithoutByteOrderMark(line);
    }
    std::string error;
    std::vector<std::string> words;
    bool good = SplitWords(line, words, error);
    // quit, exit and help are the shell's words, read as the script commands are.
    if (good && !words.empty() && (words.front() == "quit" || words.front() == "exit")) {
      if (words.size() == 1) break;
      good = false;
      error = words.front() + ": unexpected argument '" + words[1] + "' (usage: quit | exit)";
    } else if (good && !words.empty() && words.front() == "help") {
      good = Help(words, out, error);
      if (good) continue;
    }
    if (good) {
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
  }
  if (interactive) out << "\n";
  runner.SetRealTime(false);
  koremu::SetRealTime(false);
  // Fed from a file or a pipe, the shell is a script that goes on: its caller learns of a bad line.
  return anyBad && !interactive ? kExitBadScript : kExitOk;
}

}  // namespace korhost
