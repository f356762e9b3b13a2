#include "run/worker_buffers.h"

#include <cstddef>

#ifdef INFPSM_HAVE_TBB
#include <tbb/task_arena.h>
#endif

WorkerBuffers::WorkerBuffers(int workers) {
  const std::size_t count = static_cast<std::size_t>(workers < 1 ? 1 : workers) + 1;
  slots_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) slots_.push_back(std::make_unique<Slot>(kept_));
}

WorkerBuffers::Slot* WorkerBuffers::mine() {
#ifdef INFPSM_HAVE_TBB
  const int index = tbb::this_task_arena::current_thread_index();
  // A thread in no pool yet is the run's calling thread: the last slot.
  if (index < 0) return slots_.back().get();
  const std::size_t slot = static_cast<std::size_t>(index);
  return slot + 1 < slots_.size() ? slots_[slot].get() : nullptr;
#else
  // Without oneTBB one thread at a time analyses.
  return slots_[0].get();
#endif
}
