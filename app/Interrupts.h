// Ctrl-C in the shell. The SIGINT handler only writes a byte to a pipe, all that a handler may
// safely do while the host runs; the shell looks at the pipe where it waits (for a line, in
// `advance`) and after each command.
#pragma once

#include <string>

namespace korhost {

// Installs the handler (once; later calls do nothing). Until then no interrupt is ever pending.
void CatchInterrupts();
// An interrupt came and was not taken yet.
bool InterruptPending();
// Takes the pending interrupts: true when there was one.
bool TakeInterrupt();
// The pipe's reading end, readable while an interrupt is pending; -1 before CatchInterrupts.
int InterruptFd();

enum class LineRead { Line, Interrupted, End };
// The next line of `fd` (without its newline; a last line without one counts), waiting until it
// comes, the input ends or an interrupt is pending (which it leaves pending).
LineRead ReadLineOrInterrupt(int fd, std::string& line);

}  // namespace korhost
