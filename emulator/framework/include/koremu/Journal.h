// The journal: every host call a test may want to see, in the order made.
//
// Entries are one line each, "Call argument argument...", for example
//   "SetCmdState RayTracingToggleHdr 3", "SetViewMode A 0x200000 1",
//   "AddCallback NuvelarPreciseRepository Repository_Modified 12".
#pragma once

#include <string>
#include <vector>

namespace koremu {

void JournalRecord(std::string entry);
// Whether the journal keeps entries (it does from the start). Off, a call journalled through
// Journal() costs nothing, its entry is not even made: for long fuzzing sessions that read no
// journal. A failure armed by FailNextCall is still matched.
void SetJournalling(bool on);
bool Journalling();
// Journals the entry that `make` returns, made only when it is kept or a failure is armed.
template <typename Make>
void Journal(Make&& make) {
  if (Journalling()) JournalRecord(make());
}
std::vector<std::string> JournalEntries();
// Entries whose call name (first word) is `call`.
std::vector<std::string> JournalEntries(const std::string& call);
void JournalClear();

// Fault injection: the next host call journalled as `call` (its first word, "SetIconName" say)
// fails once it is journalled, raising std::runtime_error("injected failure of CALL") into its
// caller. ResetHost forgets a failure not yet used.
void FailNextCall(const std::string& call);

}  // namespace koremu
