#ifndef INFPSM_TOOLS_REPORT_REPORT_TABLE_H
#define INFPSM_TOOLS_REPORT_REPORT_TABLE_H

#include <cstdint>
#include <functional>
#include <string>

#include "analysis/sweep.h"  // the table's columns, shared with its writer

// The six matching features, in the table's column order; the first
// kCounts of them are counts, which also have variance ratios.
constexpr int kFeatures = kTableFeatures;
constexpr int kCounts = BalanceIndex{kFeatures}.counts();
constexpr BalanceIndex kBalance{kFeatures};
constexpr std::size_t kBalanceValues = kBalance.size();
extern const char* const* const kFeatureNames;

// The exposure windows in hours, in the table's order.
constexpr int kWindows = 6;
extern const int kWindowHours[kWindows];

// The column a placebo run's table has after the others: 0 for the rows of
// the real data, 1 ... K for the runs with shuffled repost times.
extern const char* const kPlaceboRunColumn;

// More placebo runs than this are refused: the report keeps two 64-bit sums
// per run in every cell.
constexpr std::int64_t kMaxPlaceboRuns = 100000;

// One row of the table: one post, window and threshold. Counts are in the
// int range; an SMD that the table gives as NA is NaN.
struct TableRow {
  std::int64_t post = 0;
  std::string post_id;
  std::string post_time;
  int window = 0;  // index into kWindowHours
  std::int64_t threshold = 0;
  std::int64_t treated = 0;
  std::int64_t untreated = 0;
  std::int64_t treated_adopters = 0;
  std::int64_t untreated_adopters = 0;
  std::int64_t matches = 0;
  std::int64_t n1 = 0;
  std::int64_t n2 = 0;
  std::int64_t both_adopted = 0;
  // In BalanceIndex order: SMDs, variance ratios, per-group sums and sums of
  // squared deviations; NaN where the table has NA.
  double balance[kBalanceValues] = {};
  std::int64_t placebo_run = 0;  // 0 in a table without the column
  long line = 0;
};

// What the reader saw of a table it accepted. rows and posts are those of
// the real data (placebo run 0, or every row of a table without the column).
struct TableCounts {
  long rows = 0;
  long posts = 0;
  bool placebo = false;     // the table has the placebo_run column
  std::int64_t runs = 0;    // K: the placebo runs the version line records
  long placebo_rows = 0;    // rows of runs 1 ... K
};

// More distinct posts than this are refused: the bootstrap adds up to six
// rows of int-range counts per drawn post in 64-bit integers.
constexpr long kMaxPosts = 1L << 29;

// Tab-separated when the name ends in ".tsv", comma-separated otherwise.
char table_separator_for(const std::string& path);

// Reads the table at path, checks every line and hands each row to sink in
// file order, in one pass that allocates nothing per row. Returns "" or one
// line without the program's name: "PATH: cannot open: REASON",
// "PATH: cannot read: REASON" or "PATH:LINE: what is wrong", where a sink
// that refuses a row (a message instead of "") stops the reading at its
// line. A table that fails a check may already have passed its earlier
// rows to sink.
std::string read_table(const std::string& path,
                       const std::function<std::string(const TableRow&)>& sink,
                       TableCounts* counts);

#endif
