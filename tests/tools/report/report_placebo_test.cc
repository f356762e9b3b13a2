// infpsm-report on tables with a placebo_run column: the placebo numbers
// against values worked out by hand from data/placebo.csv, the ordinary
// summary of such a table against that of its real rows alone, every
// refusal the column brings, and the quantile and p-value rules in process.
//
// data/placebo.csv: two posts, the real data (run 0) and K = 4 placebo runs;
// every row has 10 treated and 20 untreated rows, 8 matches, NA SMDs. n1/n2
// at threshold 1 (threshold 2 has nobody treated):
//
//   run    post 0 window 1   post 1 window 1   post 0 window 5
//    0          4/2               2/1               1/1
//    1          2/2               1/1               3/1
//    2          3/1               1/1               0/1
//    3          1/2            (no rows)            2/1, and 1/1 at threshold 2
//    4          2/0               0/0               1/1
//
// Run 3 of post 0 reaches threshold 3 in window 5, which the real data does
// not; run 1 of post 0 starts again at window 1 after run 0's window 5.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "report_placebo.h"
#include "report_run.h"
#include "table_text.h"
#include "support/test_files.h"

namespace {

const char* const kFixture = "data/placebo.csv";

std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> fields;
  std::stringstream in(text);
  std::string field;
  while (std::getline(in, field, sep)) fields.push_back(field);
  return fields;
}

std::string join(const std::vector<std::string>& fields, char sep) {
  std::string out;
  for (std::size_t i = 0; i < fields.size(); i++) out += (i ? std::string(1, sep) : "") + fields[i];
  return out;
}

// What the CSV files print: "%.6g", or NA.
std::string g6(double v) {
  if (std::isnan(v)) return "NA";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

// The table's real rows alone, without the placebo_run column: the table
// infpsm writes without a placebo.
std::string real_rows_only(const std::string& table) {
  std::string out = "#infpsm-table version=2 placebo_runs=0\n";
  std::istringstream in(table);
  std::string line;
  std::getline(in, line);  // the version line
  bool header = true;
  while (std::getline(in, line)) {
    const std::size_t last = line.rfind(',');
    if (header || line.substr(last + 1) == "0") out += line.substr(0, last) + "\n";
    header = false;
  }
  return out;
}

}  // namespace

