// The budget's reservations: what does not fit is refused and changes nothing, and whatever a
// reservation becomes (grown, split, moved), the budget gets back exactly what it took.
#include "MemoryBudget.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

using korrender::MemoryBudget;

TEST(MemoryBudget, ReservationsGiveBackWhatTheyTook) {
  MemoryBudget budget(100);
  {
    MemoryBudget::Reservation job(budget, 60);
    ASSERT_TRUE(job);
    EXPECT_FALSE(MemoryBudget::Reservation(budget, 41)) << "beyond what is free";
    EXPECT_EQ(budget.Reserved(), 60);
    EXPECT_FALSE(job.Grow(41));
    EXPECT_EQ(job.Bytes(), 60);
    ASSERT_TRUE(job.Grow(40));
    EXPECT_EQ(budget.Free(), 0);
    // The scene's share outlives the job.
    MemoryBudget::Reservation scene = job.Split(30);
    EXPECT_EQ(scene.Bytes(), 30);
    EXPECT_EQ(job.Bytes(), 70);
    job.Split(200).Release();  // no more than it holds
    EXPECT_EQ(job.Bytes(), 0);
    EXPECT_EQ(budget.Reserved(), 30);
    MemoryBudget::Reservation moved = std::move(scene);
    EXPECT_EQ(budget.Reserved(), 30);
  }
  EXPECT_EQ(budget.Reserved(), 0);
  EXPECT_TRUE(MemoryBudget::Reservation(budget, 100));
}

}  // namespace
