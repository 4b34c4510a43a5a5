// The interactive session: script commands typed one at a time on the real-time clock.
#include "Shell.h"

#include "ScriptRunner.h"
#include "koremu/Loop.h"

#include <istream>
#include <ostream>
#include <string>

namespace korhost {

int RunShell(ScriptRunner& runner, std::istream& in, std::ostream& out, std::ostream& err,
             bool prompt) {
  // The clock follows the wall clock, so the log dialog's drain runs as it would in a host.
  koremu::SetRealTime(true);
  runner.SetRealTime(true);
  std::string line;
  for (int number = 1;; ++number) {
    if (prompt) out << "korhost> " << std::flush;
    if (!std::getline(in, line)) break;
    if (line == "quit" || line == "exit") break;
    koremu::RunFor(0);  // what fell due while the user was typing
    std::string error;
    if (!runner.RunLine(line, error)) {
      out.flush();
      err << "shell:" << number << ": " << error << "\n";
    }
    koremu::RunTurn();
    out.flush();
  }
  if (prompt) out << "\n";
  runner.SetRealTime(false);
  koremu::SetRealTime(false);
  return kExitOk;
}

}  // namespace korhost
