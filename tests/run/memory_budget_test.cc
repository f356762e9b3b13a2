// The memory budget: what --memory reads, how many fits a post may run at
// once, and the admission of posts (a post larger than the budget runs
// alone, never waits forever).
#include "run/memory_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

TEST(DefaultMemoryBudgetTest, AQuarterOfTheMachineFrom512MTo1G) {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  const struct {
    std::uint64_t machine;
    std::uint64_t budget;
  } cases[] = {
      {0, 512 * kMiB},                  // unreadable
      {1024 * kMiB, 512 * kMiB},        // a small machine keeps the floor
      {3072 * kMiB, 768 * kMiB},
      {4096 * kMiB, 1024 * kMiB},
      {8192 * kMiB, 1024 * kMiB},       // a laptop: the cap
      {24576 * kMiB, 1024 * kMiB},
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
      {512 * kMiB, 700000, 15, 5},      // 256 MiB / (700k * 72 B) = 5.3
      {512 * kMiB, 100000000, 15, 1},   // larger than the budget: one at a time
      {1 * kMiB, 20000, 8, 1},
      {4096 * kMiB, 700000, 15, 15},
      {512 * kMiB, 0, 4, 4},
      {512 * kMiB, 1000, 0, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fit_slots(c.budget, c.rows, c.threads), c.slots)
        << c.budget << " " << c.rows << " " << c.threads;
  }
}

// A post running alone gives its fits the whole budget beside what is held,
// and lays its blocks only where they cost no fit run at once; any other
// post was admitted with its blocks.
TEST(PlanFitsTest, ALonePostUsesTheWholeBudgetAndBlocksNeverTakeAFit) {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  constexpr std::size_t kRows = 700000;  // 700k * 72 B = 48 MiB a fit
  const std::uint64_t blocks = 6 * kRows * 48;  // 192 MiB
  const struct {
    const char* name;
    std::uint64_t budget;
    std::size_t rows;
    int threads;
    bool alone;
    std::uint64_t held;
    std::uint64_t block_bytes;
    std::uint64_t spare;  // what the admission leaves beside the rows
    FitPlan plan;
  } cases[] = {
      {"small post: kept buffers, every thread, blocks within its admission", 512 * kMiB, 1000,
       15, false, 0, 48000, 48000, {15, true, true}},
      {"small post whose admission leaves no room for its blocks", 512 * kMiB, 1000, 15, false,
       0, 48000, 47999, {15, true, false}},
      {"large post not alone: the fits' half, blocks", 512 * kMiB, kRows, 15, false, 0, blocks,
       blocks, {5, false, true}},
      {"large post not alone, its rows filling its admission: in place", 512 * kMiB, kRows, 15,
       false, 0, blocks, 0, {5, false, false}},
      {"alone, rows without blocks (not six features)", 2048 * kMiB, kRows, 15, true,
       100 * kMiB, 0, 0, {15, true, false}},
      {"alone: the budget beside its 100 MiB of rows", 512 * kMiB, kRows, 15, true, 100 * kMiB,
       blocks, blocks, {8, false, false}},
      {"alone, every thread within the fits' half, and the blocks", 2048 * kMiB, kRows, 15,
       true, 100 * kMiB, blocks, 0, {15, true, true}},
      {"alone, every thread beyond the fits' half, and the blocks", 1024 * kMiB, kRows, 15,
       true, 100 * kMiB, blocks, 0, {15, false, true}},
      {"alone, room for every thread but not the blocks too", 900 * kMiB, kRows, 15, true,
       100 * kMiB, blocks, blocks, {15, false, false}},
      {"alone, more held than the budget: one fit", 512 * kMiB, kRows, 15, true, 600 * kMiB,
       blocks, blocks, {1, false, false}},
      {"one thread, a fit larger than the fits' half", 64 * kMiB, kRows, 1, true, 10 * kMiB,
       blocks, blocks, {1, false, false}},
      {"one thread, room for the blocks", 1024 * kMiB, kRows, 1, true, 100 * kMiB, blocks, 0,
       {1, true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FitPlan plan =
        plan_fits(c.budget, c.rows, c.threads, c.alone, c.held, c.block_bytes, c.spare);
    EXPECT_EQ(plan.slots, c.plan.slots);
    EXPECT_EQ(plan.kept, c.plan.kept);
    EXPECT_EQ(plan.blocks, c.plan.blocks);
  }
  EXPECT_FALSE(runs_alone(512 * kMiB, 256 * kMiB));
  EXPECT_TRUE(runs_alone(512 * kMiB, 256 * kMiB + 1));
}

// Thresholds fitted together take 72 bytes a row for the first and 11 for
// each further one; a group is as large as one per thread fits in the fits'
// half, and plan_fits counts the group's bytes, so such a post keeps its
// buffers on every thread.
TEST(FitsTogetherTest, AsManyAsOnePerThreadFitInTheFitsHalf) {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  const struct {
    std::uint64_t budget;
    std::size_t rows;
    int threads;
    int together;
  } cases[] = {
      {1024 * kMiB, 1000, 15, 8},     // small posts: the most
      {1024 * kMiB, 240210, 15, 8},   // 15 * 240,210 * 149 B: just within 512 MiB
      {1024 * kMiB, 240211, 15, 7},   // one row more: one fewer
      {1024 * kMiB, 431221, 15, 2},   // 15 * 431,221 * 83 B: just within
      {1024 * kMiB, 431222, 15, 1},
      {1024 * kMiB, 700000, 15, 1},   // not even one per thread: buffers of their own
      {512 * kMiB, 0, 4, 8},
      {512 * kMiB, 1000, 0, 8},       // no threads counts as one
  };
  for (const auto& c : cases) {
    const int together = fits_together(c.budget, c.rows, c.threads);
    EXPECT_EQ(together, c.together) << c.budget << " " << c.rows << " " << c.threads;
    const FitPlan plan = plan_fits(c.budget, c.rows, c.threads, false, 0, 0, 0, together);
    if (together > 1) {
      EXPECT_TRUE(plan.kept) << c.rows;
      EXPECT_EQ(plan.slots, std::max(c.threads, 1)) << c.rows;
    }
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
