// The memory budget: what --memory reads, how many fits a post may run at
// once, and the admission of posts (a post larger than the budget runs
// alone, never waits forever).
#include "run/memory_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

TEST(DefaultMemoryBudgetTest, AQuarterOfTheMachineAndNeverBelow512M) {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  const struct {
    std::uint64_t machine;
    std::uint64_t budget;
  } cases[] = {
      {0, 512 * kMiB},                  // unreadable
      {1024 * kMiB, 512 * kMiB},        // a small machine keeps the floor
      {8192 * kMiB, 2048 * kMiB},       // a laptop
      {24576 * kMiB, 6144 * kMiB},
  };
  for (const auto& c : cases) EXPECT_EQ(DefaultMemoryBudgetFor(c.machine), c.budget) << c.machine;
  EXPECT_EQ(DefaultMemoryBudget(), DefaultMemoryBudgetFor(MachineMemory()));
  EXPECT_GT(MachineMemory(), 0u);
}

TEST(FitSlotsTest, AsManyAsTheFitsHalfHolds) {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  const struct {
    std::uint64_t budget;
    std::size_t rows;
    int threads;
    int slots;
  } cases[] = {
      {512 * kMiB, 1000, 15, 15},       // small posts: every thread
      {512 * kMiB, 700000, 15, 2},      // 256 MiB / (700k * 160 B) = 2.4
      {512 * kMiB, 100000000, 15, 1},   // larger than the budget: one at a time
      {1 * kMiB, 2000, 8, 1},
      {4096 * kMiB, 700000, 15, 15},
      {512 * kMiB, 0, 4, 4},
      {512 * kMiB, 1000, 0, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fit_slots(c.budget, c.rows, c.threads), c.slots)
        << c.budget << " " << c.rows << " " << c.threads;
  }
}

TEST(MemoryBudgetTest, APostLargerThanTheBudgetWaitsForTheOthersAndRunsAlone) {
  MemoryBudget budget(200);  // 100 bytes for rows
  EXPECT_EQ(budget.acquire(60), 60u);
  EXPECT_EQ(budget.acquire(40), 40u);
  std::atomic<bool> admitted{false};
  std::thread big([&] {
    budget.acquire(1000);
    admitted = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(admitted);
  budget.release(60);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(admitted);  // 40 still held
  budget.release(40);
  big.join();
  EXPECT_TRUE(admitted);
  EXPECT_EQ(budget.held(), 1000u);
  // Nothing else enters beside it, however small.
  std::atomic<bool> small_admitted{false};
  std::thread small([&] {
    budget.acquire(1);
    small_admitted = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(small_admitted);
  budget.release(1000);
  small.join();
  EXPECT_EQ(budget.held(), 1u);
}

TEST(PostRowBytesTest, GrowsWithTheWork) {
  EXPECT_GT(post_row_bytes(0), 0u);
  EXPECT_EQ(post_row_bytes(2000), 2 * post_row_bytes(1000));
}

}  // namespace
