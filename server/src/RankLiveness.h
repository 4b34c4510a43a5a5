// Which ranks of an MPI job answer rank 0: each rank owes a reply to every step that asks for
// one, and a rank that owes one and has not been heard from within the timeout does not answer.
// Rank 0 (index 0) is the caller and always answers.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace korrender {

class RankLiveness {
 public:
  using Clock = std::chrono::steady_clock;

  RankLiveness(int ranks, std::chrono::milliseconds timeout, Clock::time_point now);

  // A step that wants a reply went to `rank`: if it owed nothing, its clock starts now.
  void Asked(int rank, Clock::time_point now);
  // Something came from `rank`; `reply` when it answers a step.
  void Heard(int rank, bool reply, Clock::time_point now);
  // Ranks that owe a reply and were silent for longer than the timeout, in order.
  std::vector<int> Silent(Clock::time_point now) const;
  // Ranks that owe nothing and were silent for half the timeout: worth a ping.
  std::vector<int> Idle(Clock::time_point now) const;
  std::chrono::milliseconds Timeout() const { return timeout_; }

 private:
  struct Rank {
    int owed = 0;
    Clock::time_point lastHeard;
  };
  std::vector<Rank> ranks_;
  std::chrono::milliseconds timeout_;
};

// "rank 1", "ranks 1 and 3", "ranks 1, 2 and 3".
std::string NameRanks(const std::vector<int>& ranks);

}  // namespace korrender
