// The journal: order, filtering by call name, clearing, recording from several threads, switching off.
#include "ModuleFixture.h"
#include "koremu/Journal.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

class JournalTest : public vrttc_test::HostTest {};

TEST_F(JournalTest, KeepsOrderAndFiltersByTheFirstWord) {
  koremu::JournalRecord("SetCmdState A 3");
  koremu::JournalRecord("SetCmdStateX B 0");
  koremu::JournalRecord("Lonely");
  koremu::JournalRecord("SetCmdState B 0");
  EXPECT_EQ(koremu::JournalEntries().size(), 4u);
  EXPECT_EQ(koremu::JournalEntries("SetCmdState"),
            (std::vector<std::string>{"SetCmdState A 3", "SetCmdState B 0"}));
  EXPECT_EQ(koremu::JournalEntries("Lonely"), std::vector<std::string>{"Lonely"});
  EXPECT_TRUE(koremu::JournalEntries("SetCmd").empty());
  koremu::JournalClear();
  EXPECT_TRUE(koremu::JournalEntries().empty());
}

TEST_F(JournalTest, RecordsFromSeveralThreads) {
  constexpr int kThreads = 8;
  constexpr int kEach = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; ++i) koremu::JournalRecord("T" + std::to_string(t) + " " + std::to_string(i));
    });
  }
  for (int i = 0; i < 50; ++i) (void)koremu::JournalEntries("T0");
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(koremu::JournalEntries().size(), static_cast<std::size_t>(kThreads * kEach));
  for (int t = 0; t < kThreads; ++t) {
    const std::vector<std::string> mine = koremu::JournalEntries("T" + std::to_string(t));
    ASSERT_EQ(mine.size(), static_cast<std::size_t>(kEach));
    for (int i = 0; i < kEach; ++i) EXPECT_EQ(mine[i], "T" + std::to_string(t) + " " + std::to_string(i));
  }
}

// Off, host calls leave no entry and their entries are not even made, but an armed failure
// still strikes its call; on again, entries are kept as before.
TEST_F(JournalTest, SwitchedOffKeepsNothingButStillFailsTheArmedCall) {
  int made = 0;
  auto entry = [&made] {
    ++made;
    return std::string("SetIconName H I.png");
  };
  koremu::SetJournalling(false);
  koremu::Journal(entry);
  EXPECT_EQ(made, 0);
  koremu::FailNextCall("SetIconName");
  EXPECT_THROW(koremu::Journal(entry), std::runtime_error);
  EXPECT_EQ(made, 1);
  koremu::Journal(entry);  // the failure struck once
  EXPECT_EQ(made, 1);
  EXPECT_TRUE(koremu::JournalEntries().empty());
  koremu::SetJournalling(true);
  koremu::Journal(entry);
  EXPECT_EQ(koremu::JournalEntries(), std::vector<std::string>{"SetIconName H I.png"});
}

}  // namespace
