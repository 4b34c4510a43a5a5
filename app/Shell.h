// The interactive session: script commands typed one at a time on the real-time clock.
#pragma once

#include <iosfwd>

namespace korhost {

class ScriptRunner;

// Reads commands from `in` until its end or "quit"; a bad line is reported on `err` as
// "shell:LINE: what is wrong" and the session goes on. `prompt` writes "korhost> " before each
// line. Returns the exit status (0).
int RunShell(ScriptRunner& runner, std::istream& in, std::ostream& out, std::ostream& err,
             bool prompt);

}  // namespace korhost
