#ifndef INFPSM_RUN_MEMORY_BUDGET_H
#define INFPSM_RUN_MEMORY_BUDGET_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

// --memory SIZE: what the posts being analysed may hold at once, whatever
// the thread count. Half of it is for the rows of the posts admitted, half
// for the fits' buffers; the loaded data set comes on top.
// Without --memory: a quarter of what the machine (or the control group the
// run is confined to) has, from kMinDefaultMemoryBudget to
// kMaxDefaultMemoryBudget. Below the floor the largest posts would run their
// fits one or two at a time; above the cap the workers' kept buffers grow
// with the budget while the run gets no faster (docs/performance.md).
constexpr std::uint64_t kMinDefaultMemoryBudget = std::uint64_t{512} << 20;
constexpr std::uint64_t kMaxDefaultMemoryBudget = std::uint64_t{1} << 30;
std::uint64_t DefaultMemoryBudgetFor(std::uint64_t machine_bytes);
// The machine's memory, the control group's limit where it is lower; 0 when
// neither can be read.
std::uint64_t MachineMemory();
// DefaultMemoryBudgetFor(MachineMemory()), read once.
std::uint64_t DefaultMemoryBudget();

// "4G", "512M", "100000K", "1073741824": a whole number of bytes, or of
// KiB, MiB, GiB or TiB with the suffix K, M, G or T (either case); at least
// 1 MiB. False for anything else.
bool ParseMemorySize(const char* text, std::uint64_t& bytes);

// The bytes a post's rows may take in its six windows, from its work
// (post_work): a window has at most one row per follower edge of its
// reposters, and a row holds its label, exposure, user and up to seven
// features. The blocks its fits read (RowTable::blocks) are not counted:
// a post lays them only in what its admission leaves beside its rows
// (plan_fits), which keeps twice as many posts in analysis at once as
// admitting every post with them did.
std::uint64_t post_row_bytes(std::int64_t work);

// The buffers one fit keeps per row, rounded up: its groups (1 byte), the
// fit's classes (1), the scores (8), the treated and untreated rows (16) and
// the radix sort's second buffer (up to 16), the matches (up to 16) and the
// kept rows for the balance (up to 8): a bound, where the largest fits of a
// generated 1.8M-user set kept 42 to 46. The rows themselves are never
// copied.
constexpr std::uint64_t kFitBytesPerRow = 72;
// What each further threshold fitted together with the first adds per row
// (DenseFit::FitTogether): its groups and classes (1 byte each), their
// bits and the scores (8), rounded up.
constexpr std::uint64_t kTogetherBytesPerRow = 11;
// How many thresholds of a window to fit together (up to
// kMaxThresholdsTogether) for a post whose largest window has `rows` rows:
// as many as keep one such set of buffers per thread within the fits' half
// of the budget, and 1 where even two fits per thread are beyond it. A post
// whose groups are then fewer than the threads leaves the other threads to
// the posts beside it (on posts of 90,000 reposters each fitted with few
// beside them, that was no slower than groups kept to one per thread:
// docs/performance.md).
int fits_together(std::uint64_t budget, std::size_t rows, int threads);

// How many of a post's fits may run at once when its largest window has
// `rows` rows: as many as the fits' half of the budget holds, from one (a
// post larger than that fits one window at a time) to `threads`.
int fit_slots(std::uint64_t budget, std::size_t rows, int threads);

// Whether a post whose rows may take row_bytes runs alone: more than the
// rows' half of the budget. Such a post is admitted once nothing else is in
// analysis, and nothing else is admitted until it is done.
bool runs_alone(std::uint64_t budget, std::uint64_t row_bytes);

// How a post's fits run.
struct FitPlan {
  int slots = 1;      // fits at once
  bool kept = false;  // in the workers' kept buffers; else in buffers freed after the post
  bool blocks = false;  // the windows' rows laid out as blocks for the fits as well
};
// For a post whose largest window has `rows` rows, on `threads` threads. A
// post that runs alone gives its fits what the budget leaves beside
// everything held (`held`: the kept buffers of every worker, its own rows
// among them), and lays its blocks (block_bytes, all windows) only where
// they fit beside those fits (else its fits read the rows in place, a
// little slower). Any other post has the fits' half, and lays its blocks
// only within `spare`, what its admission leaves beside its rows. Fits run in the workers' kept buffers only while
// one per thread stays within the fits' half, since those outlive the post.
// `together` fits make one task (fits_together), each with its own bytes.
FitPlan plan_fits(std::uint64_t budget, std::size_t rows, int threads, bool alone,
                  std::uint64_t held, std::uint64_t block_bytes, std::uint64_t spare,
                  int together = 1);

// Posts admitted against the rows' half of a budget: a post waits until
// what the posts before it hold leaves room for its own bytes, and a post
// larger than the whole half waits until nothing else is held and then runs
// alone. Only the order of admission, never a result, depends on it.
// Makes buffers of a megabyte and more go back to the system when they are
// freed. The C library otherwise raises that bound to the size of every
// large buffer freed, and the per-thread heaps keep what a large post freed
// for good: at 15 threads that kept more than the budget itself. Call once,
// before any thread starts; does nothing where the C library has no such
// setting.
void ReturnLargeBuffersToTheSystem();

class MemoryBudget {
 public:
  explicit MemoryBudget(std::uint64_t budget) : limit_(budget / 2) {}
  // Blocks until `bytes` may be held; returns what was taken (release it).
  std::uint64_t acquire(std::uint64_t bytes);
  // Takes `bytes` when acquire() would not wait; false, taking nothing,
  // otherwise.
  bool try_acquire(std::uint64_t bytes);
  void release(std::uint64_t bytes);
  std::uint64_t held() const;

 private:
  const std::uint64_t limit_;
  std::uint64_t held_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable freed_;
};

#endif
