// When rank 0 counts a rank as silent, and how it names them.
#include "RankLiveness.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using korrender::RankLiveness;

TEST(RankLivenessTest, OnlyARankThatOwesAnAnswerPastTheTimeoutIsSilent) {
  const RankLiveness::Clock::time_point t0{};
  struct Case {
    const char* what;
    std::chrono::milliseconds askedAt;  // negative: never asked
    std::chrono::milliseconds heardAt;  // negative: never heard
    bool reply;
    std::chrono::milliseconds now;
    bool silent;
  } cases[] = {
      {"owes nothing, long quiet", -1ms, -1ms, false, 60s, false},
      {"asked after a long idle: the clock starts at the ask", 50s, -1ms, false, 51s, false},
      {"asked, no answer past the timeout", 50s, -1ms, false, 50s + 1001ms, true},
      {"asked, a progress report keeps it alive", 0ms, 900ms, false, 1800ms, false},
      {"asked, progress, then silent past the timeout", 0ms, 900ms, false, 1901ms, true},
      {"asked and answered: owes nothing", 0ms, 10ms, true, 60s, false},
  };
  for (const Case& c : cases) {
    RankLiveness liveness(2, 1000ms, t0);
    if (c.askedAt >= 0ms) liveness.Asked(1, t0 + c.askedAt);
    if (c.heardAt >= 0ms) liveness.Heard(1, c.reply, t0 + c.heardAt);
    EXPECT_EQ(!liveness.Silent(t0 + c.now).empty(), c.silent) << c.what;
  }
}

TEST(RankLivenessTest, EveryAskWantsItsOwnAnswer) {
  const RankLiveness::Clock::time_point t0{};
  RankLiveness liveness(3, 1000ms, t0);
  liveness.Asked(2, t0);
  liveness.Asked(2, t0);
  liveness.Heard(2, true, t0 + 500ms);
  EXPECT_EQ(liveness.Silent(t0 + 1600ms), std::vector<int>{2});
  // An idle rank is pinged after half the timeout; one that owes is not.
  EXPECT_EQ(liveness.Idle(t0 + 1600ms), std::vector<int>{1});
}

TEST(RankLivenessTest, NamesRanksAsASentence) {
  EXPECT_EQ(korrender::NameRanks({2}), "rank 2");
  EXPECT_EQ(korrender::NameRanks({1, 3}), "ranks 1 and 3");
  EXPECT_EQ(korrender::NameRanks({1, 2, 3}), "ranks 1, 2 and 3");
}

}  // namespace
