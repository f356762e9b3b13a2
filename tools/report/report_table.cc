#include "report_table.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "util/errors.h"
#include "util/numbers.h"

const char* const kFeatureNames[kFeatures] = {"bi_followers", "followers", "followees",
                                              "posts",        "gender",    "verified"};

const int kWindowHours[kWindows] = {1, 5, 10, 24, 48, 72};

const char* const kTableColumnNames[kTableColumns] = {"post",
                                                      "post_id",
                                                      "post_time",
                                                      "window_h",
                                                      "threshold",
                                                      "treated",
                                                      "untreated",
                                                      "treated_adopters",
                                                      "untreated_adopters",
                                                      "matches",
                                                      "n1",
                                                      "n2",
                                                      "smd_before_bi_followers",
                                                      "smd_before_followers",
                                                      "smd_before_followees",
                                                      "smd_before_posts",
                                                      "smd_before_gender",
                                                      "smd_before_verified",
                                                      "smd_after_bi_followers",
                                                      "smd_after_followers",
                                                      "smd_after_followees",
                                                      "smd_after_posts",
                                                      "smd_after_gender",
                                                      "smd_after_verified"};

const char* const kPlaceboRunColumn = "placebo_run";

char table_separator_for(const std::string& path) {
  return path.size() >= 4 && path.compare(path.size() - 4, 4, ".tsv") == 0 ? '\t' : ',';
}

namespace {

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
  kSmdBefore,
  kSmdAfter = kSmdBefore + kFeatures,
  kPlaceboRun = kTableColumns,
};

