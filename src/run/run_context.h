#ifndef INFPSM_RUN_RUN_CONTEXT_H
#define INFPSM_RUN_RUN_CONTEXT_H

#include <cstdint>
#include <vector>

#include "input/inputs.h"
#include "output/journal.h"
#include "output/output_set.h"
#include "run/run_state.h"
#include "run/settings.h"
#include "run/worker_buffers.h"
#include "util/parallel.h"

// The external id of every user index, for the pairs and the saved rows'
// users; filled once the user map is loaded (prepare_external_ids).
struct ExternalIds {
  std::vector<int> id;
  std::vector<char> known;
};

// What the steps of one run share, passed to them explicitly: the settings
// and the loaded data (both read-only), the files the run appends to and its
// journal, what the validation pass and the user map tell the analysis, and
// the state that changes as posts are committed.
struct RunContext {
  // The data may still be loading: it is read from the first post on.
  RunContext(const RunSettings& run_settings, const Inputs& run_inputs)
      : settings(run_settings),
        inputs(run_inputs),
        outputs(run_settings.outputs()),
        journal(outputs),
        threads(parallel::usable_threads(run_settings.thread_count)),
        buffers(threads > parallel::hardware_threads() ? threads
                                                       : parallel::hardware_threads()) {}
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  const RunSettings& settings;
  const Inputs& inputs;
  const OutputSet outputs;
  // Read and started by app/resume, written by the commit.
  Journal journal;
  ExternalIds external_ids;
  // Every post's work (post_work), in log order, from the validation pass.
  std::vector<std::int64_t> post_work;
  Progress progress;
  int next_post = 0;        // the number stat_one gives the next post it analyses
  int last_committed = -1;  // the newest committed post, or -1
  // The workers the analysis runs on, resolved once from the settings.
  const int threads;
  // What the workers keep between posts; each worker changes only its own
  // part, whatever the analysis it takes, so the analyses share it as they
  // share the read-only parts.
  mutable WorkerBuffers buffers;
};

#endif
