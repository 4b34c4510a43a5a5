// The interactive session: script commands typed one at a time on the real-time clock.
#pragma once

#include <iosfwd>

namespace korhost {

class ScriptRunner;

// Reads commands from `in` until its end or a line that is "quit" or "exit" (as words: blanks,
// a comment or a carriage return may follow); a bad line is reported on `err` as
// "shell:LINE: what is wrong" and the session goes on. `interactive` (standard input is a
// terminal): the lines are read from the terminal with editing, history and Tab completion after
// a "korhost> " prompt, and `in` is not used. `help` and `help COMMAND` list the commands.
// Returns kExitBadScript when a line was bad and the session is not interactive, else kExitOk.
int RunShell(ScriptRunner& runner, std::istream& in, std::ostream& out, std::ostream& err,
             bool interactive);

}  // namespace korhost
