/*
 * Thin entry points over the run's own functions, with a network dump and a pair sort. The
 * five-argument stat_one finds its run through g_bound_run, which HistoricalRun objects set and
 * restore like a stack, and forwards to the overload that takes the run.
 */
#include "run/documented_interface.h"

#include <cstdio>
#include <utility>

#include "run/commit.h"
#include "run/post_analysis.h"

bool stat_one(RunContext& run, [[maybe_unused]] int field3, [[maybe_unused]] std::string word,
              [[maybe_unused]] int field4, RepostMap& R, datetime& P, std::string& error) {
  // Advanced before the analysis, so a post that fails uses up its number too.
  const int post_number = run.next_post++;
  const PostAnalysis analysis = analyse_post(run, post_number, R, P);
  return commit_post(run, post_number, analysis, error);
}

namespace {
HistoricalRun* g_bound_run = nullptr;
}  // namespace

HistoricalRun::HistoricalRun(RunContext& run) : run_(run), previous_(g_bound_run) {
  g_bound_run = this;
}

// Right only when bindings end in the reverse order of their creation, as nested scopes do.
HistoricalRun::~HistoricalRun() { g_bound_run = previous_; }

void stat_one(int field3, std::string word, int field4, RepostMap& R, datetime& P) {
  HistoricalRun* bound = g_bound_run;
  if (bound == nullptr || !bound->error_.empty()) return;
  std::string error;
  if (!stat_one(bound->run_, field3, std::move(word), field4, R, P, error)) {
    // Never left empty, because an empty error_ means no failure yet.
    bound->error_ = error.empty() ? std::string("stat_one failed") : error;
  }
}

void printNetwork(const NetworkData& network) {
  for (int i = 0; i < network.node_count; ++i) {
    std::printf("%d ", i);
    for (int64_t j = 0; j < network.list_size(i); ++j) {
      std::printf("source = %d, target = %d,  ", network.list_source(i, j), i);
    }
    std::printf("\n");
  }
}

int find_feature_file(datetime a, datetime b) { return window_of_delay(delay_hours(a, b)); }

bool sort(std::vector<int>& ids, std::vector<datetime>& times) {
  if (ids.size() != times.size()) return false;
  // Pass i leaves the earliest remaining time at i: 3, 1, 2 becomes 1, 3, 2 and then 1, 2, 3.
  for (size_t i = 0; i < ids.size(); ++i) {
    for (size_t j = i + 1; j < ids.size(); ++j) {
      if (times[j] < times[i]) {
        std::swap(ids[i], ids[j]);
        std::swap(times[i], times[j]);
      }
    }
  }
  return true;
}
