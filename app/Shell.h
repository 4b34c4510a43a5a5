// The interactive session: script commands typed one at a time on the real-time clock.
#pragma once

#include <iosfwd>

namespace korhost {

class ScriptRunner;

// Reads commands from standard input until its end or a line that is "quit" or "exit" (as
// words: blanks, a comment or a carriage return may follow); a bad line is reported on `err` as
// "shell:LINE: what is wrong" and the session goes on. `interactive` (standard input is a
// terminal): a line saying what to type first, then the lines are read with editing, history
// and Tab completion after a "korhost> " prompt. `help` and `help COMMAND` list the commands.
// Ctrl-C (SIGINT): at the prompt it drops the line typed and prompts again; during `advance` it
// ends the wait (a render goes on); another command finishes first. Without a terminal it ends
// the session: the modules are unloaded and the status is kExitInterrupted.
// Returns kExitBadScript when a line was bad and the session is not interactive, else kExitOk.
int RunShell(ScriptRunner& runner, std::ostream& out, std::ostream& err, bool interactive);

}  // namespace korhost
