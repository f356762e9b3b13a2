// Runs the built infpsm-report on hand-written tables: the pooled numbers
// against values worked out by hand from data/table.csv, and every way a
// table or a command line can be refused.
//
// data/table.csv holds three posts (0, 1 and 3: post 2 had no exposed rows):
// post 1 has no treated rows in window 1; window 10 has no adopters at all;
// post 3 reaches threshold 4 in window 5, beyond the others' largest
// exposure; post 1's threshold 2 in window 5 has treated rows but no matches
// (its before-SMDs of 2 must stay out of the balance); two rows leave one
// SMD undefined.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "report_run.h"
#include "support/test_files.h"

namespace {

const char* const kFixture = "data/table.csv";

std::vector<std::string> split(const std::string& line, char sep) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  std::string field;
  while (std::getline(in, field, sep)) fields.push_back(field);
  return fields;
}

// summary.csv as one map of column to text per line, keyed "window/t".
std::map<std::string, std::map<std::string, std::string>> read_summary(const std::string& path) {
  std::map<std::string, std::map<std::string, std::string>> lines;
  std::istringstream in(read_file(path));
  std::string line;
  std::getline(in, line);
  const std::vector<std::string> header = split(line, ',');
  while (std::getline(in, line)) {
    const std::vector<std::string> fields = split(line, ',');
    EXPECT_EQ(fields.size(), header.size()) << line;
    std::map<std::string, std::string> row;
    for (std::size_t i = 0; i < header.size() && i < fields.size(); i++) row[header[i]] = fields[i];
    lines[row["window"] + "/" + row["threshold"]] = row;
  }
  return lines;
}

double value(const std::map<std::string, std::string>& row, const std::string& column) {
  const auto it = row.find(column);
  if (it == row.end()) {
    ADD_FAILURE() << "no column " << column;
    return NAN;
  }
  return it->second == "NA" ? NAN : std::stod(it->second);
}

// Printed with %.6g: six significant digits.
void expect_number(double got, double want, const std::string& what) {
  if (std::isnan(want)) {
    EXPECT_TRUE(std::isnan(got)) << what << ": " << got << ", expected NA";
  } else {
    EXPECT_NEAR(got, want, 5e-6 * std::max(1.0, std::fabs(want))) << what;
  }
}

class ReportFixture : public testing::Test {
 protected:
  void SetUp() override {
    out_dir = temp("out");
    const CommandResult r = run(q(kFixture) + " --out " + q(out_dir));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    text = r.out;
    summary = read_summary(out_dir + "/summary.csv");
  }
  std::string out_dir, text;
  std::map<std::string, std::map<std::string, std::string>> summary;
};

}  // namespace

