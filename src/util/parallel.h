#ifndef INFPSM_UTIL_PARALLEL_H
#define INFPSM_UTIL_PARALLEL_H

#include <cstddef>

#ifdef INFPSM_HAVE_TBB
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#endif

// The process's worker threads. With oneTBB the loops below are split over
// `threads()` workers; without it (or with one thread) they run in index
// order on the calling thread, which is also the order results must never
// depend on.
namespace parallel {

// Hardware threads of this machine (at least 1).
int hardware_threads();
// Limits the process to n worker threads (n >= 1); call once, before any
// loop. Without oneTBB every n behaves as 1.
void set_threads(int n);
// Like set_threads(n), for a process whose calling thread takes no part in
// the loops (it waits on something else, such as messages) and hands them to
// a task arena of n slots none of which it keeps for itself: n workers run
// them besides it.
void set_worker_threads(int n);
int threads();

// Calls body(lo, hi) on disjoint sub-ranges that cover [begin, end), each at
// most about `grain` long; returns when all calls have returned.
template <class Body>
void for_ranges(std::size_t begin, std::size_t end, std::size_t grain, const Body& body) {
  if (begin >= end) return;
#ifdef INFPSM_HAVE_TBB
  if (threads() > 1 && end - begin > grain) {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(begin, end, grain == 0 ? 1 : grain),
                      [&body](const tbb::blocked_range<std::size_t>& r) { body(r.begin(), r.end()); });
    return;
  }
#else
  (void)grain;  // one thread takes the whole range
#endif
  body(begin, end);
}

// Calls body(i) for every i in [begin, end), in any order and on any worker.
template <class Body>
void for_each_index(std::size_t begin, std::size_t end, const Body& body) {
  for_ranges(begin, end, 1, [&body](std::size_t lo, std::size_t hi) {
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
