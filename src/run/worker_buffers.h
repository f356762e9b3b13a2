#ifndef INFPSM_RUN_WORKER_BUFFERS_H
#define INFPSM_RUN_WORKER_BUFFERS_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "analysis/sweep.h"
#include "run/exposure.h"

// One (window, threshold) fit of a post.
struct FitTask {
  int window;
  int fit;        // index into the window's plan of the first threshold
  int count = 1;  // thresholds from there, fitted together
};

// One worker's buffers for whole posts: the rows, plans and results of the
// post it analyses, kept from one post to the next so that the run does not
// allocate and free a post's worth of memory each time. The fits of a post
// run isolated, so a worker never starts a second post while its first is
// still using these.
struct PostScratch {
  RowBuildScratch build;
  RowTable rows[kWindowCount];
  std::vector<FitTask> tasks;
};

// One kept buffer's part of its run's kept bytes.
class KeptPart {
 public:
  explicit KeptPart(std::atomic<std::uint64_t>& total) : total_(total) {}
  KeptPart(const KeptPart&) = delete;
  KeptPart& operator=(const KeptPart&) = delete;
  ~KeptPart() { total_.fetch_sub(bytes_, std::memory_order_relaxed); }
  // Unsigned arithmetic: adding the wrapped difference takes a shrink off.
  void set(std::uint64_t bytes) {
    total_.fetch_add(bytes - bytes_, std::memory_order_relaxed);
    bytes_ = bytes;
  }

 private:
  std::atomic<std::uint64_t>& total_;
  std::uint64_t bytes_ = 0;
};

// The buffers each worker of one run keeps from one post to the next, and
// what they hold in all, so that a post that runs alone can give its fits
// the rest of the budget. They belong to the run, not to the threads, so
// that nothing a run keeps outlives it or is counted against the next one.
class WorkerBuffers {
 public:
  struct Slot {
    explicit Slot(std::atomic<std::uint64_t>& total) : post_part(total), fit_part(total) {}
    PostScratch post;
    KeptPart post_part;
    MatchScratch fit;
    KeptPart fit_part;
  };

  // Room for `workers` workers at once besides a calling thread outside
  // every worker pool.
  explicit WorkerBuffers(int workers);
  WorkerBuffers(const WorkerBuffers&) = delete;
  WorkerBuffers& operator=(const WorkerBuffers&) = delete;

  // The calling worker's buffers, or null when it has none (it runs in a
  // pool larger than the room made): it then works in buffers of its own.
  // A worker's slot is its place in the pool it runs in, which no other
  // thread holds while it works, and it keeps that place for the whole of
  // a task, so a post's buffers stay its own until it ends.
  Slot* mine();
  std::uint64_t kept_bytes() const { return kept_.load(); }
  std::atomic<std::uint64_t>& counter() { return kept_; }

 private:
  std::atomic<std::uint64_t> kept_{0};
  std::vector<std::unique_ptr<Slot>> slots_;
};

#endif