TEST_F(ReportFixture, PoolsTheRowsWithMatchesPerWindowThresholdAndOverAllWindows) {
  const double na = NAN;
  struct Line {
    const char* key;
    long rows_in_table, rows, posts, treated, untreated, ta, ua, matches, n1, n2;
    double ratio, raw;
  } const lines[] = {
      // Post 1 has no treated rows: in the table, not in the pool.
      {"1/1", 2, 1, 1, 4, 6, 2, 1, 3, 2, 1, 2.0, (2.0 / 4) / (1.0 / 6)},
      {"1/2", 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, na, na},
      {"5/1", 3, 3, 3, 17, 35, 9, 6, 14, 8, 5, 8.0 / 5, (9.0 / 17) / (6.0 / 35)},
      // Post 1 (treated rows, no matches) stays out of the sums too.
      {"5/2", 3, 2, 2, 7, 33, 4, 8, 6, 3, 1, 3.0, (4.0 / 7) / (8.0 / 33)},
      {"5/3", 3, 1, 1, 2, 18, 1, 6, 1, 1, 1, 1.0, (1.0 / 2) / (6.0 / 18)},
      // Only post 3 reaches threshold 4; nobody is treated there.
      {"5/4", 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, na, na},
      // No adopters: both ratios have a zero denominator.
      {"10/1", 2, 2, 2, 5, 15, 0, 0, 3, 0, 0, na, na},
      {"10/2", 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, na, na},
      // Windows 1, 5 and 10 of every post at threshold 1 together.
      {"all/1", 7, 6, 3, 26, 56, 11, 7, 20, 10, 6, 10.0 / 6, (11.0 / 26) / (7.0 / 56)},
      {"all/2", 6, 2, 2, 7, 33, 4, 8, 6, 3, 1, 3.0, (4.0 / 7) / (8.0 / 33)},
      {"all/3", 3, 1, 1, 2, 18, 1, 6, 1, 1, 1, 1.0, 1.5},
      {"all/4", 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, na, na},
  };
  EXPECT_EQ(summary.size(), std::size(lines)) << "windows 24, 48 and 72 have no rows";
  const char* const counts[] = {
      "rows_in_table",      "rows",    "posts", "treated", "untreated", "treated_adopters",
      "untreated_adopters", "matches", "n1",    "n2"};
  for (const Line& l : lines) {
    SCOPED_TRACE(l.key);
    ASSERT_TRUE(summary.count(l.key));
    const auto& row = summary[l.key];
    const long want[] = {l.rows_in_table, l.rows, l.posts, l.treated, l.untreated, l.ta, l.ua,
                         l.matches,       l.n1,   l.n2};
    for (std::size_t i = 0; i < std::size(counts); i++) {
      EXPECT_EQ(row.at(counts[i]), std::to_string(want[i])) << counts[i];
    }
    expect_number(value(row, "ratio"), l.ratio, "ratio");
    expect_number(value(row, "raw_ratio"), l.raw, "raw_ratio");
  }
}

TEST_F(ReportFixture, IntervalsThatFollowFromTheResampledPosts) {
  // One post: every resample is that post.
  for (const char* key : {"1/1", "5/3", "all/3"}) {
    SCOPED_TRACE(key);
    const auto& row = summary[key];
    EXPECT_EQ(row.at("ratio_lo"), row.at("ratio"));
    EXPECT_EQ(row.at("ratio_hi"), row.at("ratio"));
    EXPECT_EQ(row.at("raw_ratio_lo"), row.at("raw_ratio"));
    EXPECT_EQ(row.at("raw_ratio_hi"), row.at("raw_ratio"));
  }
  // Three posts with n1/n2 of 3/2, 2/1 and 3/2 (window 5), and 5/3, 2/1
  // and 3/2 (all windows): a ratio of sums lies between the posts' own
  // ratios, and a resample of only post 1 (chance 1/27) or only one of the
  // others is common enough to set both bounds.
  for (const char* key : {"5/1", "all/1"}) {
    SCOPED_TRACE(key);
    expect_number(value(summary[key], "ratio_lo"), 1.5, "ratio_lo");
    expect_number(value(summary[key], "ratio_hi"), 2.0, "ratio_hi");
  }
  // Raw ratios of the three posts alone in window 5: 3.5, 6 and 2.
  expect_number(value(summary["5/1"], "raw_ratio_lo"), 2.0, "raw_ratio_lo");
  expect_number(value(summary["5/1"], "raw_ratio_hi"), 6.0, "raw_ratio_hi");
  // Two posts, one without untreated adopters among the partners (n2 = 0):
  // a quarter of the resamples draw it twice and leave n1/n2 undefined, so
  // there is no interval; the raw ratio is 2.25 for either post alone and
  // 132/56 for both.
  for (const char* key : {"5/2", "all/2"}) {
    SCOPED_TRACE(key);
    // Binomial(2000, 1/4): 500 on average, 4 standard deviations 77.
    const long undefined = std::stol(summary[key].at("ratio_na_resamples"));
    EXPECT_GT(undefined, 500 - 77);
    EXPECT_LT(undefined, 500 + 77);
    EXPECT_EQ(summary[key].at("raw_ratio_na_resamples"), "0");
    EXPECT_EQ(summary[key].at("ratio_lo"), "NA");
    EXPECT_EQ(summary[key].at("ratio_hi"), "NA");
    expect_number(value(summary[key], "raw_ratio_lo"), 2.25, "raw_ratio_lo");
    expect_number(value(summary[key], "raw_ratio_hi"), 132.0 / 56, "raw_ratio_hi");
  }
  // No posts to draw: no resamples; no adopters at all: every resample is
  // undefined.
  for (const auto& [key, undefined] : std::map<std::string, std::string>{
           {"1/2", "0"}, {"5/4", "0"}, {"all/4", "0"}, {"10/1", "2000"}}) {
    SCOPED_TRACE(key);
    for (const char* column : {"ratio_lo", "ratio_hi", "raw_ratio_lo", "raw_ratio_hi"}) {
      EXPECT_EQ(summary[key].at(column), "NA") << column;
    }
    EXPECT_EQ(summary[key].at("ratio_na_resamples"), undefined);
    EXPECT_EQ(summary[key].at("raw_ratio_na_resamples"), undefined);
  }
  for (const char* key : {"1/1", "5/1", "5/3", "all/1", "all/3"}) {
    EXPECT_EQ(summary[key].at("ratio_na_resamples"), "0") << key;
    EXPECT_EQ(summary[key].at("raw_ratio_na_resamples"), "0") << key;
  }
}

