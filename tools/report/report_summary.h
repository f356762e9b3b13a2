#ifndef INFPSM_TOOLS_REPORT_REPORT_SUMMARY_H
#define INFPSM_TOOLS_REPORT_REPORT_SUMMARY_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "report_table.h"
#include "util/quantiles.h"

// The pooled window of all six: index kWindows in every per-window array.
constexpr int kAllWindows = kWindows;

// The counts of one post in one cell, summed over its rows there (one row
// for a single window, up to six for the pooled window).
struct PostSums {
  std::int64_t post = 0;
  std::int64_t treated = 0;
  std::int64_t untreated = 0;
  std::int64_t treated_adopters = 0;
  std::int64_t untreated_adopters = 0;
  std::int64_t matches = 0;
  std::int64_t n1 = 0;
  std::int64_t n2 = 0;
};

// The rows of the table at one window (or all six) and one threshold.
// Everything but rows_in_table describes the rows with matches > 0 only.
struct Cell {
  long rows_in_table = 0;
  long rows = 0;
  std::vector<PostSums> posts;        // posts with a row with matches > 0, in table order
  double smd_sum[2][kFeatures] = {};  // [0] before, [1] after matching: sums of |SMD|
  long smd_rows[2][kFeatures] = {};   // rows where that SMD is defined
};

// Gathers the table's rows into cells, row by row in table order.
class Pool {
 public:
  void add(const TableRow& row);
  // cells(w)[t - 1] is the cell of window w (kAllWindows: pooled) at
  // threshold t; thresholds run from 1 to the largest the window has.
  const std::vector<Cell>& cells(int window) const { return cells_[window]; }

 private:
  std::vector<Cell> cells_[kWindows + 1];
};

// A number that may be undefined: NaN when it is.
struct Estimate {
  double value = 0;
  double lo = 0;  // the 95 % percentile interval over the resamples
  double hi = 0;
  long undefined = 0;  // resamples whose ratio has a zero denominator
};

// One line of the summary: one window (or all) and one threshold.
struct SummaryLine {
  int window = 0;  // index into kWindowHours, or kAllWindows
  std::int64_t threshold = 0;
  long rows_in_table = 0;
  long rows = 0;
  long posts = 0;
  PostSums total;  // its post field unused
  Estimate ratio;  // n1 / n2
  Estimate raw;    // (treated_adopters / treated) / (untreated_adopters / untreated)
  double mean_abs_smd[2][kFeatures] = {};  // NaN where no row defines it
  long smd_rows[2][kFeatures] = {};
};

// Pools the cells and draws `resamples` bootstrap resamples of each cell's
// posts from a stream of SplitMix64 that the seed, the window and the
// threshold determine.
std::vector<SummaryLine> summarise(const Pool& pool, long resamples, std::uint64_t seed);

// The header and lines of summary.csv.
std::string summary_csv(const std::vector<SummaryLine>& lines);

// The readable tables for standard output, of a summary of `resamples`
// resamples per interval.
void print_summary(const std::vector<SummaryLine>& lines, long resamples, std::ostream& out);

// "1", "5", ... or "all".
std::string window_name(int window);

// The CSV files' decimal numbers: "%.6g", or "NA" for NaN.
std::string number(double v);
// v as format prints it, or "NA" for NaN: the readable tables' numbers.
std::string brief(double v, const char* format);
std::string pad_left(const std::string& s, std::size_t width);
std::string pad_right(const std::string& s, std::size_t width);

#endif