TEST(ReportPlacebo, ObservedAgainstTheRunsWorkedOutByHand) {
  const std::string out = temp("out");
  const CommandResult r = run(q(kFixture) + " --out " + q(out));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const double na = NAN;
  struct Line {
    const char* window;
    int threshold;
    double observed;
    long runs, runs_na;
    double median, lo, hi, p;
  } const want[] = {
      // Observed 6/3 = 2. Runs 3/3 = 1, 4/2 = 2, 1/2 = 0.5 (post 1 has no
      // run 3), 2/0 undefined. Sorted 0.5, 1, 2: ranks ceil(1.5) = 2,
      // ceil(0.075) = 1, ceil(2.925) = 3. Run 2 ties with the observed and
      // counts: p = (1 + 1) / (1 + 3).
      {"1", 1, 2.0, 3, 1, 1.0, 0.5, 2.0, 0.5},
      {"1", 2, na, 0, 4, na, na, na, na},
      // Observed 1/1. Runs 3, 0, 2, 1: sorted 0, 1, 2, 3, ranks 2, 1, 4;
      // three of them >= 1: p = 4 / 5.
      {"5", 1, 1.0, 4, 0, 1.0, 0.0, 3.0, 0.8},
      // Only run 3 has treated rows at threshold 2: no observed ratio, so no p.
      {"5", 2, na, 1, 3, 1.0, 1.0, 1.0, na},
      {"5", 3, na, 0, 4, na, na, na, na},
      // Both windows summed per run: observed 7/4; runs 6/4, 4/3, 3/3, 3/1.
      // Sorted 1, 4/3, 1.5, 3; only 3 >= 1.75: p = 2 / 5.
      {"all", 1, 7.0 / 4, 4, 0, 4.0 / 3, 1.0, 3.0, 0.4},
      {"all", 2, na, 1, 3, 1.0, 1.0, 1.0, na},
      {"all", 3, na, 0, 4, na, na, na, na},
  };
  std::string expected =
      "window,threshold,observed,placebo_runs,placebo_runs_na,placebo_median,placebo_lo,"
      "placebo_hi,p_value,below_placebo\n";
  for (const Line& l : want) {
    // Never below the 2.5 % quantile here: 0 where both are defined.
    const std::string below = std::isnan(l.observed) || std::isnan(l.lo) ? "NA" : "0";
    expected += join({l.window, std::to_string(l.threshold), g6(l.observed), std::to_string(l.runs),
                      std::to_string(l.runs_na), g6(l.median), g6(l.lo), g6(l.hi), g6(l.p),
                      below},
                     ',') +
                "\n";
  }
  EXPECT_EQ(read_file(out + "/placebo.csv"), expected);

  // The same numbers on standard output, after the ordinary tables.
  const std::size_t table = r.out.find("\nPlacebo: ");
  ASSERT_NE(table, std::string::npos) << r.out;
  EXPECT_LT(r.out.find("\nSummary: "), table);
  EXPECT_NE(r.out.find("against 4 runs with the repost\ntimes shuffled among each post's "
                       "adopters (23 rows)"),
            std::string::npos)
      << r.out;
  for (const char* line : {"     1    1         2      3        1  [0.5, 2]                0.5\n",
                           "     5    2        NA      1        1  [1, 1]                   NA\n",
                           "   all    1      1.75      4    1.333  [1, 3]                  0.4\n",
                           "   all    3        NA      0       NA  NA                       NA\n"}) {
    EXPECT_NE(r.out.find(line, table), std::string::npos) << line << r.out;
  }
  EXPECT_NE(r.out.find("\nPlacebo summary: " + out + "/placebo.csv\n", table), std::string::npos);
}

TEST(ReportPlacebo, ObservedIsTheSummarysRatio) {
  const std::string out = temp("out");
  ASSERT_EQ(run(q(kFixture) + " --out " + q(out)).status, 0);
  std::istringstream summary(read_file(out + "/summary.csv"));
  std::istringstream placebo(read_file(out + "/placebo.csv"));
  std::string a, b;
  std::getline(summary, a);
  std::getline(placebo, b);
  int compared = 0;
  // Each window's placebo lines reach at least as far as its summary lines.
  while (std::getline(summary, a)) {
    const std::vector<std::string> s = split(a, ',');
    std::vector<std::string> p;
    do {
      ASSERT_TRUE(std::getline(placebo, b)) << a;
      p = split(b, ',');
    } while (p[0] != s[0] || p[1] != s[1]);
    EXPECT_EQ(p[2], s[12]) << a << "\n" << b;  // observed, ratio
    compared++;
  }
  EXPECT_EQ(compared, 6);
}

TEST(ReportPlacebo, TheOrdinarySummaryIsThatOfTheRealRowsAlone) {
  // One table path and folder for both, so that every line can agree.
  const std::string table = temp("table.csv"), out = temp("out");
  write_file(table, read_file(kFixture));
  const CommandResult with_runs = run(q(table) + " --out " + q(out));
  ASSERT_EQ(with_runs.status, 0) << with_runs.err;
  const std::string summary_with_runs = read_file(out + "/summary.csv");
  ASSERT_TRUE(std::filesystem::exists(out + "/placebo.csv"));
  ASSERT_TRUE(std::filesystem::exists(out + "/placebo-pooled.csv"));

  write_file(table, real_rows_only(read_file(kFixture)));
  const CommandResult alone = run(q(table) + " --out " + q(out));
  ASSERT_EQ(alone.status, 0) << alone.err;
  EXPECT_EQ(read_file(out + "/summary.csv"), summary_with_runs);
  // Everything before the placebo table, to the byte.
  ASSERT_LT(alone.out.size(), with_runs.out.size());
  EXPECT_EQ(with_runs.out.substr(0, alone.out.size()), alone.out);
  EXPECT_EQ(with_runs.out.substr(alone.out.size(), 10), "\nPlacebo: ");
  EXPECT_EQ(alone.out.find("\nPlacebo"), std::string::npos);
  // The earlier placebo.csv described another table.
  EXPECT_FALSE(std::filesystem::exists(out + "/placebo.csv"));
  EXPECT_FALSE(std::filesystem::exists(out + "/placebo-pooled.csv"));
}