// Window 5, threshold 1 pools three rows (posts 0, 1, 3: treated 6, 3, 8;
// untreated 14, 9, 12; matches 5, 3, 6). The fixture's sums give every
// group a variance of 1, the treated rows the row's SMD as their mean and
// the untreated a mean of 0, so for bi_followers (row SMDs 0.3, -0.7, 0.6
// before, -0.1, 0.3, 0.05 after):
//   treated mean (6 * 0.3 - 3 * 0.7 + 8 * 0.6) / 17 = 4.5 / 17,
//   treated variance (5 + 2 + 7 + 6 (0.3 - m)^2 + 3 (-0.7 - m)^2
//                     + 8 (0.6 - m)^2) / 16,
//   untreated variance (13 + 8 + 11) / 34;
// after: kept mean (-0.5 + 0.9 + 0.3) / 14 = 0.05 over the same treated SD.
// The weighted mean |SMD| weighs each row by its matches; post 0's
// verified after matching is NA, so two rows (9 pairs) define it.
TEST_F(ReportFixture, PooledBalanceAndWeightedMeanAbsoluteSmd) {
  const auto& row = summary["5/1"];
  const double m = 4.5 / 17;
  const double var_t = (14 + 6 * (0.3 - m) * (0.3 - m) + 3 * (-0.7 - m) * (-0.7 - m) +
                        8 * (0.6 - m) * (0.6 - m)) / 16;
  expect_number(value(row, "smd_before_bi_followers"), m / std::sqrt(var_t), "pooled before");
  expect_number(value(row, "smd_after_bi_followers"), 0.05 / std::sqrt(var_t), "pooled after");
  expect_number(value(row, "vr_before_bi_followers"), var_t / (32.0 / 34), "variance ratio");
  expect_number(value(row, "weighted_abs_smd_before_bi_followers"), 7.2 / 14, "weighted");
  expect_number(value(row, "weighted_abs_smd_after_bi_followers"), 1.7 / 14, "weighted after");
  expect_number(value(row, "weighted_abs_smd_after_verified"), (3 * 0.1 + 6 * 0.02) / 9,
                "weighted over the rows that define it");
  EXPECT_EQ(row.at("smd_rows_after_verified"), "2");
  EXPECT_EQ(row.at("smd_rows_before_verified"), "3");
  // One row: the pooled SMD is the row's own (variance 1 in both groups).
  expect_number(value(summary["1/1"], "smd_before_followers"), -0.4, "one row");
  expect_number(value(summary["1/1"], "vr_after_posts"), 1, "one row");
  for (const char* column : {"smd_before_gender", "vr_after_followers",
                             "weighted_abs_smd_before_posts"}) {
    EXPECT_EQ(summary["5/4"].at(column), "NA") << "no rows with matches: " << column;
  }
  EXPECT_EQ(summary["5/1"].count("mean_abs_smd_before_followers"), 0u) << "gone in version 2";
}

