#ifndef INFPSM_UTIL_PARALLEL_H
#define INFPSM_UTIL_PARALLEL_H

#include <cstddef>

#ifdef INFPSM_HAVE_TBB
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#endif

// Loops over worker threads. With oneTBB the loops below are split over the
// `threads` workers their caller passes (the run's thread count, resolved
// once by usable_threads); without it (or with one thread) they run in index
// order on the calling thread, which is also the order results must never
// depend on.
namespace parallel {

// Hardware threads of this machine (at least 1).
int hardware_threads();
// The workers a loop can use when `requested` are asked for (0: one per
// hardware thread): 1 without oneTBB.
int usable_threads(int requested);
// Limits oneTBB's own pool, which is process-wide by its design, to n worker
// threads (n >= 1); call once, before any loop. Without oneTBB it does
// nothing.
void set_threads(int n);
// Like set_threads(n), for a process whose calling thread takes no part in
// the loops (it waits on something else, such as messages) and hands them to
// a task arena of n slots none of which it keeps for itself: n workers run
// them besides it.
void set_worker_threads(int n);

// Calls body(lo, hi), on up to `threads` workers, on disjoint sub-ranges that cover [begin, end), each at
// most about `grain` long; returns when all calls have returned.
template <class Body>
void for_ranges(int threads, std::size_t begin, std::size_t end, std::size_t grain,
                const Body& body) {
  if (begin >= end) return;
#ifdef INFPSM_HAVE_TBB
  if (threads > 1 && end - begin > grain) {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(begin, end, grain == 0 ? 1 : grain),
                      [&body](const tbb::blocked_range<std::size_t>& r) { body(r.begin(), r.end()); });
    return;
  }
#else
  (void)threads;  // one thread takes the whole range
  (void)grain;
#endif
  body(begin, end);
}

// Calls body(i) for every i in [begin, end), in any order and on any worker.
template <class Body>
void for_each_index(int threads, std::size_t begin, std::size_t end, const Body& body) {
  for_ranges(threads, begin, end, 1, [&body](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) body(i);
  });
}

// Runs fn; a worker that waits inside it for loops it started takes on only
// their parts, never unrelated work (such as another post), so what the
// worker keeps for its own use stays its own until fn returns.
template <class Fn>
void isolate(const Fn& fn) {
#ifdef INFPSM_HAVE_TBB
  tbb::this_task_arena::isolate(fn);
#else
  fn();
#endif
}

}  // namespace parallel

#endif
