/*
 * Resolves thread counts and caps oneTBB's parallelism through one shared control object, which
 * either setter replaces, so the last call decides.
 */
#include "util/parallel.h"

#include <memory>
#include <thread>

#ifdef INFPSM_HAVE_TBB
#include <tbb/global_control.h>
#endif

namespace parallel {

namespace {
#ifdef INFPSM_HAVE_TBB
// The limit holds only while this object lives, so it must outlast the setter that makes it.
std::unique_ptr<tbb::global_control> g_control;
#endif
}  // namespace

int usable_threads(int requested) {
#ifdef INFPSM_HAVE_TBB
  return requested > 0 ? requested : hardware_threads();
#else
  (void)requested;
  return 1;
#endif
}

int hardware_threads() {
  const unsigned n = std::thread::hardware_concurrency();
  // hardware_concurrency returns 0 when the count is unknown.
  return n == 0 ? 1 : static_cast<int>(n);
}

void set_threads(int n) {
#ifdef INFPSM_HAVE_TBB
  if (n < 1) n = 1;
  g_control = std::make_unique<tbb::global_control>(
      tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(n));
#else
  (void)n;
#endif
}

void set_worker_threads(int n) {
#ifdef INFPSM_HAVE_TBB
  // Clamped before the addition below: n = 0 gives a limit of 2, n = 4 gives 5.
  if (n < 1) n = 1;
  // oneTBB counts the calling thread in this limit.
  g_control = std::make_unique<tbb::global_control>(
      tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(n) + 1);
#else
  (void)n;
#endif
}

}  // namespace parallel
