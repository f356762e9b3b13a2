#include "util/parallel.h"

#include <memory>
#include <thread>

#ifdef INFPSM_HAVE_TBB
#include <tbb/global_control.h>
#endif

namespace parallel {

namespace {
int g_threads = 1;
#ifdef INFPSM_HAVE_TBB
std::unique_ptr<tbb::global_control> g_control;
#endif
}  // namespace

int hardware_threads() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : static_cast<int>(n);
}

void set_threads(int n) {
  if (n < 1) n = 1;
#ifdef INFPSM_HAVE_TBB
  g_threads = n;
  g_control = std::make_unique<tbb::global_control>(
      tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(n));
#else
  g_threads = 1;
#endif
}

void set_worker_threads(int n) {
  if (n < 1) n = 1;
#ifdef INFPSM_HAVE_TBB
  g_threads = n;
  // oneTBB counts the calling thread in this limit.
  g_control = std::make_unique<tbb::global_control>(
      tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(n) + 1);
#else
  g_threads = 1;
#endif
}

int threads() { return g_threads; }

}  // namespace parallel