// The line's fields, into strings kept from the line before: a table of
// millions of rows is read without an allocation per row. Returns how many
// fields the line has; fields may hold more, left over from longer lines.
std::size_t split(const char* line, std::size_t length, char sep,
                  std::vector<std::string>* fields) {
  std::size_t count = 0;
  std::size_t start = 0;
  for (;;) {
    const void* found = std::memchr(line + start, sep, length - start);
    const std::size_t end =
        found != nullptr ? static_cast<std::size_t>(static_cast<const char*>(found) - line)
                         : length;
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
  if (text.size() > 10 || !ParseUnsignedDecimal(text, v) || v > 2147483647) return false;
  *value = static_cast<std::int64_t>(v);
  return true;
}

// "NA", or what "%.6g" prints (a decimal number).
bool parse_smd(const std::string& text, double* value) {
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
  char* data = nullptr;
  std::size_t capacity = 0;
  LineBuffer() = default;
  LineBuffer(const LineBuffer&) = delete;
  LineBuffer& operator=(const LineBuffer&) = delete;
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
  explicit OrderCheck(bool placebo) : placebo_(placebo) {}

  // "" or what is wrong with row r, which follows the rows seen so far.
  std::string next(const TableRow& r) {
    if (have_) {
      if (r.post == last_.post && r.placebo_run < last_.placebo_run) {
        return "post " + std::to_string(r.post) + ": placebo_run " +
               std::to_string(r.placebo_run) + " after placebo_run " +
               std::to_string(last_.placebo_run) + " (line " + std::to_string(last_.line) +
               "): a post's runs must come in ascending order";
      }
      const bool same_group = r.post == last_.post && r.placebo_run == last_.placebo_run &&
                              r.window == last_.window;
      if (same_group && r.threshold == last_.threshold + 1) {
        if (last_.treated == 0) {
          return group_name(r) + ": threshold " + std::to_string(r.threshold) +
                 " follows one with no treated rows (line " + std::to_string(last_.line) +
                 "), which must be the window's last";
        }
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
        if (!later_group || r.threshold != 1) {
          return "out of order: " + group_name(r) + " threshold " + std::to_string(r.threshold) +
                 " after " + group_name(last_) + " threshold " + std::to_string(last_.threshold) +
                 " (expected threshold " + std::to_string(last_.threshold + 1) +
                 (placebo_ ? " of the same window, or threshold 1 of a later window, run or post)"
                           : " of the same window, or threshold 1 of a later window or post)");
        }
        const std::string ended = group_end();
        if (!ended.empty()) return ended;
      }
    } else if (r.threshold != 1) {
      return "out of order: the first row has threshold " + std::to_string(r.threshold) +
             ", expected 1";
    }
    // post_id and post_time name the post, the same in every run.
    if (!have_ || r.post != last_.post) {
      post_id_ = r.post_id;
      post_time_ = r.post_time;
      post_line_ = r.line;
    } else if (r.post_id != post_id_) {
      return "post " + std::to_string(r.post) + ": post_id '" + r.post_id + "' differs from '" +
             post_id_ + "' on line " + std::to_string(post_line_);
    } else if (r.post_time != post_time_) {
      return "post " + std::to_string(r.post) + ": post_time '" + r.post_time + "' differs from '" +
             post_time_ + "' on line " + std::to_string(post_line_);
    }
    last_ = r;
    have_ = true;
    return "";
  }

  // "" or what is wrong with the sweep that the last row seen ends.
  std::string group_end() const {
    if (!have_ || last_.treated == 0) return "";
    return group_name(last_) + " ends at threshold " + std::to_string(last_.threshold) + " (line " +
           std::to_string(last_.line) + ") with " +
           plural(static_cast<long>(last_.treated), "treated row") +
           ": its thresholds must go on to the window's largest exposure";
  }
  long last_line() const { return last_.line; }

 private:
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
std::string parse_row(const std::vector<std::string>& f, bool placebo, TableRow* r) {
  std::int64_t window_h = 0;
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
                {kN2, &r->n2}};
  for (const auto& c : counts) {
    if (!parse_count(f[c.column], c.target)) {
      return std::string(kTableColumnNames[c.column]) + ": '" + f[c.column] +
             "' is not an integer from 0 to 2147483647";
    }
  }
  r->window = -1;
  for (int w = 0; w < kWindows; w++) {
    if (window_h == kWindowHours[w]) r->window = w;
  }
  if (r->window < 0) {
    return "window_h: " + f[kWindowH] + " is not one of 1, 5, 10, 24, 48, 72";
  }
  if (r->threshold < 1) return "threshold: 0 is below 1";
  if (placebo) {
    if (!parse_count(f[kPlaceboRun], &r->placebo_run)) {
      return std::string(kPlaceboRunColumn) + ": '" + f[kPlaceboRun] +
             "' is not an integer from 0 to 2147483647";
    }
    if (r->placebo_run > kMaxPlaceboRuns) {
      return std::string(kPlaceboRunColumn) + ": " + f[kPlaceboRun] + " is above " +
             std::to_string(kMaxPlaceboRuns) + ", the most placebo runs the report takes";
    }
  }
  r->post_id = f[kPostId];
  r->post_time = f[kPostTime];
  if (r->post_id.empty()) return "post_id is empty";
  if (r->post_id.find_first_of(" \t") != std::string::npos) {
    return "post_id '" + r->post_id + "' is not one word";
  }
  if (r->post_time.empty()) return "post_time is empty";
  for (int j = 0; j < 2 * kFeatures; j++) {
    double* target = j < kFeatures ? &r->smd_before[j] : &r->smd_after[j - kFeatures];
    if (!parse_smd(f[kSmdBefore + j], target)) {
      return std::string(kTableColumnNames[kSmdBefore + j]) + ": '" + f[kSmdBefore + j] +
             "' is not a decimal number or NA";
    }
  }
  return "";
}

// "" or how the row's counts contradict one another or its SMDs.
std::string check_row(const TableRow& r) {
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
  const char* empty = r.treated == 0     ? "no treated rows"
                      : r.untreated == 0 ? "no untreated rows"
                                         : nullptr;
  for (int j = 0; j < kFeatures; j++) {
    if (empty != nullptr && !std::isnan(r.smd_before[j])) {
      return std::string(kTableColumnNames[kSmdBefore + j]) + " must be NA: the row has " + empty;
    }
    if (r.matches == 0 && !std::isnan(r.smd_after[j])) {
      return std::string(kTableColumnNames[kSmdAfter + j]) + " must be NA: the row has no matches";
    }
  }
  return "";
}

// "" or what is wrong with the header of `count` fields; *placebo tells
// whether it ends with the placebo run's column.
std::string header_error(const std::vector<std::string>& fields, std::size_t count, char sep,
                         bool* placebo) {
  if (count != static_cast<std::size_t>(kTableColumns) &&
      count != static_cast<std::size_t>(kTableColumns) + 1) {
    return "not the table's header: " + plural(static_cast<long>(count), "field") +
           ", expected " + std::to_string(kTableColumns) + " (or " +
           std::to_string(kTableColumns + 1) + " with " + kPlaceboRunColumn + " last)" +
           (sep == '\t' ? " separated by tabs (the name ends in .tsv)"
                        : " separated by commas (the name does not end in .tsv)");
  }
  for (int c = 0; c < kTableColumns; c++) {
    if (fields[c] != kTableColumnNames[c]) {
      return "not the table's header: field " + std::to_string(c + 1) + " is '" + fields[c] +
             "', expected '" + kTableColumnNames[c] + "'";
    }
  }
  *placebo = count > static_cast<std::size_t>(kTableColumns);
  if (*placebo && fields[kPlaceboRun] != kPlaceboRunColumn) {
    return "not the table's header: field " + std::to_string(kPlaceboRun + 1) + " is '" +
           fields[kPlaceboRun] + "', expected '" + kPlaceboRunColumn + "' or no such field";
  }
  return "";
}

}  // namespace

