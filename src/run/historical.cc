/*
 * Adapts analyse_post and commit_post to a one-post call that finds its run through a file-level
 * pointer, set while a HistoricalRun lives.
 */
#include "run/historical.h"

#include <cassert>

#include "run/commit.h"
#include "run/post_analysis.h"

int current_post_num = 0;

namespace {

RunContext* g_historical_run = nullptr;

}  // namespace

HistoricalRun::HistoricalRun(RunContext& run) { g_historical_run = &run; }

HistoricalRun::~HistoricalRun() { g_historical_run = nullptr; }

bool stat_one([[maybe_unused]] int field3, [[maybe_unused]] std::string word,
              [[maybe_unused]] int field4, RepostMap& R, datetime& P, std::string& error) {
  assert(g_historical_run != nullptr && "stat_one needs a HistoricalRun");
  const int post_number = current_post_num;
  const PostAnalysis analysis = analyse_post(*g_historical_run, post_number, R, P);
  // Advanced before the commit, so a post whose commit fails still uses up its number.
  ++current_post_num;
  return commit_post(*g_historical_run, post_number, analysis, error);
}
