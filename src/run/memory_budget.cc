/*
 * Turns a byte budget into decisions on how much of the analysis runs at once. Sizes come from row
 * counts and fixed bounds per row, in integer arithmetic that takes a row or thread count below 1
 * as 1. MemoryBudget admits rows against one half of the budget, and the fit functions weigh their
 * buffers against the other half, except that a post running alone may use whatever is not held.
 */
#include "run/memory_budget.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "analysis/sweep.h"
#include "run/exposure.h"
#include "util/numbers.h"

bool ParseMemorySize(const char* text, std::uint64_t& bytes) {
  std::string digits(text);
  unsigned shift = 0;
  // Only one trailing letter is taken off, so "4GB" fails on its B.
  if (!digits.empty() && !std::isdigit(static_cast<unsigned char>(digits.back()))) {
    switch (std::toupper(static_cast<unsigned char>(digits.back()))) {
      case 'K': shift = 10; break;
      case 'M': shift = 20; break;
      case 'G': shift = 30; break;
      case 'T': shift = 40; break;
      default: return false;
    }
    digits.pop_back();
  }
  std::uint64_t value = 0;
  if (!ParseUnsignedDecimal(digits, value)) return false;
  // Tested before the shift, which would silently drop high bits: with G the largest number
  // accepted is 2^34 - 1.
  if (value > (UINT64_MAX >> shift)) return false;
  value <<= shift;
  if (value < (std::uint64_t{1} << 20)) return false;
  bytes = value;
  return true;
}

// A machine size of 0 (unknown) gives the 512 MiB floor, 3 GiB gives 768 MiB, and 4 GiB or more
// the 1 GiB cap.
std::uint64_t DefaultMemoryBudgetFor(std::uint64_t machine_bytes) {
  return std::min(kMaxDefaultMemoryBudget, std::max(kMinDefaultMemoryBudget, machine_bytes / 4));
}

std::uint64_t MachineMemory() {
  std::uint64_t bytes = 0;
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGE_SIZE);
  if (pages > 0 && page_size > 0) {
    bytes = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
  }
  // A container's limit ("max" when there is none, cgroup v2).
  std::ifstream limit_file("/sys/fs/cgroup/memory.max");
  std::string word;
  std::uint64_t limit = 0;
  if (limit_file >> word && ParseUnsignedDecimal(word, limit) && limit > 0 &&
      (bytes == 0 || limit < bytes)) {
    bytes = limit;
  }
  return bytes;
}

std::uint64_t DefaultMemoryBudget() {
  static const std::uint64_t budget = DefaultMemoryBudgetFor(MachineMemory());
  return budget;
}

// With a 4-byte int a row takes 12 + 56 = 68 bytes, so a work of 1000 over six windows gives
// 408,000.
std::uint64_t post_row_bytes(std::int64_t work) {
  constexpr std::uint64_t kRowBytes =
      3 * sizeof(int) + kMaxRowFeatures * sizeof(double);
  return static_cast<std::uint64_t>(std::max<std::int64_t>(work, 1)) * kWindowCount * kRowBytes;
}

// For 1 GiB and 1,000,000 rows a fit takes 72,000,000 bytes, so the half holds 7 fits, fewer if
// there are fewer threads.
int fit_slots(std::uint64_t budget, std::size_t rows, int threads) {
  const std::uint64_t per_fit = std::max<std::uint64_t>(rows, 1) * kFitBytesPerRow;
  const std::uint64_t slots = (budget / 2) / per_fit;
  return static_cast<int>(std::max<std::uint64_t>(
      1, std::min<std::uint64_t>(slots, static_cast<std::uint64_t>(std::max(threads, 1)))));
}

bool runs_alone(std::uint64_t budget, std::uint64_t row_bytes) { return row_bytes > budget / 2; }

namespace {

std::uint64_t task_bytes_per_row(int together) {
  return kFitBytesPerRow +
         static_cast<std::uint64_t>(std::max(together, 1) - 1) * kTogetherBytesPerRow;
}

}  // namespace

// For 1 GiB, 500,000 rows and 8 threads, at most 6 go together: 72 + 5 * 11 = 127 bytes per row
// pass, 138 for a seventh do not.
int fits_together(std::uint64_t budget, std::size_t rows, int threads) {
  const std::uint64_t workers = static_cast<std::uint64_t>(std::max(threads, 1));
  const std::uint64_t per_row = std::max<std::uint64_t>(rows, 1) * workers;
  int together = static_cast<int>(kMaxThresholdsTogether);
  while (together > 1 && per_row * task_bytes_per_row(together) > budget / 2) --together;
  return together;
}

FitPlan plan_fits(std::uint64_t budget, std::size_t rows, int threads, bool alone,
                  std::uint64_t held, std::uint64_t block_bytes, std::uint64_t spare,
                  int together) {
  const std::uint64_t per_fit = std::max<std::uint64_t>(rows, 1) * task_bytes_per_row(together);
  const std::uint64_t workers = static_cast<std::uint64_t>(std::max(threads, 1));
  // The comparison keeps the unsigned subtraction from wrapping when more than the budget is held;
  // the post then still gets one slot.
  const std::uint64_t room = alone ? (budget > held ? budget - held : 0) : budget / 2;
  FitPlan plan;
  plan.kept = per_fit * workers <= budget / 2;
  plan.slots = plan.kept ? static_cast<int>(workers)
                         : static_cast<int>(std::max<std::uint64_t>(
                               1, std::min<std::uint64_t>(room / per_fit, workers)));
  const std::uint64_t fits = static_cast<std::uint64_t>(plan.slots) * per_fit;
  // A post running alone pays for blocks and fits from the same room; for any other the fits have
  // their own half, so the blocks are weighed against spare only.
  plan.blocks = block_bytes > 0 && (alone ? block_bytes + fits <= room : block_bytes <= spare);
  return plan;
}

std::uint64_t MemoryBudget::acquire(std::uint64_t bytes) {
  std::unique_lock<std::mutex> lock(mutex_);
  // A post that runs alone (runs_alone) passes only when nothing is held,
  // and then holds more than the limit, which keeps every other out.
  freed_.wait(lock, [&] { return held_ == 0 || held_ + bytes <= limit_; });
  held_ += bytes;
  return bytes;
}

bool MemoryBudget::try_acquire(std::uint64_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (held_ != 0 && held_ + bytes > limit_) return false;
  held_ += bytes;
  return true;
}

void MemoryBudget::release(std::uint64_t bytes) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Clamped at 0, since a wrapped count would keep every later post waiting.
    held_ -= std::min(bytes, held_);
  }
  // Wakes all waiters because each waits for a different size, and a single one woken might still
  // not fit.
  freed_.notify_all();
}

std::uint64_t MemoryBudget::held() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return held_;
}

void ReturnLargeBuffersToTheSystem() {
#if defined(__GLIBC__)
  // Setting the threshold explicitly also stops glibc from adjusting it.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
}
