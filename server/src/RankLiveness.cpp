// Rank liveness from the replies rank 0 waits for.
#include "RankLiveness.h"

namespace korrender {

// Tracks, per rank, the replies owed and when it was last heard. Asked raises the count and Heard
// lowers it; Silent and Idle compare the silence with the timeout. The caller supplies the time,
// and nothing here locks.
RankLiveness::RankLiveness(int ranks, std::chrono::milliseconds timeout, Clock::time_point now)
    : ranks_(static_cast<std::size_t>(ranks), Rank{0, now}), timeout_(timeout) {}

void RankLiveness::Asked(int rank, Clock::time_point now) {
  Rank& r = ranks_.at(static_cast<std::size_t>(rank));
  // A rank long idle is not late for the step just sent.
  if (r.owed++ == 0) r.lastHeard = now;
}

void RankLiveness::Heard(int rank, bool reply, Clock::time_point now) {
  Rank& r = ranks_.at(static_cast<std::size_t>(rank));
  r.lastHeard = now;
  // Only a reply settles a step; the guard keeps an unasked one from taking the count below zero.
  if (reply && r.owed > 0) --r.owed;
}

std::vector<int> RankLiveness::Silent(Clock::time_point now) const {
  std::vector<int> silent;
  for (std::size_t i = 1; i < ranks_.size(); ++i) {
    if (ranks_[i].owed > 0 && now - ranks_[i].lastHeard > timeout_) silent.push_back(static_cast<int>(i));
  }
  return silent;
}

std::vector<int> RankLiveness::Idle(Clock::time_point now) const {
  std::vector<int> idle;
  for (std::size_t i = 1; i < ranks_.size(); ++i) {
    // With a 10 s timeout, a rank is listed after more than 5 s.
    if (ranks_[i].owed == 0 && now - ranks_[i].lastHeard > timeout_ / 2) idle.push_back(static_cast<int>(i));
  }
  return idle;
}

std::string NameRanks(const std::vector<int>& ranks) {
  std::string text = ranks.size() == 1 ? "rank " : "ranks ";
  for (std::size_t i = 0; i < ranks.size(); ++i) {
    // For three ranks, i = 1 adds a comma and i = 2 the "and".
    if (i > 0) text += i + 1 == ranks.size() ? " and " : ", ";
    text += std::to_string(ranks[i]);
  }
  return text;
}

}  // namespace korrender