TEST(ReportPooled, OneRatioPerRunWorkedOutByHand) {
  // data/placebo.csv pooled over both windows and thresholds 1 ... 3, per
  // run (the table at the top): run 0 4/2 + 2/1 + 1/1 = 7/4; run 1
  // 2/2 + 1/1 + 3/1 = 6/4; run 2 3/1 + 1/1 + 0/1 = 4/3; run 3 1/2 + 2/1 and
  // 1/1 at threshold 2 = 4/4; run 4 2/0 + 0/0 + 1/1 = 3/1. Sorted 1, 4/3,
  // 1.5, 3: median the 2nd, range the 1st and 4th; only 3 >= 1.75, so
  // p = 2 / 5; three of four runs lie below the observed.
  const std::string out = temp("out");
  const CommandResult r = run(q(kFixture) + " --out " + q(out));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(out + "/placebo-pooled.csv"),
            "thresholds,n1,n2,observed,placebo_runs,placebo_runs_na,placebo_median,placebo_lo,"
            "placebo_hi,p_value,share_below,below_placebo\n"
            "3,7,4,1.75,4,0,1.33333,1,3,0.4,0.75,0\n");
  EXPECT_NE(r.out.find("\nPooled over all windows and thresholds 1 ... 3: observed 1.75 (7/4), 4 "
                       "runs, median 1.333, 95% range [1, 3], p 0.4, above 75% of the runs\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\nPooled placebo: " + out + "/placebo-pooled.csv\n"), std::string::npos);
}

