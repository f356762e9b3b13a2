#ifndef INFPSM_RUN_HISTORICAL_H
#define INFPSM_RUN_HISTORICAL_H

#include <string>

#include "input/adoption.h"
#include "input/datetime.h"
#include "run/run_context.h"

// The original program's one-post entry point, kept under its own name and
// signature for code written against it; the run itself never calls it.

// The post counter printed and advanced by stat_one.
extern int current_post_num;

// Makes `run` the run stat_one works in while this object lives (the
// signature leaves no room to pass it).
class HistoricalRun {
 public:
  explicit HistoricalRun(RunContext& run);
  ~HistoricalRun();
  HistoricalRun(const HistoricalRun&) = delete;
  HistoricalRun& operator=(const HistoricalRun&) = delete;
};

// Analyses one post as post current_post_num, advances the counter, prints
// its text and appends its lines. False with the message when standard
// output or a result file cannot be written. The header fields travel with
// the post but no result depends on them.
bool stat_one(int field3, std::string word, int field4, RepostMap& R, datetime& P,
              std::string& error);

#endif
