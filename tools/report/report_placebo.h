#ifndef INFPSM_TOOLS_REPORT_REPORT_PLACEBO_H
#define INFPSM_TOOLS_REPORT_REPORT_PLACEBO_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "report_summary.h"
#include "report_table.h"

// The matched counts of one placebo run (or of the real data, run 0) in one
// cell, summed over its rows there.
struct RunSums {
  std::int64_t n1 = 0;
  std::int64_t n2 = 0;
};

// Σn1/Σn2, NaN when Σn2 = 0: the same IEEE division for every run, so equal
// fractions (2/1 and 4/2) give equal ratios and tie with the observed one.
double run_ratio(const RunSums& sums);

// The defined ratios of placebo runs 1 ... (sums[0] is the real data) into
// `ratios`, in run order; a run with no rows in the cell has no entry or
// Σn2 = 0, and so no ratio.
void placebo_ratios(const std::vector<RunSums>& sums, std::vector<double>& ratios);

// Gathers every run's Σn1 and Σn2 per window (or all six) and threshold.
// Rows without matches have n1 = n2 = 0, so summing every row gives the
// sums over the contributing rows that the summary's ratio uses.
class PlaceboPool {
 public:
  // "" or why the row cannot be taken: more cells than kMaxCells, or cells
  // times (runs + 1) above kMaxCellRuns.
  std::string add(const TableRow& row, std::int64_t runs);
  // cells(w)[t - 1][k] holds run k's sums in window w (kAllWindows: pooled)
  // at threshold t; a run without rows there has fewer entries or zeros.
  const std::vector<std::vector<RunSums>>& cells(int window) const { return cells_[window]; }

 private:
  std::vector<std::vector<RunSums>> cells_[kWindows + 1];
  long cell_count_ = 0;
};

// The real data's ratio against the placebo runs' in one cell.
struct PlaceboLine {
  int window = 0;  // index into kWindowHours, or kAllWindows
  std::int64_t threshold = 0;
  double observed = 0;  // run 0's Σn1/Σn2; NaN when Σn2 = 0
  long runs = 0;        // placebo runs whose ratio is defined
  long runs_na = 0;     // placebo runs with Σn2 = 0 (K - runs)
  double median = 0;    // NaN when runs = 0
  double lo = 0;
  double hi = 0;
  double p = 0;  // NaN when observed is NaN or runs = 0
  // observed < lo: 1, observed >= lo: 0; -1 when either is undefined.
  int below = -1;
};

// p-values below alpha need more than 1 / alpha - 1 runs: with K runs the
// smallest p is 1 / (K + 1).
bool placebo_runs_too_few(std::int64_t runs, double alpha = 0.05);

// One line per window and threshold that any run has rows at, for runs
// 1 ... runs (K).
std::vector<PlaceboLine> summarise_placebo(const PlaceboPool& pool, std::int64_t runs);

// The header and lines of placebo.csv.
std::string placebo_csv(const std::vector<PlaceboLine>& lines);

// The readable table for standard output.
void print_placebo(const std::vector<PlaceboLine>& lines, std::int64_t runs, long placebo_rows,
                   std::ostream& out);

#endif
