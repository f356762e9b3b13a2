#ifndef INFPSM_TOOLS_REPORT_REPORT_POOLED_H
#define INFPSM_TOOLS_REPORT_REPORT_POOLED_H

#include <cstdint>
#include <ostream>
#include <string>

#include "report_placebo.h"

// One placebo test per post set: the matched ratio pooled over all six
// windows and thresholds 1 ... T, Σn1/Σn2 over those cells, of the real data
// (run 0) against the same sum of every placebo run. The cells reuse the
// same users and are strongly dependent; the pooled ratio is one number per
// run, so its p-value is one test, not a profile.
struct PooledLine {
  std::int64_t thresholds = 0;  // T: thresholds 1 ... T
  std::int64_t n1 = 0;          // run 0's sums
  std::int64_t n2 = 0;
  double observed = 0;  // NaN when n2 = 0
  long runs = 0;        // placebo runs whose pooled ratio is defined
  long runs_na = 0;
  double median = 0;  // NaN when runs = 0
  double lo = 0;
  double hi = 0;
  double p = 0;  // NaN when observed is NaN or runs = 0
  // Share of the defined runs strictly below the observed ratio: where the
  // observed lies among the shuffles (NaN as p).
  double share_below = 0;
  int below = -1;  // observed < lo: 1, else 0; -1 when either is undefined
};

// The pooled line of runs 1 ... runs (K) over thresholds 1 ... thresholds.
PooledLine summarise_pooled(const PlaceboPool& pool, std::int64_t runs, std::int64_t thresholds);

// The header and line of placebo-pooled.csv.
std::string pooled_csv(const PooledLine& line);

// The line for standard output (and a second when the observed ratio lies
// below the placebo's range).
void print_pooled(const PooledLine& line, std::ostream& out);

#endif
