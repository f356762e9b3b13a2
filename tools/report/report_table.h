#ifndef INFPSM_TOOLS_REPORT_REPORT_TABLE_H
#define INFPSM_TOOLS_REPORT_REPORT_TABLE_H

#include <cstdint>
#include <functional>
#include <string>

// The six matching features, in the table's column order.
constexpr int kFeatures = 6;
extern const char* const kFeatureNames[kFeatures];

// The exposure windows in hours, in the table's order.
constexpr int kWindows = 6;
extern const int kWindowHours[kWindows];

// The table's columns, in order.
constexpr int kTableColumns = 24;
extern const char* const kTableColumnNames[kTableColumns];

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
  double smd_before[kFeatures] = {};
  double smd_after[kFeatures] = {};
  long line = 0;
};

// What the reader saw of a table it accepted.
struct TableCounts {
  long rows = 0;
  long posts = 0;
};

// More distinct posts than this are refused: the bootstrap adds up to six
// rows of int-range counts per drawn post in 64-bit integers.
constexpr long kMaxPosts = 1L << 29;

// Tab-separated when the name ends in ".tsv", comma-separated otherwise.
char table_separator_for(const std::string& path);

// Reads the table at path, checks every line and hands each row to sink in
// file order. Returns "" or one line without the program's name:
// "PATH: cannot open: REASON", "PATH: cannot read: REASON" or
// "PATH:LINE: what is wrong". A table that fails a check may already have
// passed its earlier rows to sink.
std::string read_table(const std::string& path, const std::function<void(const TableRow&)>& sink,
                       TableCounts* counts);

#endif
