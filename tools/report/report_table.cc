/*
 * Reads a table line by line and hands each accepted row to the caller's sink, stopping at the
 * first error and returning it as text, with "" for success. read_table drives the rest: the first
 * line goes to version_error, the second to header_error, and each later one through split,
 * parse_row, check_row and OrderCheck::next. That order matters, since each step relies on what
 * the ones before it have established. One line buffer, one field vector and one TableRow serve
 * the whole file. Rows are delivered as they are read, so an error may follow rows the sink has
 * already taken.
 */
#include "report_table.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "util/errors.h"
#include "util/numbers.h"

const char* const* const kFeatureNames = kTableFeatureNames;

// Ascending order matters: TableRow::window is an index into this array and OrderCheck compares
// those indexes to tell a later window. parse_row's error text spells out the same six values, so
// the two change together.
const int kWindowHours[kWindows] = {1, 5, 10, 24, 48, 72};

const char* const kPlaceboRunColumn = "placebo_run";

// The match is case-sensitive, so "a.TSV" is read with commas. The length test comes first because
// size() - 4 would wrap around for a shorter path and compare would throw.
char table_separator_for(const std::string& path) {
  return path.size() >= 4 && path.compare(path.size() - 4, 4, ".tsv") == 0 ? '\t' : ',';
}

