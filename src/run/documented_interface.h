#ifndef INFPSM_RUN_DOCUMENTED_INTERFACE_H
#define INFPSM_RUN_DOCUMENTED_INTERFACE_H

// Names of the documented interface that no program calls, kept here, in
// one place, for code written against them. None is on the run's path: the
// run calls what they are built on (analyse_post and commit_post,
// window_of_delay and delay_hours). Each keeps its documented behaviour
// and has its tests: stat_one in tests/run/exposure_test.cc, printNetwork
// in tests/input/network_test.cc, find_feature_file and sort in
// tests/input/datetime_test.cc. Two more such names cannot live here: the
// Util operations no program calls are the last section of util/util.h (a
// class is declared whole), and RunSettings::delta holds -d's value, which
// nothing reads.

#include <string>
#include <vector>

#include "input/adoption.h"
#include "input/datetime.h"
#include "input/network.h"
#include "run/run_context.h"

// The original one-post entry point: analyses one post of `run` as post
// run.next_post, advances it, prints the post's text and appends its lines.
// The five arguments after the run are the documented ones: header fields
// 3, 1 and 4 of the post (no result depends on them), its reposts and its
// time. False with the message when standard output or a result file
// cannot be written.
bool stat_one(RunContext& run, int field3, std::string word, int field4, RepostMap& R,
              datetime& P, std::string& error);

// The same under its documented five-argument signature, which has no room
// for the run or a failure: it works in the run a HistoricalRun binds, and
// keeps the first failure in that binding, after which every call does
// nothing. The binding is the one process-wide pointer beside the stop
// signal; nothing on the run's path sets it. A call with no binding does
// nothing.
void stat_one(int field3, std::string word, int field4, RepostMap& R, datetime& P);

// Makes `run` the run of the five-argument stat_one while this object
// lives; bindings nest, the newest one counting.
class HistoricalRun {
 public:
  explicit HistoricalRun(RunContext& run);
  ~HistoricalRun();
  HistoricalRun(const HistoricalRun&) = delete;
  HistoricalRun& operator=(const HistoricalRun&) = delete;

  // The first failure of stat_one in this binding; empty while none.
  const std::string& error() const { return error_; }

 private:
  friend void stat_one(int, std::string, int, RepostMap&, datetime&);
  RunContext& run_;
  HistoricalRun* previous_;
  std::string error_;
};

// A dump of the network on standard output: for every node its index and
// a blank, then "source = S, target = T,  " for every edge of its list,
// then a line break.
void printNetwork(const NetworkData& network);

// The window index (0 to 5) of the delay from a to b (the name says "file"
// because each window has its result file); both months must satisfy
// month_in_range.
int find_feature_file(datetime a, datetime b);

// Orders the parallel lists ids/times ascending by time, exchanging ids[i]
// and times[i] with ids[j] and times[j] for every i and every later j whose
// time is earlier, as documented; equal times may change places. Returns
// false, changing nothing, when the lengths differ.
bool sort(std::vector<int>& ids, std::vector<datetime>& times);

#endif