// Before matching the pool is the data as they are: window 5, threshold 2
// has post 1's row (1 treated row of mean 2, 11 untreated) without matches
// besides posts 0 and 3 (treated 2 and 5 of means 0.8 and 0.9, untreated 18
// and 15). Treated mean 8.1 / 8, squared deviations 5 + 1.12875, untreated
// variance 41 / 43. The weighted mean leaves post 1 out: its weight is its
// matches, 0.
TEST_F(ReportFixture, BalanceBeforeMatchingPoolsEveryRowOfTheCell) {
  const auto& row = summary["5/2"];
  const double var_t = (5 + 2 * 0.2125 * 0.2125 + 0.9875 * 0.9875 + 5 * 0.1125 * 0.1125) / 7;
  expect_number(value(row, "smd_before_bi_followers"), (8.1 / 8) / std::sqrt(var_t), "pooled");
  expect_number(value(row, "vr_before_bi_followers"), var_t / (41.0 / 43), "variance ratio");
  expect_number(value(row, "weighted_abs_smd_before_bi_followers"), (2 * 0.8 + 4 * 0.9) / 6,
                "weighted by matches");
  EXPECT_EQ(row.at("rows"), "2") << "the counts are those of the rows with matches";
}

// (n1 - n2) / matches: window 5, threshold 1 has 8 - 5 over 14 pairs; no
// pair has both adopting there, so all 13 adopting pairs are discordant
// (8 against 5: McNemar's p at Gamma 1 is 2380 / 8192, not significant).
// The ratio 2 of window 1 (its one post) has the E-value 2 + sqrt(2), as
// has its degenerate interval [2, 2].
TEST_F(ReportFixture, RiskDifferenceSensitivityAndEValues) {
  const auto& row = summary["5/1"];
  expect_number(value(row, "risk_difference"), 3.0 / 14, "difference");
  EXPECT_LE(value(row, "risk_difference_lo"), 3.0 / 14);
  EXPECT_GE(value(row, "risk_difference_hi"), 3.0 / 14);
  EXPECT_EQ(row.at("both_adopted"), "0");
  EXPECT_EQ(row.at("discordant_treated"), "8");
  EXPECT_EQ(row.at("discordant_untreated"), "5");
  EXPECT_EQ(row.at("gamma"), "NA");
  const auto& one = summary["1/1"];
  expect_number(value(one, "e_value"), 2 + std::sqrt(2.0), "E-value");
  expect_number(value(one, "e_value_bound"), 2 + std::sqrt(2.0), "E-value of the bound");
  expect_number(value(one, "risk_difference_lo"), 1.0 / 3, "one post");
  // An interval left NA by undefined resamples has no E-value for its bound.
  EXPECT_EQ(summary["5/2"].at("e_value_bound"), "NA");
  EXPECT_EQ(summary["10/1"].at("e_value"), "NA");
}

