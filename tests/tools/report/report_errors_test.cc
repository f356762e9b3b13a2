// Every refusal of infpsm-report: the one line it prints and its exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "report_run.h"
#include "support/test_files.h"

namespace {

const std::string kHeader =
    "post,post_id,post_time,window_h,threshold,treated,untreated,treated_adopters,"
    "untreated_adopters,matches,n1,n2,smd_before_bi_followers,smd_before_followers,"
    "smd_before_followees,smd_before_posts,smd_before_gender,smd_before_verified,"
    "smd_after_bi_followers,smd_after_followers,smd_after_followees,smd_after_posts,"
    "smd_after_gender,smd_after_verified";
const std::string kNA6 = "NA,NA,NA,NA,NA,NA";
// One post's sweep over window 1: exposures up to 2.
const std::string kRow1 =
    "0,p0,2012-05-03-10:00:00,1,1,4,6,2,1,3,2,1,0.5,-0.4,0.3,0.2,0.1,0,0.1,-0.05,0.02,0.01,0,0";
const std::string kRow2 = "0,p0,2012-05-03-10:00:00,1,2,0,10,0,3,0,0,0," + kNA6 + "," + kNA6;

// The row with field i (0-based) replaced.
std::string with(const std::string& row, int i, const std::string& field) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = row.find(',', start);
    fields.push_back(row.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  fields.at(static_cast<std::size_t>(i)) = field;
  std::string out;
  for (const std::string& f : fields) out += (out.empty() ? "" : ",") + f;
  return out;
}

std::string lines(const std::vector<std::string>& l) {
  std::string out;
  for (const std::string& s : l) out += s + "\n";
  return out;
}

}  // namespace