namespace {

// Positions of the fields in a line, in the order of table_columns(), which header_error enforces.
// kPlaceboRun is one past the fixed columns, so that field may be read only when the header has
// the extra column.
enum Column {
  kPost,
  kPostId,
  kPostTime,
  kWindowH,
  kThreshold,
  kTreated,
  kUntreated,
  kTreatedAdopters,
  kUntreatedAdopters,
  kMatches,
  kN1,
  kN2,
  kBothAdopted,
  kBalanceStart,
  kTableColumns = kBalanceStart + static_cast<int>(kBalanceValues),
  kPlaceboRun = kTableColumns,
};

const std::string& column_name(int c) { return table_columns()[static_cast<std::size_t>(c)]; }

// The line's fields, into strings kept from the line before: a table of
// millions of rows is read without an allocation per row. Returns how many
// fields the line has; fields may hold more, left over from longer lines.
std::size_t split(const char* line, std::size_t length, char sep,
                  std::vector<std::string>* fields) {
  std::size_t count = 0;
  std::size_t start = 0;
  for (;;) {
    // At start == length the search covers zero bytes and finds nothing, which ends the line with
    // an empty field. So "a,b," has three fields and an empty line has one.
    const void* found = std::memchr(line + start, sep, length - start);
    const std::size_t end =
        found != nullptr ? static_cast<std::size_t>(static_cast<const char*>(found) - line)
                         : length;
    // The vector only ever grows. Strings past the returned count keep text from an earlier line,
    // so callers must go by the count and not by size().
    if (count == fields->size()) fields->emplace_back();
    (*fields)[count++].assign(line + start, end - start);
    if (found == nullptr) return count;
    start = end + 1;
  }
}

// Decimal digits only, as "%d" prints a count: no sign, no blanks, at most
// ten digits (leading zeros count) and at most 2147483647.
bool parse_count(const std::string& text, std::int64_t* value) {
  std::uint64_t v = 0;
  // With at most ten digits the value cannot come near the limit of 64 bits, so the range test is
  // exact. Accepted counts are never negative, and sums of two or three of them cannot overflow an
  // int64, which check_row and OrderCheck rely on.
  if (text.size() > 10 || !ParseUnsignedDecimal(text, v) || v > 2147483647) return false;
  *value = static_cast<std::int64_t>(v);
  return true;
}

// "NA", or a decimal number ("%.6g" and "%.17g" print them).
bool parse_real(const std::string& text, double* value) {
  // NA becomes NaN, which check_row later tests against the row's counts. It decides there whether
  // NA was allowed, not here.
  if (text == "NA") {
    *value = NAN;
    return true;
  }
  return ReadDecimal(text, *value);
}

std::string plural(long n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// getline's buffer, which it grows as it needs.
struct LineBuffer {
  // A null pointer with capacity 0 makes getline allocate the buffer itself. It may move the
  // buffer on a later call, so pointers into a line last only until the next one.
  char* data = nullptr;
  std::size_t capacity = 0;
  LineBuffer() = default;
  // A copy would free the same pointer twice.
  LineBuffer(const LineBuffer&) = delete;
  LineBuffer& operator=(const LineBuffer&) = delete;
  // getline allocates with malloc, so free is the match. As a destructor it also covers
  // read_table's many early returns.
  ~LineBuffer() { std::free(data); }
};

// Checks each row against the ones before it. A sweep over one post's window
// covers every threshold from 1 to the largest exposure, so it starts at 1,
// goes up by one, has treated rows at every threshold but its last and none
// at its last; its row and adopter totals do not change with the threshold.
//
// In a placebo table every run of a post is a sweep of its own: a post's
// rows come run by run, each run window by window.
class OrderCheck {
 public:
  // The flag changes only the wording of messages. The order rules compare placebo_run in either
  // kind of table.
  explicit OrderCheck(bool placebo) : placebo_(placebo) {}

  // "" or what is wrong with row r, which follows the rows seen so far.
  std::string next(const TableRow& r) {
    // An error returns before last_ is updated, so the state still describes the last accepted
    // row.
    if (have_) {
      // Tested first so that a run going back gets its own message instead of the general "out of
      // order" one.
      if (r.post == last_.post && r.placebo_run < last_.placebo_run) {
        return "post " + std::to_string(r.post) + ": placebo_run " +
               std::to_string(r.placebo_run) + " after placebo_run " +
               std::to_string(last_.placebo_run) + " (line " + std::to_string(last_.line) +
               "): a post's runs must come in ascending order";
      }
      const bool same_group = r.post == last_.post && r.placebo_run == last_.placebo_run &&
                              r.window == last_.window;
      // Only the next threshold continues a sweep. After threshold 2, a second 2 or a 4 in the
      // same group goes to the other branch and is refused there, as the group is not a later one.
      if (same_group && r.threshold == last_.threshold + 1) {
        if (last_.treated == 0) {
          return group_name(r) + ": threshold " + std::to_string(r.threshold) +
                 " follows one with no treated rows (line " + std::to_string(last_.line) +
                 "), which must be the window's last";
        }
        // A higher threshold only moves rows from treated to untreated: 7 + 3 may be followed by 4
        // + 6, but not by 4 + 5. Comparing neighbours is enough to hold the total constant over
        // the whole sweep.
        if (r.treated + r.untreated != last_.treated + last_.untreated) {
          return group_name(r) + ": treated + untreated is " +
                 std::to_string(r.treated + r.untreated) + ", but " +
                 std::to_string(last_.treated + last_.untreated) + " on line " +
                 std::to_string(last_.line);
        }
        if (r.treated_adopters + r.untreated_adopters !=
            last_.treated_adopters + last_.untreated_adopters) {
          return group_name(r) + ": treated_adopters + untreated_adopters is " +
                 std::to_string(r.treated_adopters + r.untreated_adopters) + ", but " +
                 std::to_string(last_.treated_adopters + last_.untreated_adopters) + " on line " +
                 std::to_string(last_.line);
        }
        // Equal numbers pass, since a threshold may be one that no row's exposure falls between.
        if (r.treated > last_.treated) {
          return group_name(r) + ": treated grows from " + std::to_string(last_.treated) + " to " +
                 std::to_string(r.treated) + " with the threshold";
        }
      } else {
        // Within a post the run cannot go back (checked above), so a
        // later run of the same post may start at any window.
        const bool later_group =
            r.post > last_.post ||
            (r.post == last_.post &&
             (r.placebo_run > last_.placebo_run || r.window > last_.window));
        // Groups ascend by post, then run, then window. Windows may be skipped, but each group
        // must begin at threshold 1.
        if (!later_group || r.threshold != 1) {
          return "out of order: " + group_name(r) + " threshold " + std::to_string(r.threshold) +
                 " after " + group_name(last_) + " threshold " + std::to_string(last_.threshold) +
                 " (expected threshold " + std::to_string(last_.threshold + 1) +
                 (placebo_ ? " of the same window, or threshold 1 of a later window, run or post)"
                           : " of the same window, or threshold 1 of a later window or post)");
        }
        // A new group closes the one before, so that sweep is checked now, while last_ still holds
        // its final row. The message names that row's line because the error is raised at the
        // current one.
        const std::string ended = group_end();
        if (!ended.empty()) return ended;
      }
    } else if (r.threshold != 1) {
      return "out of order: the first row has threshold " + std::to_string(r.threshold) +
             ", expected 1";
    }
    // post_id and post_time name the post, the same in every run.
    if (!have_ || r.post != last_.post) {
      // Posts only ascend, so all rows of a post are adjacent and remembering one post's id and
      // time is enough to compare them.
      post_id_ = r.post_id;
      post_time_ = r.post_time;
      post_line_ = r.line;
    } else if (r.post_id != post_id_) {
      return "post " + std::to_string(r.post) + ": post_id '" + EscapedText(r.post_id) +
             "' differs from '" + EscapedText(post_id_) + "' on line " + std::to_string(post_line_);
    } else if (r.post_time != post_time_) {
      return "post " + std::to_string(r.post) + ": post_time '" + EscapedText(r.post_time) +
             "' differs from '" + EscapedText(post_time_) + "' on line " +
             std::to_string(post_line_);
    }
    // This has to be a copy: read_table overwrites the same TableRow with the next line.
    last_ = r;
    have_ = true;
    return "";
  }

  // "" or what is wrong with the sweep that the last row seen ends.
  std::string group_end() const {
    // A sweep is complete when its last row has no treated rows. next calls this when a group
    // changes, and read_table once more at the end of the file, where no following row would
    // trigger it. With no rows seen there is nothing to complain about.
    if (!have_ || last_.treated == 0) return "";
    return group_name(last_) + " ends at threshold " + std::to_string(last_.threshold) + " (line " +
           std::to_string(last_.line) + ") with " +
           plural(static_cast<long>(last_.treated), "treated row") +
           ": its thresholds must go on to the window's largest exposure";
  }
  // Meaningful only once a row has been accepted, which a nonempty group_end() implies.
  long last_line() const { return last_.line; }

 private:
  // Indexes kWindowHours with r.window, so the row must have passed parse_row, which refuses
  // unknown windows.
  std::string group_name(const TableRow& r) const {
    return "post " + std::to_string(r.post) +
           (placebo_ ? " run " + std::to_string(r.placebo_run) : std::string()) + " window " +
           std::to_string(kWindowHours[r.window]);
  }

  const bool placebo_;
  bool have_ = false;
  TableRow last_;
  std::string post_id_, post_time_;
  long post_line_ = 0;
};

// "" or what is wrong with the row's fields taken one by one, with r filled.
std::string parse_row(const std::vector<std::string>& f, bool placebo, std::int64_t runs,
                      TableRow* r) {
  // Fields are checked in turn and the first bad one returns, leaving *r partly overwritten. The
  // caller must not use the row after an error. The caller must also have checked the number of
  // fields, as they are indexed here without a test.
  std::int64_t window_h = 0;
  // Pairs each count's column with its destination. window_h goes to a local because the row
  // stores the window's index and not its hours.
  const struct {
    int column;
    std::int64_t* target;
  } counts[] = {{kPost, &r->post},
                {kWindowH, &window_h},
                {kThreshold, &r->threshold},
                {kTreated, &r->treated},
                {kUntreated, &r->untreated},
                {kTreatedAdopters, &r->treated_adopters},
                {kUntreatedAdopters, &r->untreated_adopters},
                {kMatches, &r->matches},
                {kN1, &r->n1},
                {kN2, &r->n2},
                {kBothAdopted, &r->both_adopted}};
  for (const auto& c : counts) {
    if (!parse_count(f[c.column], c.target)) {
      return column_name(c.column) + ": '" + EscapedText(f[c.column]) +
             "' is not an integer from 0 to 2147483647";
    }
  }
  // -1 stands for no match. For example, 24 hours gives index 3, while 12 leaves -1 and is refused
  // below.
  r->window = -1;
  for (int w = 0; w < kWindows; w++) {
    if (window_h == kWindowHours[w]) r->window = w;
  }
  if (r->window < 0) {
    return "window_h: " + f[kWindowH] + " is not one of 1, 5, 10, 24, 48, 72";
  }
  // parse_count has ruled out negative numbers, so 0 is the one value that can fail here.
  if (r->threshold < 1) return "threshold: 0 is below 1";
  if (placebo) {
    if (!parse_count(f[kPlaceboRun], &r->placebo_run)) {
      return std::string(kPlaceboRunColumn) + ": '" + EscapedText(f[kPlaceboRun]) +
             "' is not an integer from 0 to 2147483647";
    }
    // Runs go from 0 to K inclusive: with placebo_runs=20, run 20 is accepted and 21 refused.
    if (r->placebo_run > runs) {
      return std::string(kPlaceboRunColumn) + ": " + f[kPlaceboRun] +
             " is above the version line's placebo_runs=" + std::to_string(runs) + " (line 1)";
    }
  }
  r->post_id = f[kPostId];
  r->post_time = f[kPostTime];
  if (r->post_id.empty()) return "post_id is empty";
  if (r->post_id.find_first_of(" \t") != std::string::npos) {
    return "post_id '" + EscapedText(r->post_id) + "' is not one word";
  }
  if (r->post_time.empty()) return "post_time is empty";
  // The balance columns are consecutive and in the order of r->balance, so one offset maps between
  // them. check_row uses the same offset to name a value's column.
  for (std::size_t j = 0; j < kBalanceValues; j++) {
    const int c = kBalanceStart + static_cast<int>(j);
    if (!parse_real(f[c], &r->balance[j])) {
      return column_name(c) + ": '" + EscapedText(f[c]) + "' is not a decimal number or NA";
    }
  }
  return "";
}

// "" or how the row's counts contradict one another or its SMDs.
std::string check_row(const TableRow& r) {
  // Each part is a subset of its whole, and equality is allowed. The checks further down build on
  // these: n1 and n2 are known to be at most matches by then.
  struct Bound {
    std::int64_t part, whole;
    const char* part_name;
    const char* whole_name;
  } const bounds[] = {
      {r.treated_adopters, r.treated, "treated_adopters", "treated"},
      {r.untreated_adopters, r.untreated, "untreated_adopters", "untreated"},
      {r.matches, r.treated, "matches", "treated"},
      {r.n1, r.matches, "n1", "matches"},
      {r.n2, r.matches, "n2", "matches"},
  };
  for (const Bound& b : bounds) {
    if (b.part > b.whole) {
      return std::string(b.part_name) + " " + std::to_string(b.part) + " exceeds " + b.whole_name +
             " " + std::to_string(b.whole);
    }
  }
  if (r.matches > 0 && r.untreated == 0) {
    return "matches " + std::to_string(r.matches) + " without untreated rows";
  }
  // Pairs in which both rows adopted are counted in n1 and in n2, so their number cannot exceed
  // the smaller of the two.
  if (r.both_adopted > std::min(r.n1, r.n2)) {
    return "both_adopted " + std::to_string(r.both_adopted) + " exceeds " +
           (r.n1 <= r.n2 ? "n1 " + std::to_string(r.n1) : "n2 " + std::to_string(r.n2));
  }
  // Counts the pairs with at least one adopter, taking those with two only once. With n1 = 4, n2 =
  // 3 and both_adopted = 1 that is 6 pairs, so matches = 6 passes and matches = 5 is refused.
  if (r.n1 + r.n2 - r.both_adopted > r.matches) {
    return "n1 + n2 - both_adopted is " + std::to_string(r.n1 + r.n2 - r.both_adopted) +
           ", more pairs than matches " + std::to_string(r.matches);
  }
  // What each balance value needs to be defined: the two groups it
  // compares, or its one group, not empty; a sum of a group with rows is
  // always defined, and spreads are never negative.
  enum Needs { kBoth, kTreatedSide, kUntreatedSide };
  struct Rule {
    std::size_t index;
    int stage;
    Needs needs;
    bool always;    // defined whenever its group has rows
    bool spread;    // never negative
  };
  // Built once, on the first call, and then shared by every row. The order of the list decides
  // which error is reported when several values are wrong.
  static const std::vector<Rule> rules = [] {
    std::vector<Rule> list;
    for (int stage = 0; stage < 2; stage++) {
      for (int j = 0; j < kFeatures; j++) {
        // An SMD may be NA even when both groups have rows, and may have either sign, so neither
        // flag is set.
        list.push_back({kBalance.smd(stage, j), stage, kBoth, false, false});
        // Variance ratios exist for the first kCounts features only. They too may be NA with both
        // groups filled, but not negative.
        if (j < kCounts) list.push_back({kBalance.vr(stage, j), stage, kBoth, false, true});
        for (int g = 0; g < 2; g++) {
          const Needs side = g == 0 ? kTreatedSide : kUntreatedSide;
          list.push_back({kBalance.sum(stage, g, j), stage, side, true, false});
          list.push_back({kBalance.ss(stage, g, j), stage, side, true, true});
        }
      }
    }
    return list;
  }();
  // Each pointer is both a flag and the message's ending: null means that the group has rows.
  const char* no_treated = r.treated == 0 ? "no treated rows" : nullptr;
  const char* no_untreated = r.untreated == 0 ? "no untreated rows" : nullptr;
  const char* no_matches = r.matches == 0 ? "no matches" : nullptr;
  for (const Rule& rule : rules) {
    // After matching, both groups consist of the kept pairs, so the number of matches alone
    // decides whether a value is defined. Before matching it depends on the group or groups the
    // value needs. With treated = 0 and untreated = 8, the treated sums and the SMDs must be NA,
    // while the untreated sums must be numbers.
    const char* empty = no_matches;
    if (rule.stage == 0) {
      empty = rule.needs == kTreatedSide     ? no_treated
              : rule.needs == kUntreatedSide ? no_untreated
              : no_treated != nullptr        ? no_treated
                                             : no_untreated;
    }
    const double v = r.balance[rule.index];
    const std::string& name = column_name(kBalanceStart + static_cast<int>(rule.index));
    if (empty != nullptr && !std::isnan(v)) return name + " must be NA: the row has " + empty;
    if (empty == nullptr && rule.always && std::isnan(v)) {
      return name + " is NA, but its group has rows";
    }
    // The comparison is false for NaN, so an NA that got past the tests above passes here as well.
    if (rule.spread && v < 0) return name + " is negative";
  }
  return "";
}

// "" or what is wrong with the header of `count` fields; *placebo tells
// whether it ends with the placebo run's column.
std::string header_error(const std::vector<std::string>& fields, std::size_t count, char sep,
                         bool* placebo) {
  // The count is tested before any field is read, so the loop below cannot run past the vector.
  // *placebo is set only after the fixed names match, and the caller may use it only when "" is
  // returned.
  if (count != static_cast<std::size_t>(kTableColumns) &&
      count != static_cast<std::size_t>(kTableColumns) + 1) {
    return "not the table's header: " + plural(static_cast<long>(count), "field") +
           ", expected " + std::to_string(kTableColumns) + " (or " +
           std::to_string(kTableColumns + 1) + " with " + kPlaceboRunColumn + " last)" +
           (sep == '\t' ? " separated by tabs (the name ends in .tsv)"
                        : " separated by commas (the name does not end in .tsv)");
  }
  // Names must match exactly and in order, because later rows are read by position alone.
  for (int c = 0; c < kTableColumns; c++) {
    if (fields[c] != column_name(c)) {
      return "not the table's header: field " + std::to_string(c + 1) + " is '" +
             EscapedText(fields[c]) + "', expected '" + column_name(c) + "'";
    }
  }
  *placebo = count > static_cast<std::size_t>(kTableColumns);
  if (*placebo && fields[kPlaceboRun] != kPlaceboRunColumn) {
    return "not the table's header: field " + std::to_string(kPlaceboRun + 1) + " is '" +
           EscapedText(fields[kPlaceboRun]) + "', expected '" + kPlaceboRunColumn +
           "' or no such field";
  }
  return "";
}

// "" or what is wrong with the version line; *runs is its placebo_runs.
std::string version_error(const std::string& line, char sep, std::int64_t* runs) {
  const std::string expected = "expected the version line '" +
                               table_version_line(0).substr(0, table_version_line(0).size() - 1) +
                               "' (with the run's placebo_runs)";
  const std::string start = "#infpsm-table ";
  if (line.compare(0, start.size(), start) != 0) {
    // A first line that is itself a header gets a message about the table version instead of the
    // general one. compare stops at the line's end, so a line shorter than the prefix is just
    // unequal.
    if (line.compare(0, 5, std::string("post") + sep) == 0) {
      return "a table of table version 1 (an earlier infpsm, no version line); this "
             "infpsm-report reads table version " +
             std::to_string(kTableVersion) + " only: write the table again with this "
             "version's infpsm --table";
    }
    return "not a table of infpsm --table: " + expected;
  }
  std::string version, placebo_runs;
  std::size_t p = start.size();
  // Words are separated by single spaces and may come in any order. Unknown words are skipped, and
  // once a key has a value, later repeats of it are ignored. After the last word p lies past the
  // end, which stops the loop.
  while (p < line.size()) {
    std::size_t end = line.find(' ', p);
    if (end == std::string::npos) end = line.size();
    const std::string word = line.substr(p, end - p);
    if (word.compare(0, 8, "version=") == 0 && version.empty()) version = word.substr(8);
    if (word.compare(0, 13, "placebo_runs=") == 0 && placebo_runs.empty()) {
      placebo_runs = word.substr(13);
    }
    p = end + 1;
  }
  std::int64_t v = 0;
  if (!parse_count(version, &v)) return "no version=N in the version line: " + expected;
  // Tested before placebo_runs, so a table of another version is reported as such even when its
  // line lacks that word.
  if (v != kTableVersion) {
    return "a table of table version " + version + "; this infpsm-report reads table version " +
           std::to_string(kTableVersion) + " only";
  }
  if (!parse_count(placebo_runs, runs)) {
    return "no placebo_runs=K in the version line: " + expected;
  }
  // The limit is applied before any row is read, so the sink never sees a row of a table with too
  // many runs.
  if (*runs > kMaxPlaceboRuns) {
    return "placebo_runs=" + placebo_runs + " is above " + std::to_string(kMaxPlaceboRuns) +
           ", the most placebo runs the report takes";
  }
  return "";
}

}  // namespace

// Returns "" or the first error, with the path and usually the line. *counts is reset at the start
// and filled along the way, so after an error it describes only the part that was read. The sink
// gets a reference to a row that is reused, and must copy what it wants to keep.
std::string read_table(const std::string& path,
                       const std::function<std::string(const TableRow&)>& sink,
                       TableCounts* counts) {
  *counts = TableCounts();
  UniqueFile file(std::fopen(path.c_str(), "rb"));
  if (!file) return CannotOpen(path, errno);
  const char sep = table_separator_for(path);
  LineBuffer buffer;
  // The order check is made once the header tells whether runs are in it.
  std::unique_ptr<OrderCheck> order;
  std::vector<std::string> fields;
  std::size_t columns = kTableColumns;
  TableRow row;
  long line_number = 0;
  long posts_seen = 0;
  // No parsed post number is negative, so -1 makes the first row count as a new post.
  std::int64_t last_post = -1, last_real_post = -1;
  // Captures line_number by reference, so a message carries the line current at the call,
  // including the values set after the loop.
  const auto at = [&](const std::string& what) {
    return AtLine(path, line_number) + what;
  };
  for (;;) {
    // Cleared before each read so that the error reported after the loop belongs to the read that
    // failed.
    errno = 0;
    const ssize_t got = getline(&buffer.data, &buffer.capacity, file.get());
    // getline returns -1 both at the end of the file and on a read error. ferror tells them apart
    // after the loop.
    if (got < 0) break;
    line_number++;
    std::size_t length = static_cast<std::size_t>(got);
    const char* line = buffer.data;
    // A successful getline returns at least one byte, so length - 1 is valid. A missing line end
    // is refused because a cut number can still look whole: 123 cut to 12 would parse.
    if (line[length - 1] != '\n') return at("the last line has no line end: the file is cut short");
    length--;
    // Drops the carriage return of a CRLF line end, which would otherwise become part of the last
    // field.
    if (length > 0 && line[length - 1] == '\r') length--;
    if (std::memchr(line, '\0', length) != nullptr) return at("a NUL byte in the line");
    if (line_number == 1) {
      const std::string error = version_error(std::string(line, length), sep, &counts->runs);
      if (!error.empty()) return at(error);
      continue;
    }
    const std::size_t count = split(line, length, sep, &fields);
    if (line_number == 2) {
      const std::string error = header_error(fields, count, sep, &counts->placebo);
      if (!error.empty()) return at(error);
      // The column must be present exactly when the version line announces runs. parse_row needs
      // both: the column to read and the number to check it against.
      if (counts->placebo != (counts->runs > 0)) {
        return at(counts->placebo
                      ? "the header has the placebo_run column, but the version line (line 1) "
                        "says placebo_runs=0"
                      : "the version line (line 1) says placebo_runs=" +
                            std::to_string(counts->runs) + ", but the header has no " +
                            kPlaceboRunColumn + " column");
      }
      if (counts->placebo) columns++;
      order = std::make_unique<OrderCheck>(counts->placebo);
      continue;
    }
    // split would report one field here, so the empty line is named before the field count is
    // compared.
    if (length == 0) return at("empty line");
    if (count != columns) {
      return at("row has " + plural(static_cast<long>(count), "field") + ", expected " +
                std::to_string(columns));
    }
    row.line = line_number;
    // check_row needs parsed counts, and the order check comes last because it stores the row it
    // accepts as the one to compare the next with.
    std::string error = parse_row(fields, counts->placebo, counts->runs, &row);
    if (error.empty()) error = check_row(row);
    if (error.empty()) error = order->next(row);
    if (!error.empty()) return at(error);
    // The order check has ensured that posts ascend, so a changed number is a post not seen
    // before. The limit counts posts of every run: the kMaxPosts-th is taken and the next one
    // refused.
    if (row.post != last_post) {
      if (posts_seen == kMaxPosts) return at("more than " + std::to_string(kMaxPosts) + " posts");
      posts_seen++;
      last_post = row.post;
    }
    // Run 0 holds the real rows. counts->posts needs its own marker, because a post with placebo
    // rows only must not be counted there.
    if (row.placebo_run == 0) {
      if (row.post != last_real_post) {
        counts->posts++;
        last_real_post = row.post;
      }
      counts->rows++;
    } else {
      counts->placebo_rows++;
    }
    // The row is already in *counts when the sink sees it, so a refused row is counted too. A
    // refusal ends the reading and is reported at this row's line.
    const std::string refused = sink(row);
    if (!refused.empty()) return at(refused);
  }
  if (std::ferror(file.get())) {
    return path + ": cannot read: " + std::strerror(errno != 0 ? errno : EIO);
  }
  if (line_number == 0) {
    line_number = 1;
    return at("the file is empty: expected the table's version line");
  }
  if (line_number == 1) return at("no header after the version line: the file is cut short");
  // A header was accepted to get here, so order is set. A table with no rows after its header
  // passes.
  const std::string ended = order->group_end();
  if (!ended.empty()) {
    line_number = order->last_line();
    return at(ended);
  }
  return "";
}
