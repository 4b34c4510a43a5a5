// The loop's clock: who is told when it moves, and putting the loop back to its start.
#pragma once

#include <cstdint>

namespace koremu::core {

// Called on the interactive thread with the clock's time at the start of each turn and, on the
// virtual clock, each time Advance moves it (before the time-outs due then run).
void SetClockObserver(void (*observer)(std::int64_t nowMs));
// Drops every time-out and pending destruction and puts the virtual clock back to 0.
void ResetLoop();

}  // namespace koremu::core