TEST(ReportErrors, BadTablesAreRefusedWithTheirLine) {
  const std::string valid = lines({kHeader, kRow1, kRow2});
  std::string header_thresh = kHeader;
  header_thresh.replace(header_thresh.find("threshold"), 9, "thresh");
  const std::string post1_empty = "1,p1,2012-05-03-11:30:00,1,1,0,5,0,1,0,0,0," + kNA6 + "," + kNA6;
  struct Case {
    const char* what;
    std::string content;
    std::string message;  // after "PATH:"
    const char* name = "table.csv";
  } const cases[] = {
      {"a wrong column", lines({header_thresh, kRow1, kRow2}),
       "1: not the table's header: field 5 is 'thresh', expected 'threshold'"},
      {"an extra column", lines({kHeader + ",x", kRow1, kRow2}),
       "1: not the table's header: field 25 is 'x', expected 'placebo_run' or no such field"},
      {"commas in a .tsv file", valid,
       "1: not the table's header: 1 field, expected 24 (or 25 with placebo_run last) separated "
       "by tabs (the name ends in .tsv)",
       "table.tsv"},
      {"an empty file", "", "1: the file is empty: expected the table's header"},
      {"a truncated row", lines({kHeader, kRow1, kRow2.substr(0, kRow2.rfind(','))}),
       "3: row has 23 fields, expected 24"},
      {"a file cut inside its last line", valid.substr(0, valid.size() - 2),
       "3: the last line has no line end: the file is cut short"},
      {"an empty line", lines({kHeader, kRow1, "", kRow2}), "3: empty line"},
      {"a count that is not a number", lines({kHeader, with(kRow1, 5, "x"), kRow2}),
       "2: treated: 'x' is not an integer from 0 to 2147483647"},
      {"a negative count", lines({kHeader, with(kRow1, 6, "-6"), kRow2}),
       "2: untreated: '-6' is not an integer from 0 to 2147483647"},
      {"a count beyond the int range", lines({kHeader, with(kRow1, 10, "2147483648"), kRow2}),
       "2: n1: '2147483648' is not an integer from 0 to 2147483647"},
      {"a fractional post number", lines({kHeader, with(kRow1, 0, "0.0"), kRow2}),
       "2: post: '0.0' is not an integer from 0 to 2147483647"},
      {"an SMD that is infinite", lines({kHeader, with(kRow1, 15, "inf"), kRow2}),
       "2: smd_before_posts: 'inf' is not a decimal number or NA"},
      {"an SMD with a trailing letter", lines({kHeader, with(kRow1, 23, "0.1x"), kRow2}),
       "2: smd_after_verified: '0.1x' is not a decimal number or NA"},
      {"an empty SMD", lines({kHeader, with(kRow1, 12, ""), kRow2}),
       "2: smd_before_bi_followers: '' is not a decimal number or NA"},
      {"an unknown window", lines({kHeader, with(kRow1, 3, "7"), kRow2}),
       "2: window_h: 7 is not one of 1, 5, 10, 24, 48, 72"},
      {"threshold 0", lines({kHeader, with(kRow1, 4, "0"), kRow2}), "2: threshold: 0 is below 1"},
      {"a post_id of two words", lines({kHeader, with(kRow1, 1, "p 0"), with(kRow2, 1, "p 0")}),
       "2: post_id 'p 0' is not one word"},
      {"more treated adopters than treated rows", lines({kHeader, with(kRow1, 7, "5"), kRow2}),
       "2: treated_adopters 5 exceeds treated 4"},
      {"more matches than treated rows", lines({kHeader, with(kRow1, 9, "5"), kRow2}),
       "2: matches 5 exceeds treated 4"},
      {"n1 beyond the matches", lines({kHeader, with(kRow1, 10, "4"), kRow2}),
       "2: n1 4 exceeds matches 3"},
      {"matches without untreated rows",
       lines({kHeader, "0,p0,t,1,1,10,0,3,0,2,1,0," + kNA6 + ",0,0,0,0,0,0"}),
       "2: matches 2 without untreated rows"},
      {"a before-SMD of a row without treated rows", lines({kHeader, kRow1, with(kRow2, 16, "0")}),
       "3: smd_before_gender must be NA: the row has no treated rows"},
      {"an after-SMD of a row without matches", lines({kHeader, kRow1, with(kRow2, 23, "0")}),
       "3: smd_after_verified must be NA: the row has no matches"},
      {"the first row past threshold 1", lines({kHeader, with(kRow2, 4, "2")}),
       "2: out of order: the first row has threshold 2, expected 1"},
      {"a skipped threshold", lines({kHeader, kRow1, with(kRow2, 4, "3")}),
       "3: out of order: post 0 window 1 threshold 3 after post 0 window 1 threshold 1 "
       "(expected threshold 2 of the same window, or threshold 1 of a later window or post)"},
      {"a repeated row", lines({kHeader, kRow1, kRow1}),
       "3: out of order: post 0 window 1 threshold 1 after post 0 window 1 threshold 1 "
       "(expected threshold 2 of the same window, or threshold 1 of a later window or post)"},
      {"an earlier window after a later one",
       lines({kHeader, with(with(kRow1, 3, "5"), 4, "1"), with(kRow2, 3, "5"), kRow1, kRow2}),
       "4: out of order: post 0 window 1 threshold 1 after post 0 window 5 threshold 2 "
       "(expected threshold 3 of the same window, or threshold 1 of a later window or post)"},
      {"an earlier post after a later one", lines({kHeader, post1_empty, kRow1, kRow2}),
       "3: out of order: post 0 window 1 threshold 1 after post 1 window 1 threshold 1 "
       "(expected threshold 2 of the same window, or threshold 1 of a later window or post)"},
      {"a sweep that stops early", lines({kHeader, kRow1, post1_empty}),
       "3: post 0 window 1 ends at threshold 1 (line 2) with 4 treated rows: its thresholds "
       "must go on to the window's largest exposure"},
      {"a table that stops early", lines({kHeader, kRow1}),
       "2: post 0 window 1 ends at threshold 1 (line 2) with 4 treated rows: its thresholds "
       "must go on to the window's largest exposure"},
      {"a threshold after the last", lines({kHeader, kRow1, kRow2, with(kRow2, 4, "3")}),
       "4: post 0 window 1: threshold 3 follows one with no treated rows (line 3), which must "
       "be the window's last"},
      {"rows that change in number", lines({kHeader, kRow1, with(kRow2, 6, "9")}),
       "3: post 0 window 1: treated + untreated is 9, but 10 on line 2"},
      {"adopters that change in number", lines({kHeader, kRow1, with(kRow2, 8, "2")}),
       "3: post 0 window 1: treated_adopters + untreated_adopters is 2, but 3 on line 2"},
      {"treated rows that grow with the threshold",
       lines({kHeader, kRow1,
              "0,p0,2012-05-03-10:00:00,1,2,5,5,2,1,0,0,0,0.1,0.1,0.1,0.1,0.1,0.1," + kNA6,
              with(kRow2, 4, "3")}),
       "3: post 0 window 1: treated grows from 4 to 5 with the threshold"},
      {"a post whose id changes", lines({kHeader, kRow1, with(kRow2, 1, "p9")}),
       "3: post 0: post_id 'p9' differs from 'p0' on line 2"},
      {"a post whose time changes", lines({kHeader, kRow1, with(kRow2, 2, "2012-05-03-10:00:01")}),
       "3: post 0: post_time '2012-05-03-10:00:01' differs from '2012-05-03-10:00:00' on line 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = temp(c.name);
    write_file(path, c.content);
    const CommandResult r = run(q(path) + " --out " + q(temp("out")));
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "infpsm-report: " + path + ":" + c.message + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(std::filesystem::exists(temp("out") + "/summary.csv"));
  }
}

TEST(ReportErrors, UnreadableTables) {
  const std::string missing = temp("missing.csv");
  const std::string folder = temp("folder.csv");
  std::filesystem::create_directory(folder);
  struct Case {
    std::string path, err;
  } const cases[] = {
      {missing, "infpsm-report: " + missing + ": cannot open: No such file or directory\n"},
      {folder, "infpsm-report: " + folder + ": cannot read: Is a directory\n"},
  };
  for (const Case& c : cases) {
    const CommandResult r = run(q(c.path) + " --out " + q(temp("out")));
    EXPECT_EQ(r.status, 3) << c.path;
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(ReportErrors, CommandLineErrorsComeFirst) {
  const std::string table = temp("table.csv");
  write_file(table, lines({kHeader, kRow1, kRow2}));
  const std::string t = q(table);
  struct Case {
    std::string args, message;
  } const cases[] = {
      {"", "no table: give the table file written by infpsm --table"},
      {"--frobnicate " + t, "unknown option '--frobnicate'"},
      {t + " --boot", "--boot needs a value N"},
      {t + " --boot x", "--boot: 'x' is not an integer"},
      {t + " --boot -5", "--boot: '-5' is not an integer"},
      {t + " --boot 0", "--boot must satisfy 1 <= N <= 1000000 (got '0')"},
      {t + " --boot 1000001", "--boot must satisfy 1 <= N <= 1000000 (got '1000001')"},
      {t + " --boot 99999999999999999999999",
       "--boot: '99999999999999999999999' is not an integer"},
      {t + " --seed -1", "--seed: '-1' is not an integer from 0 to 18446744073709551615"},
      {t + " --seed 18446744073709551616",
       "--seed: '18446744073709551616' is not an integer from 0 to 18446744073709551615"},
      {t + " --seed 1 --seed=2", "--seed is given twice"},
      {t + " --out ''", "--out must satisfy DIR is not empty (got '')"},
      {t + " other.csv", "one table only (got 'other.csv' too)"},
      // The table is not read before the command line is whole.
      {q(temp("missing.csv")) + " --boot 0", "--boot must satisfy 1 <= N <= 1000000 (got '0')"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const CommandResult r = run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "infpsm-report: " + c.message + " (see infpsm-report --help)\n");
    EXPECT_EQ(r.out, "");
  }
}

TEST(ReportErrors, OutputThatCannotBeWritten) {
  const std::string table = temp("table.csv");
  write_file(table, lines({kHeader, kRow1, kRow2}));
  const std::string file = temp("a-file");
  write_file(file, "x");
  // A folder below a regular file cannot be made, not even by root.
  CommandResult r = run(q(table) + " --out " + q(file + "/sub"));
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err, "infpsm-report: " + file + "/sub: cannot create the folder: Not a directory\n");
  EXPECT_EQ(r.out, "");
  // A bad table is reported before the output.
  write_file(temp("bad.csv"), "x\n");
  r = run(q(temp("bad.csv")) + " --out " + q(file + "/sub"));
  EXPECT_EQ(r.status, 3) << r.err;

  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  const std::string out = temp("out");
  r = run(q(table) + " --out " + q(out), "/dev/full");
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err, "infpsm-report: standard output: cannot write: No space left on device\n");
  // summary.csv was complete before the tables were lost.
  EXPECT_EQ(read_file(out + "/summary.csv").substr(0, 19), "window,threshold,ro");
  r = run("--help", "/dev/full");
  EXPECT_EQ(r.status, 4);
}

TEST(ReportErrors, AcceptedEdgesOfTheInput) {
  struct Case {
    const char* what;
    std::string content, args;
  } const cases[] = {
      {"a table with no rows", lines({kHeader}), ""},
      {"line ends of \\r\\n", kHeader + "\r\n" + kRow1 + "\r\n" + kRow2 + "\r\n", ""},
      {"the largest seed and one resample", lines({kHeader, kRow1, kRow2}),
       " --seed 18446744073709551615 --boot 1"},
      {"SMDs as %.6g prints them",
       lines({kHeader, "0,p0,t,1,1,4,6,2,1,3,2,1,1e-05,-1.23457e+06,-0,+2.5,.5,7.,1E+2,0,0,0,0,0",
              "0,p0,t,1,2,0,10,0,3,0,0,0," + kNA6 + "," + kNA6}),
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = temp("table.csv");
    write_file(path, c.content);
    const CommandResult r = run(q(path) + " --out " + q(temp("out")) + c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
  }
}

TEST(ReportErrors, HelpListsEveryOptionWithItsDefaultAndRange) {
  const CommandResult r = run("--help");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  for (const char* text :
       {"Usage: infpsm-report [OPTIONS] TABLE", "  --out DIR", "default: the folder of TABLE",
        "  --boot N", "default: 2000", "valid: 1 <= N <= 1000000", "  --seed S", "default: 1",
        "Exit status: 0 success, 2 command-line error, 3 bad"}) {
    EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
  }
}
