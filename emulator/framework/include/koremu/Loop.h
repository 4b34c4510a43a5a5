// The host's event loop: a clock in milliseconds, time-outs and delayed destructions.
#pragma once

#include <cstdint>

class KORCommand;

namespace koremu {

// Milliseconds on the host clock (virtual time starts at 0).
std::int64_t NowMs();

// One turn: carries out the delayed destructions requested so far.
void RunTurn();

// Advances the virtual clock by `ms`, running every time-out as it falls due, in order of
// due time then registration, each followed by a turn. A time-out registered with a delay below
// 1 ms falls due 1 ms later, so a time-out that re-arms itself always lets the clock move.
// A time-out whose command is destroyed is dropped.
void Advance(std::int64_t ms);

// Real-time mode: the clock follows the wall clock from where it stands; RunFor waits and runs
// what falls due (time-outs added from other threads wake it), then takes a turn. Without real
// time, RunFor is Advance followed by a turn. Leaving real time stops the clock where it is.
void SetRealTime(bool realTime);
bool IsRealTime();
void RunFor(std::int64_t ms);

// Pending time-outs (optionally of one command) and pending destructions.
int PendingTimeOutCount(const KORCommand* command = nullptr);
int PendingDestructionCount();
// When the next pending time-out falls due on the host clock, or -1 when none is pending.
std::int64_t NextTimeOutDueMs();

// Time-outs run since the process started (each one a wake-up of the interactive thread).
std::uint64_t TimeOutsRun();

}  // namespace koremu
