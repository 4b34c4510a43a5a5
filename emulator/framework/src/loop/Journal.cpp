// The journal of host calls, safe from any thread.
#include "koremu/Journal.h"

#include <atomic>
#include <mutex>
#include <stdexcept>

namespace {

// The mutex guards both the entries and the armed failure.
struct JournalStore {
  std::mutex mutex;
  std::vector<std::string> entries;
  // The call the next journalled entry of which fails; empty for none.
  std::string failNext;
};

JournalStore& TheJournal() {
  static auto* journal = new JournalStore;  // calls are journalled even from destructors at exit
  return *journal;
}

// "SetTitle Save As" gives "SetTitle"; an entry without a space is returned whole.
std::string CallOf(const std::string& entry) { return entry.substr(0, entry.find(' ')); }

std::atomic<bool> keeping{true};
// Mirrors whether `failNext` is set, so Journalling can test it without the lock.
std::atomic<bool> failureArmed{false};

}  // namespace

namespace koremu {

void JournalRecord(std::string entry) {
  JournalStore& journal = TheJournal();
  std::string failed;
  {
    std::lock_guard lock(journal.mutex);
    if (!journal.failNext.empty() && CallOf(entry) == journal.failNext) {
      // The swap disarms the failure while keeping its name for the message, so it fires once. The
      // entry is still recorded if journalling is on, and the throw waits until the lock is
      // released.
      failed.swap(journal.failNext);
      failureArmed = false;
    }
    if (keeping) journal.entries.push_back(std::move(entry));
  }
  if (!failed.empty()) throw std::runtime_error("injected failure of " + failed);
}

// Replaces a failure armed earlier; an empty name disarms it.
void FailNextCall(const std::string& call) {
  JournalStore& journal = TheJournal();
  std::lock_guard lock(journal.mutex);
  journal.failNext = call;
  failureArmed = !call.empty();
}

void SetJournalling(bool on) { keeping = on; }
// An armed failure counts as journalling, so it can fire even when entries are not being kept.
bool Journalling() { return keeping.load(std::memory_order_relaxed) || failureArmed.load(std::memory_order_relaxed); }

std::vector<std::string> JournalEntries() {
  JournalStore& journal = TheJournal();
  std::lock_guard lock(journal.mutex);
  return journal.entries;
}

std::vector<std::string> JournalEntries(const std::string& call) {
  JournalStore& journal = TheJournal();
  std::lock_guard lock(journal.mutex);
  std::vector<std::string> matching;
  for (const std::string& entry : journal.entries) {
    if (CallOf(entry) == call) matching.push_back(entry);
  }
  return matching;
}

// Leaves an armed failure in place.
void JournalClear() {
  JournalStore& journal = TheJournal();
  std::lock_guard lock(journal.mutex);
  journal.entries.clear();
}

}  // namespace koremu
