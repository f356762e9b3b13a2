#ifndef INFPSM_TOOLS_REPORT_REPORT_SUMMARY_H
#define INFPSM_TOOLS_REPORT_REPORT_SUMMARY_H

#include <cstddef>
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

// One group's rows pooled: their number and, per feature, the sum and the
// sum of squared deviations about the pooled mean, combined exactly from
// the table's per-row sums (the parallel form of the variance update).
struct GroupMoments {
  std::int64_t n = 0;
  double sum[kFeatures] = {};
  double m2[kFeatures] = {};
  // Adds a row's group of `count` rows with these sums and sums of squared
  // deviations (from TableRow::balance).
  void add(std::int64_t count, const double* sums, const double* squares, std::size_t stride);
  double mean(int j) const;      // NaN for n = 0
  double variance(int j) const;  // sample variance; NaN for n < 2
};

// The rows of the table at one window (or all six) and one threshold.
// Everything but rows_in_table and the balance before matching describes
// the rows with matches > 0 only.
struct Cell {
  long rows_in_table = 0;
  long rows = 0;
  std::vector<PostSums> posts;  // posts with a row with matches > 0, in table order
  std::int64_t both_adopted = 0;
  // [stage: before, after][group: treated, untreated]; before matching over
  // every row of the cell, after over the kept pairs.
  GroupMoments moments[2][2];
  // The pair-weighted mean |SMD|: sums of matches * |SMD| and of matches
  // over the rows where that SMD is defined, and the number of those rows.
  double weighted_smd[2][kFeatures] = {};
  std::int64_t smd_weight[2][kFeatures] = {};
  long smd_rows[2][kFeatures] = {};
};

// Gathers the table's rows into cells, row by row in table order, and
// refuses a table whose cells would not fit the report's memory bound.
class Pool {
 public:
  // placebo_runs: K from the table's version line (each cell then also
  // holds K + 1 runs' sums elsewhere, counted in the bound).
  explicit Pool(std::int64_t placebo_runs = 0) : runs_(placebo_runs) {}
  // "" or why the row cannot be taken (the bound).
  std::string add(const TableRow& row);
  // cells(w)[t - 1] is the cell of window w (kAllWindows: pooled) at
  // threshold t; thresholds run from 1 to the largest the window has.
  const std::vector<Cell>& cells(int window) const { return cells_[window]; }
  long cell_count() const { return cell_count_; }

 private:
  std::vector<Cell> cells_[kWindows + 1];
  std::int64_t runs_;
  long cell_count_ = 0;
};

// The most cells (window or all, threshold) a table may have, and the most
// cells times (placebo runs + 1): the report holds about 1 KB per cell
// (the cell, its summary line and its text) and 16 bytes per run and cell.
constexpr long kMaxCells = 250000;
constexpr std::int64_t kMaxCellRuns = std::int64_t{1} << 25;
// "" or why `cells` cells of runs + 1 runs each are too many.
std::string cell_bound_error(long cells, std::int64_t runs);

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
  PostSums total;        // its post field unused
  Estimate ratio;        // n1 / n2
  Estimate raw;          // (treated_adopters / treated) / (untreated_adopters / untreated)
  Estimate difference;   // (n1 - n2) / matches
  std::int64_t both_adopted = 0;
  double gamma = 0;          // Rosenbaum's bound; NaN when not significant at 1
  double e_value = 0;        // of ratio; NaN when ratio is
  double e_value_bound = 0;  // of ratio's bound nearer 1; 1 when the interval covers 1
  double smd[2][kFeatures] = {};       // pooled, by the pooled treated SD before matching
  double vr[2][kCounts] = {};          // pooled variance ratios
  double weighted_abs_smd[2][kFeatures] = {};  // NaN where no row defines it
  long smd_rows[2][kFeatures] = {};
};

// Rosenbaum's sensitivity bound for t of d discordant pairs in the treated
// row's favour (McNemar's test): the largest Γ at which the one-sided upper
// bound P(Binomial(d, Γ/(1+Γ)) >= t) stays below alpha, that is the Γ at
// which it equals alpha; NaN when it is not below alpha at Γ = 1 (or d = 0).
double rosenbaum_gamma(std::int64_t t, std::int64_t d, double alpha = 0.05);

// The E-value of a risk ratio (VanderWeele and Ding 2017): RR + sqrt(RR (RR - 1))
// for RR >= 1, the same of 1 / RR below 1 (infinite for RR = 0); NaN for NaN.
double e_value(double rr);
// The E-value of the interval's bound nearer 1: 1 when [lo, hi] covers 1,
// NaN when a bound is NaN.
double e_value_of_interval(double estimate, double lo, double hi);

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