TEST(ReportPooled, ThresholdsAndRunsThatCount) {
  // One post, window 1, the real data and K = 2 runs; every sweep has
  // thresholds 1 and 2 with treated users and ends at 3 with none.
  const std::string header = kHeader + ",placebo_run";
  const std::string na12 = "NA,NA,NA,NA,NA,NA,NA,NA,NA,NA,NA,NA";
  const auto sweep = [&](int run, int window, int a1, int b1, int a2, int b2) {
    const std::string head = "0,p0,t," + std::to_string(window) + ",";
    const std::string tail = "," + na12 + "," + std::to_string(run) + "\n";
    return head + "1,10,20,5,5,8," + std::to_string(a1) + "," + std::to_string(b1) + tail + head +
           "2,4,26,2,8,3," + std::to_string(a2) + "," + std::to_string(b2) + tail + head +
           "3,0,30,0,10,0,0,0" + tail;
  };
  // Threshold 1: observed 1/2 against runs 2/1 and 1/1; with threshold 2:
  // 3/2 against 2/3 and 2/2.
  const std::string rows = sweep(0, 1, 1, 2, 2, 0) + sweep(1, 1, 2, 1, 0, 2) + sweep(2, 1, 1, 1, 1, 1);
  struct Case {
    const char* what;
    std::string rows, args;
    std::string line;  // placebo-pooled.csv after its header
    bool below;
  } const cases[] = {
      // Below both runs (sorted 1, 2): below the 2.5 % quantile, p = 1 / 3.
      {"threshold 1 alone", rows, "--pooled-thresholds 1", "1,1,2,0.5,2,0,1,1,2,1,0,1", true},
      // 1.5 against 2/3 and 1: above both, p = 1 / 3 again: the smallest
      // possible with two runs.
      {"thresholds 1 and 2", rows, "--pooled-thresholds 2",
       "2,3,2,1.5,2,0,0.666667,0.666667,1,0.333333,1,0", false},
      {"the default, 3: threshold 3 has no matches", rows, "", "3,3,2,1.5,2,0,0.666667,0.666667,1,0.333333,1,0",
       false},
      {"thresholds beyond the data's", rows, "--pooled-thresholds 50",
       "50,3,2,1.5,2,0,0.666667,0.666667,1,0.333333,1,0", false},
      // The default stops at --max-threshold.
      {"--max-threshold below the default", rows, "--max-threshold 1", "1,1,2,0.5,2,0,1,1,2,1,0,1",
       true},
      // Run 2 ties with the observed 1/1 and counts; run 1's n2 is 0:
      // one run left.
      {"an undefined run and a tie", sweep(0, 5, 1, 1, 0, 0) + sweep(1, 5, 1, 0, 0, 0) +
           sweep(2, 5, 1, 1, 0, 0), "", "3,1,1,1,1,1,1,1,1,1,0,0", false},
      // No observed ratio: no p, no position.
      {"an observed Σn2 of 0", sweep(0, 5, 1, 0, 0, 0) + sweep(1, 5, 1, 1, 0, 0), "",
       "3,1,0,NA,1,1,1,1,1,NA,NA,NA", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = temp("table.csv"), out = temp("out");
    std::vector<std::string> lines = {header};
    for (const std::string& row : split(c.rows, '\n')) lines.push_back(row);
    write_file(path, table_text(lines, 2));
    const CommandResult r = run(q(path) + " --out " + q(out) + " " + c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string csv = read_file(out + "/placebo-pooled.csv");
    EXPECT_EQ(csv.substr(csv.find('\n') + 1), c.line + "\n");
    EXPECT_EQ(r.out.find("< pooled: the observed ratio lies below the placebo's 2.5% quantile") !=
                  std::string::npos,
              c.below)
        << r.out;
  }
}

TEST(ReportPlacebo, AcceptedShapesOfRuns) {
  const std::string header = kHeader + ",placebo_run";
  const std::string na12 = "NA,NA,NA,NA,NA,NA,NA,NA,NA,NA,NA,NA";
  const auto sweep = [&](int post, int run, int window, int n1, int n2) {
    const std::string head = std::to_string(post) + ",p" + std::to_string(post) + ",t," +
                             std::to_string(window) + ",";
    return head + "1,10,20,5,5,8," + std::to_string(n1) + "," + std::to_string(n2) + "," + na12 +
           "," + std::to_string(run) + "\n" + head + "2,0,30,0,10,0,0,0," + na12 + "," +
           std::to_string(run) + "\n";
  };
  struct Case {
    const char* what;
    std::string rows;
    std::string placebo_csv;  // the lines after the header
  } const cases[] = {
      // No placebo rows: the version line's K = 2 runs are both undefined,
      // nothing to compare with.
      {"only the real data", sweep(0, 0, 1, 3, 2),
       "1,1,1.5,0,2,NA,NA,NA,NA,NA\n1,2,NA,0,2,NA,NA,NA,NA,NA\n"
       "all,1,1.5,0,2,NA,NA,NA,NA,NA\nall,2,NA,0,2,NA,NA,NA,NA,NA\n"},
      // Post 1 has no real rows; run 2 of post 0 none: it adds nothing there.
      // Observed 1/2; runs 3/3 and 1/4; one >= 0.5: p = 2 / 3.
      {"posts and runs without rows", sweep(0, 0, 5, 1, 2) + sweep(0, 1, 5, 2, 2) +
                                          sweep(1, 1, 5, 1, 1) + sweep(1, 2, 5, 1, 4),
       "5,1,0.5,2,0,0.25,0.25,1,0.666667,0\n5,2,NA,0,2,NA,NA,NA,NA,NA\n"
       "all,1,0.5,2,0,0.25,0.25,1,0.666667,0\nall,2,NA,0,2,NA,NA,NA,NA,NA\n"},
      // Observed 1/2 against runs 3/1 and 4/1: below the 2.5 % quantile (3).
      {"an observed ratio below every run", sweep(0, 0, 1, 1, 2) + sweep(0, 1, 1, 3, 1) +
                                                sweep(0, 2, 1, 4, 1),
       "1,1,0.5,2,0,3,3,4,1,1\n1,2,NA,0,2,NA,NA,NA,NA,NA\n"
       "all,1,0.5,2,0,3,3,4,1,1\nall,2,NA,0,2,NA,NA,NA,NA,NA\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = temp("table.csv"), out = temp("out");
    std::vector<std::string> rows = {header};
    for (const std::string& row : split(c.rows, '\n')) rows.push_back(row);
    write_file(path, table_text(rows, 2));
    const CommandResult r = run(q(path) + " --out " + q(out));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string csv = read_file(out + "/placebo.csv");
    EXPECT_EQ(csv.substr(csv.find('\n') + 1), c.placebo_csv);
    // One line says what a ratio below the placebo's range is not; with
    // two runs no p can fall below 0.05, and the report says so.
    const bool below = c.placebo_csv.find(",1\n") != std::string::npos;
    EXPECT_EQ(r.out.find("< in 2 cells: the observed ratio lies below the placebo's 2.5% "
                         "quantile: a design artefact or a\ntime structure the shuffle does not "
                         "preserve, not evidence against influence.\n") != std::string::npos,
              below)
        << r.out;
    EXPECT_NE(r.out.find("Warning: 2 placebo runs: the smallest possible p is 1/3, none can "
                         "fall below 0.05 (that needs 20 runs).\n"),
              std::string::npos);
  }
}

TEST(ReportPlacebo, BadRunsAreRefusedWithTheirLine) {
  const std::string header = kHeader + ",placebo_run";
  const std::string na12 = "NA,NA,NA,NA,NA,NA,NA,NA,NA,NA,NA,NA";
  // Post 0's sweep over window 1 in one run, with the run's text as given.
  const auto t1 = [&](const std::string& run) {
    return "0,p0,t,1,1,10,20,5,5,8,2,1," + na12 + "," + run;
  };
  const auto t2 = [&](const std::string& run) {
    return "0,p0,t,1,2,0,30,0,10,0,0,0," + na12 + "," + run;
  };
  // The version line says 3 runs, or none for a header without their column.
  const auto lines = [](const std::vector<std::string>& l) {
    return table_text(l, l[0].find("placebo_run") != std::string::npos ? 3 : 0);
  };
  const std::string legacy_header = kHeader;
  struct Case {
    const char* what;
    std::string content;
    std::string message;  // after "PATH:"
  } const cases[] = {
      {"a run that is not a number", lines({header, t1("x"), t2("x")}),
       "3: placebo_run: 'x' is not an integer from 0 to 2147483647"},
      {"a negative run", lines({header, t1("-1"), t2("-1")}),
       "3: placebo_run: '-1' is not an integer from 0 to 2147483647"},
      {"an empty run", lines({header, t1(""), t2("")}),
       "3: placebo_run: '' is not an integer from 0 to 2147483647"},
      {"more runs than the report takes", lines({header, t1("100001"), t2("100001")}),
       "3: placebo_run: 100001 is above the version line's placebo_runs=3 (line 1)"},
      {"a run that goes back", lines({header, t1("1"), t2("1"), t1("0"), t2("0")}),
       "5: post 0: placebo_run 0 after placebo_run 1 (line 4): a post's runs must come in "
       "ascending order"},
      {"a run that stops before its sweep ends", lines({header, t1("0"), t1("1"), t2("1")}),
       "4: post 0 run 0 window 1 ends at threshold 1 (line 3) with 10 treated rows: its "
       "thresholds must go on to the window's largest exposure"},
      {"a repeated row of a run", lines({header, t1("2"), t1("2")}),
       "4: out of order: post 0 run 2 window 1 threshold 1 after post 0 run 2 window 1 "
       "threshold 1 (expected threshold 2 of the same window, or threshold 1 of a later "
       "window, run or post)"},
      {"a run whose sweep changes its rows",
       lines({header, t1("1"), "0,p0,t,1,2,0,29,0,10,0,0,0," + na12 + ",1"}),
       "4: post 0 run 1 window 1: treated + untreated is 29, but 30 on line 3"},
      {"a post whose id changes between runs",
       lines({header, t1("0"), t2("0"), "0,p9,t,1,1,10,20,5,5,8,2,1," + na12 + ",1"}),
       "5: post 0: post_id 'p9' differs from 'p0' on line 3"},
      {"a row without the run", lines({header, t1("0"), t2("0").substr(0, t2("0").rfind(','))}),
       "4: row has 81 fields, expected 82"},
      {"a run in a table without the column", lines({legacy_header, t1("0")}),
       "3: row has 82 fields, expected 81"},
      {"another name for the column", lines({legacy_header + ",run", t1("0"), t2("0")}),
       "2: not the table's header: field 82 is 'run', expected 'placebo_run' or no such field"},
      {"a column after the run", lines({header + ",x", t1("0") + ",1", t2("0") + ",1"}),
       "2: not the table's header: 83 fields, expected 81 (or 82 with placebo_run last) "
       "separated by commas (the name does not end in .tsv)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = temp("table.csv"), out = temp("out");
    write_file(path, c.content);
    const CommandResult r = run(q(path) + " --out " + q(out));
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "infpsm-report: " + path + ":" + c.message + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

TEST(ReportPlacebo, AFailedPlaceboFileLeavesTheEarlierSummary) {
  const std::string out = temp("out");
  std::filesystem::create_directories(out + "/placebo.csv");  // cannot be renamed over
  write_file(out + "/summary.csv", "earlier\n");
  const CommandResult r = run(q(kFixture) + " --out " + q(out));
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err, "infpsm-report: " + out + "/placebo.csv: cannot write: Is a directory\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(read_file(out + "/summary.csv"), "earlier\n");
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(out)) {
    (void)entry;
    files++;
  }
  EXPECT_EQ(files, 2) << "a temporary file is left behind";
}

TEST(ReportPlaceboStatistics, QuantilesAreValuesOfTheSortedRuns) {
  const double na = NAN;
  struct Case {
    std::vector<double> values;
    double median, lo, hi;
  } const cases[] = {
      {{}, na, na, na},
      {{7}, 7, 7, 7},
      // An even count takes the lower middle value, not an average.
      {{5, 1}, 1, 1, 5},
      {{3, 0, 2, 1}, 1, 0, 3},
      // 41 values 0 ... 40, shuffled: ranks ceil(1.025) = 2, ceil(20.5) = 21
      // and ceil(39.975) = 40.
      {{17, 3, 40, 0, 22, 9, 31, 1, 38, 12, 27, 5, 35, 19, 8, 29, 14, 2, 36, 24, 11,
        33, 6, 20, 39, 15, 26, 4, 30, 10, 37, 18, 23, 7, 34, 13, 28, 16, 32, 21, 25},
       20, 1, 39},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.values.size());
    std::vector<double> v = c.values;
    double median, lo, hi;
    placebo_quantiles(v, &median, &lo, &hi);
    EXPECT_EQ(g6(median), g6(c.median));
    EXPECT_EQ(g6(lo), g6(c.lo));
    EXPECT_EQ(g6(hi), g6(c.hi));
  }
}

TEST(ReportPlaceboStatistics, PValueCountsRunsAtOrAboveTheObserved) {
  const double na = NAN;
  struct Case {
    std::vector<double> values;
    double observed, p;
  } const cases[] = {
      {{1, 2, 3}, 2, 3.0 / 4},   // 2 and 3
      {{1, 2, 3}, 3.5, 1.0 / 4},  // none: the smallest p three runs give
      {{1, 2, 3}, 0, 1.0},
      {{4.0 / 2, 2.0 / 1}, 2, 1.0},  // equal fractions are equal ratios
      {{1, 2, 3}, na, na},
      {{}, 2, na},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(g6(c.observed));
    EXPECT_EQ(g6(placebo_p_value(c.values, c.observed)), g6(c.p));
  }
}