TEST_F(ReportFixture, StandardOutputShowsTheSameNumbersInColumns) {
  // Lines of the two tables, split into fields; the ratio table's line for
  // window 5, threshold 2 and the balance line for window 1, threshold 1.
  std::istringstream in(text);
  std::string line;
  std::vector<std::vector<std::string>> found;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<std::string> w;
    std::string word;
    while (words >> word) w.push_back(word);
    found.push_back(w);
  }
  const std::string undefined = summary["5/2"].at("ratio_na_resamples");
  const std::vector<std::string> ratio_line = {
      "5",     "2",      "3",     "2", "2", "6", "3", "1", "3", "NA", "(" + undefined + "/2000)",
      "2.357", "[2.25,", "2.357]"};
  const std::vector<std::string> balance_line = {
      "1",     "1",     "0.500", "->",    "0.100", "0.400", "->",    "0.050", "0.300", "->",
      "0.020", "0.200", "->",    "0.010", "0.100", "->",    "0.000", "0.000", "->",    "0.000"};
  EXPECT_NE(std::find(found.begin(), found.end(), ratio_line), found.end()) << text;
  EXPECT_NE(std::find(found.begin(), found.end(), balance_line), found.end()) << text;
  EXPECT_NE(text.find("Table: data/table.csv (17 rows, 3 posts)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("2000 bootstrap resamples of the posts, seed 1\n"), std::string::npos);
}

TEST_F(ReportFixture, TabSeparatedTableGivesTheSameSummary) {
  std::string tsv = read_file(kFixture);
  for (char& c : tsv) c = c == ',' ? '\t' : c;
  const std::string path = temp("table.tsv");
  write_file(path, tsv);
  const std::string other = temp("tsv-out");
  const CommandResult r = run(q(path) + " --out " + q(other));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(other + "/summary.csv"), read_file(out_dir + "/summary.csv"));
}

TEST_F(ReportFixture, SeedAndResampleCountChangeOnlyTheIntervals) {
  int runs = 0;
  const auto with = [&runs](const std::string& options) {
    const std::string dir = temp("run" + std::to_string(++runs));
    const CommandResult r = run(q(kFixture) + " --out " + q(dir) + " " + options);
    EXPECT_EQ(r.status, 0) << r.err;
    return dir + "/summary.csv";
  };
  // The defaults are --boot 2000 --seed 1.
  EXPECT_EQ(read_file(with("--boot 2000 --seed=1")), read_file(out_dir + "/summary.csv"));
  // With 20 resamples of three posts, the draws that set the bounds differ
  // from seed to seed; nothing else depends on them (but the E-value of a
  // bound).
  const std::string a = with("--boot 20 --seed 1");
  const std::string b = with("--boot 20 --seed 2");
  EXPECT_EQ(read_file(with("--boot 20 --seed 1")), read_file(a));
  const auto sa = read_summary(a), sb = read_summary(b);
  ASSERT_EQ(sa.size(), sb.size());
  int differing = 0;
  for (const auto& [key, row] : sa) {
    for (const auto& [column, field] : row) {
      const auto ends = [&column = column](const std::string& end) {
        return column.size() > end.size() &&
               column.compare(column.size() - end.size(), end.size(), end) == 0;
      };
      const bool drawn =
          ends("_lo") || ends("_hi") || ends("_na_resamples") || column == "e_value_bound";
      if (!drawn) {
        EXPECT_EQ(sb.at(key).at(column), field) << key << " " << column;
      } else if (sb.at(key).at(column) != field) {
        differing++;
      }
    }
  }
  EXPECT_GT(differing, 0) << read_file(a) << read_file(b);
}

TEST_F(ReportFixture, SummaryGoesBesideTheTableByDefault) {
  const std::string dir = temp("beside");
  std::filesystem::create_directory(dir);
  write_file(dir + "/t.csv", read_file(kFixture));
  const CommandResult r = run(q(dir + "/t.csv"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir + "/summary.csv"), read_file(out_dir + "/summary.csv"));
  EXPECT_NE(r.out.find("Summary: " + dir + "/summary.csv\n"), std::string::npos) << r.out;
  // Nothing but the summary and its record is left in the folder.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    (void)entry;
    files++;
  }
  EXPECT_EQ(files, 3);
  EXPECT_TRUE(std::filesystem::exists(dir + "/summary-run.json"));
}