std::string read_table(const std::string& path, const std::function<void(const TableRow&)>& sink,
                       TableCounts* counts) {
  *counts = TableCounts();
  UniqueFile file(std::fopen(path.c_str(), "rb"));
  if (!file) return path + ": cannot open: " + std::strerror(errno);
  const char sep = table_separator_for(path);
  LineBuffer buffer;
  // The order check is made once the header tells whether runs are in it.
  std::unique_ptr<OrderCheck> order;
  std::vector<std::string> fields;
  std::size_t columns = kTableColumns;
  TableRow row;
  long line_number = 0;
  long posts_seen = 0;
  std::int64_t last_post = -1, last_real_post = -1;
  const auto at = [&](const std::string& what) {
    return AtLine(path, line_number) + what;
  };
  for (;;) {
    errno = 0;
    const ssize_t got = getline(&buffer.data, &buffer.capacity, file.get());
    if (got < 0) break;
    line_number++;
    std::size_t length = static_cast<std::size_t>(got);
    const char* line = buffer.data;
    if (line[length - 1] != '\n') return at("the last line has no line end: the file is cut short");
    length--;
    if (length > 0 && line[length - 1] == '\r') length--;
    if (std::memchr(line, '\0', length) != nullptr) return at("a NUL byte in the line");
    const std::size_t count = split(line, length, sep, &fields);
    if (line_number == 1) {
      const std::string error = header_error(fields, count, sep, &counts->placebo);
      if (!error.empty()) return at(error);
      if (counts->placebo) columns++;
      order = std::make_unique<OrderCheck>(counts->placebo);
      continue;
    }
    if (length == 0) return at("empty line");
    if (count != columns) {
      return at("row has " + plural(static_cast<long>(count), "field") + ", expected " +
                std::to_string(columns));
    }
    row.line = line_number;
    std::string error = parse_row(fields, counts->placebo, &row);
    if (error.empty()) error = check_row(row);
    if (error.empty()) error = order->next(row);
    if (!error.empty()) return at(error);
    if (row.post != last_post) {
      if (posts_seen == kMaxPosts) return at("more than " + std::to_string(kMaxPosts) + " posts");
      posts_seen++;
      last_post = row.post;
    }
    if (row.placebo_run == 0) {
      if (row.post != last_real_post) {
        counts->posts++;
        last_real_post = row.post;
      }
      counts->rows++;
    } else {
      counts->placebo_rows++;
      if (row.placebo_run > counts->runs) counts->runs = row.placebo_run;
    }
    sink(row);
  }
  if (std::ferror(file.get())) {
    return path + ": cannot read: " + std::strerror(errno != 0 ? errno : EIO);
  }
  if (line_number == 0) {
    line_number = 1;
    return at("the file is empty: expected the table's header");
  }
  const std::string ended = order->group_end();
  if (!ended.empty()) {
    line_number = order->last_line();
    return at(ended);
  }
  return "";
}
