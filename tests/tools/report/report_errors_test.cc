// Every refusal of infpsm-report: the one line it prints and its exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "report_run.h"
#include "report_table.h"
#include "table_text.h"
#include "support/sanitizer.h"
#include "support/test_files.h"

namespace {

// Runs the infpsm-report program on tables built in memory and compares its error text and exit
// status with exact expectations. Rows start in a short layout of 24 fields; lines() turns them
// into a table of the current version, and with() swaps one field to spoil a row that was valid
// before. Status 2 stands for the command line, 3 for the table and 4 for the output, and the
// tests also pin that order: a bad option wins over a table that does not exist, and a bad table
// wins over an output folder that cannot be made.
const std::string kNA6 = "NA,NA,NA,NA,NA,NA";
// One post's sweep over window 1: exposures up to 2.
const std::string kRow1 =
    "0,p0,2012-05-03-10:00:00,1,1,4,6,2,1,3,2,1,0.5,-0.4,0.3,0.2,0.1,0,0.1,-0.05,0.02,0.01,0,0";
// The end of the sweep: nobody has two exposures, so the treated rows of kRow1 are now untreated.
// The sums must stay equal along a window, 4 + 6 = 0 + 10 rows and 2 + 1 = 0 + 3 adopters, so a
// change to a count in one row needs its counterpart in the other. With no treated rows and no
// matches, both groups of six SMDs have to be NA.
const std::string kRow2 = "0,p0,2012-05-03-10:00:00,1,2,0,10,0,3,0,0,0," + kNA6 + "," + kNA6;

// The row with field i (0-based) replaced.
std::string with(const std::string& row, int i, const std::string& field) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = row.find(',', start);
    // For the last field end is npos, so the count is huge and substr stops at the end of the row.
    // Empty fields are kept, which holds the positions in step with the header: "a,,b" gives three
    // fields.
    fields.push_back(row.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // The index counts in the layout of the row passed in. In a short row field 12 is
  // smd_before_bi_followers; after upgrade() it is both_adopted and the balance values start at
  // 13, so the order of with() and upgrade() decides which column changes. An index past the row
  // throws std::out_of_range.
  fields.at(static_cast<std::size_t>(i)) = field;
  std::string out;
  for (const std::string& f : fields) out += (out.empty() ? "" : ",") + f;
  return out;
}

// The table's lines, each row upgraded, kHeader for this version's header,
// after the version line.
std::string lines(const std::vector<std::string>& l) { return table_text(l, 0); }

// The field of a row of this version that holds balance value i.
int at(std::size_t i) { return 13 + static_cast<int>(i); }

}  // namespace

TEST(ReportErrors, BadTablesAreRefusedWithTheirLine) {
  // The base for cases that spoil the text rather than a row: the part after its first line end is
  // the table without its version line, and cutting two characters removes the last line end and
  // one character before it. That last cut must be reported as a cut file, not as a bad field.
  const std::string valid = lines({kHeader, kRow1, kRow2});
  std::string header_thresh = header_v2();
  // The first "threshold" in the header is the name of field 5, and 9 is the length of that word,
  // so the other columns stay as they are and the message can only be about this one.
  header_thresh.replace(header_thresh.find("threshold"), 9, "thresh");
  std::string header_escape = header_v2();
  header_escape.replace(header_escape.find("threshold"), 9, "thr\x1b[2J");
  // A complete sweep in one row, since nobody is treated even at threshold 1. It can stand before
  // or after post 0 without a refusal of its own: after kRow1 alone it shows that post 0 stopped
  // early, before kRow1 it shows posts out of order.
  const std::string post1_empty = "1,p1,2012-05-03-11:30:00,1,1,0,5,0,1,0,0,0," + kNA6 + "," + kNA6;
  // The count cases break one relation between columns. For example, n2 raised to 2 with
  // both_adopted 0 gives 2 + 2 - 0 = 4 distinct pairs, more than the 3 matches, though n1 and n2
  // each stay within them. In the balance cases the first index is before (0) or after (1)
  // matching, the last is the covariate, and sum and ss have treated (0) or untreated (1) between
  // them: ss(1, 1, 3) is ss_after_untreated_posts.
  struct Case {
    const char* what;
    std::string content;
    std::string message;  // after "PATH:"
    // The file's name matters because its ending chooses the separator: the same text with commas
    // is valid as table.csv but a single field as table.tsv.
    const char* name = "table.csv";
  } const cases[] = {
      {"a wrong column", lines({header_thresh, kRow1, kRow2}),
       "2: not the table's header: field 5 is 'thresh', expected 'threshold'"},
      {"an extra column", lines({header_v2() + ",x", kRow1, kRow2}),
       "2: not the table's header: field 82 is 'x', expected 'placebo_run' or no such field"},
      {"commas in a .tsv file", valid,
       "2: not the table's header: 1 field, expected 81 (or 82 with placebo_run last) separated "
       "by tabs (the name ends in .tsv)",
       "table.tsv"},
      {"an empty file", "", "1: the file is empty: expected the table's version line"},
      {"a table of version 1",
       valid.substr(valid.find('\n') + 1).replace(0, header_v2().size(), kHeader),
       "1: a table of table version 1 (an earlier infpsm, no version line); this infpsm-report "
       "reads table version 2 only: write the table again with this version's infpsm --table"},
      {"a later version",
       "#infpsm-table version=3 placebo_runs=0\n" + valid.substr(valid.find('\n') + 1),
       "1: a table of table version 3; this infpsm-report reads table version 2 only"},
      {"no version line", "x\n", "1: not a table of infpsm --table: expected the version line "
       "'#infpsm-table version=2 placebo_runs=0' (with the run's placebo_runs)"},
      {"no placebo_runs", "#infpsm-table version=2\n" + valid.substr(valid.find('\n') + 1),
       "1: no placebo_runs=K in the version line: expected the version line "
       "'#infpsm-table version=2 placebo_runs=0' (with the run's placebo_runs)"},
      {"placebo runs without their column",
       "#infpsm-table version=2 placebo_runs=3\n" + valid.substr(valid.find('\n') + 1),
       "2: the version line (line 1) says placebo_runs=3, but the header has no placebo_run "
       "column"},
      {"a version line alone", "#infpsm-table version=2 placebo_runs=0\n",
       "1: no header after the version line: the file is cut short"},
      {"more pairs where both adopted than n2",
       lines({kHeader, with(upgrade(kRow1), 12, "2"), kRow2}), "3: both_adopted 2 exceeds n2 1"},
      {"more adopting pairs than matches",
       lines({kHeader, with(upgrade(with(kRow1, 11, "2")), 12, "0"), kRow2}),
       "3: n1 + n2 - both_adopted is 4, more pairs than matches 3"},
      {"a group's sum left out",
       lines({kHeader, with(upgrade(kRow1), at(kBalance.sum(0, 0, 0)), "NA"), kRow2}),
       "3: sum_before_treated_bi_followers is NA, but its group has rows"},
      {"a sum of an empty group",
       lines({kHeader, kRow1, with(upgrade(kRow2), at(kBalance.sum(0, 0, 2)), "1")}),
       "4: sum_before_treated_followees must be NA: the row has no treated rows"},
      {"a variance ratio without matches",
       lines({kHeader, kRow1, with(upgrade(kRow2), at(kBalance.vr(1, 0)), "1")}),
       "4: vr_after_bi_followers must be NA: the row has no matches"},
      {"a negative sum of squares",
       lines({kHeader, with(upgrade(kRow1), at(kBalance.ss(1, 1, 3)), "-1"), kRow2}),
       "3: ss_after_untreated_posts is negative"},
      {"a negative variance ratio",
       lines({kHeader, with(upgrade(kRow1), at(kBalance.vr(0, 1)), "-0.5"), kRow2}),
       "3: vr_before_followers is negative"},
      {"a placebo column the version line does not announce",
       "#infpsm-table version=2 placebo_runs=0\n" + header_v2() + ",placebo_run\n",
       "2: the header has the placebo_run column, but the version line (line 1) says "
       "placebo_runs=0"},
      {"more placebo runs than the report takes",
       "#infpsm-table version=2 placebo_runs=100001\n" + header_v2() + ",placebo_run\n",
       "1: placebo_runs=100001 is above 100000, the most placebo runs the report takes"},
      // Text quoted from the table shows its control bytes escaped.
      {"a control byte in a header field",
       lines({header_escape, kRow1, kRow2}),
       "2: not the table's header: field 5 is 'thr\\x1b[2J', expected 'threshold'"},
      {"a carriage return in a value",
       lines({kHeader, with(upgrade(kRow1), at(0), "0.5\r1"), kRow2}),
       "3: smd_before_bi_followers: '0.5\\r1' is not a decimal number or NA"},
      {"a tab in a post_id", lines({kHeader, with(kRow1, 1, "p\t0"), kRow2}),
       "3: post_id 'p\\t0' is not one word"},
      {"a truncated row", lines({kHeader, kRow1, kRow2.substr(0, kRow2.rfind(','))}),
       "4: row has 23 fields, expected 81"},
      {"a file cut inside its last line", valid.substr(0, valid.size() - 2),
       "4: the last line has no line end: the file is cut short"},
      {"an empty line", lines({kHeader, kRow1, "", kRow2}), "4: empty line"},
      {"a count that is not a number", lines({kHeader, with(kRow1, 5, "x"), kRow2}),
       "3: treated: 'x' is not an integer from 0 to 2147483647"},
      {"a negative count", lines({kHeader, with(kRow1, 6, "-6"), kRow2}),
       "3: untreated: '-6' is not an integer from 0 to 2147483647"},
      {"a count beyond the int range", lines({kHeader, with(kRow1, 10, "2147483648"), kRow2}),
       "3: n1: '2147483648' is not an integer from 0 to 2147483647"},
      {"a fractional post number", lines({kHeader, with(kRow1, 0, "0.0"), kRow2}),
       "3: post: '0.0' is not an integer from 0 to 2147483647"},
      {"an SMD that is infinite", lines({kHeader, with(kRow1, 15, "inf"), kRow2}),
       "3: smd_before_posts: 'inf' is not a decimal number or NA"},
      {"an SMD with a trailing letter", lines({kHeader, with(kRow1, 23, "0.1x"), kRow2}),
       "3: smd_after_verified: '0.1x' is not a decimal number or NA"},
      {"an empty SMD", lines({kHeader, with(kRow1, 12, ""), kRow2}),
       "3: smd_before_bi_followers: '' is not a decimal number or NA"},
      {"an unknown window", lines({kHeader, with(kRow1, 3, "7"), kRow2}),
       "3: window_h: 7 is not one of 1, 5, 10, 24, 48, 72"},
      {"threshold 0", lines({kHeader, with(kRow1, 4, "0"), kRow2}), "3: threshold: 0 is below 1"},
      {"a post_id of two words", lines({kHeader, with(kRow1, 1, "p 0"), with(kRow2, 1, "p 0")}),
       "3: post_id 'p 0' is not one word"},
      {"more treated adopters than treated rows", lines({kHeader, with(kRow1, 7, "5"), kRow2}),
       "3: treated_adopters 5 exceeds treated 4"},
      {"more matches than treated rows", lines({kHeader, with(kRow1, 9, "5"), kRow2}),
       "3: matches 5 exceeds treated 4"},
      {"n1 beyond the matches", lines({kHeader, with(kRow1, 10, "4"), kRow2}),
       "3: n1 4 exceeds matches 3"},
      {"matches without untreated rows",
       lines({kHeader, "0,p0,t,1,1,10,0,3,0,2,1,0," + kNA6 + ",0,0,0,0,0,0"}),
       "3: matches 2 without untreated rows"},
      {"a before-SMD of a row without treated rows", lines({kHeader, kRow1, with(kRow2, 16, "0")}),
       "4: smd_before_gender must be NA: the row has no treated rows"},
      {"an after-SMD of a row without matches", lines({kHeader, kRow1, with(kRow2, 23, "0")}),
       "4: smd_after_verified must be NA: the row has no matches"},
      {"the first row past threshold 1", lines({kHeader, with(kRow2, 4, "2")}),
       "3: out of order: the first row has threshold 2, expected 1"},
      {"a skipped threshold", lines({kHeader, kRow1, with(kRow2, 4, "3")}),
       "4: out of order: post 0 window 1 threshold 3 after post 0 window 1 threshold 1 "
       "(expected threshold 2 of the same window, or threshold 1 of a later window or post)"},
      {"a repeated row", lines({kHeader, kRow1, kRow1}),
       "4: out of order: post 0 window 1 threshold 1 after post 0 window 1 threshold 1 "
       "(expected threshold 2 of the same window, or threshold 1 of a later window or post)"},
      {"an earlier window after a later one",
       lines({kHeader, with(with(kRow1, 3, "5"), 4, "1"), with(kRow2, 3, "5"), kRow1, kRow2}),
       "5: out of order: post 0 window 1 threshold 1 after post 0 window 5 threshold 2 "
       "(expected threshold 3 of the same window, or threshold 1 of a later window or post)"},
      {"an earlier post after a later one", lines({kHeader, post1_empty, kRow1, kRow2}),
       "4: out of order: post 0 window 1 threshold 1 after post 1 window 1 threshold 1 "
       "(expected threshold 2 of the same window, or threshold 1 of a later window or post)"},
      {"a sweep that stops early", lines({kHeader, kRow1, post1_empty}),
       "4: post 0 window 1 ends at threshold 1 (line 3) with 4 treated rows: its thresholds "
       "must go on to the window's largest exposure"},
      {"a table that stops early", lines({kHeader, kRow1}),
       "3: post 0 window 1 ends at threshold 1 (line 3) with 4 treated rows: its thresholds "
       "must go on to the window's largest exposure"},
      {"a threshold after the last", lines({kHeader, kRow1, kRow2, with(kRow2, 4, "3")}),
       "5: post 0 window 1: threshold 3 follows one with no treated rows (line 4), which must "
       "be the window's last"},
      {"rows that change in number", lines({kHeader, kRow1, with(kRow2, 6, "9")}),
       "4: post 0 window 1: treated + untreated is 9, but 10 on line 3"},
      {"adopters that change in number", lines({kHeader, kRow1, with(kRow2, 8, "2")}),
       "4: post 0 window 1: treated_adopters + untreated_adopters is 2, but 3 on line 3"},
      {"treated rows that grow with the threshold",
       lines({kHeader, kRow1,
              "0,p0,2012-05-03-10:00:00,1,2,5,5,2,1,0,0,0,0.1,0.1,0.1,0.1,0.1,0.1," + kNA6,
              with(kRow2, 4, "3")}),
       "4: post 0 window 1: treated grows from 4 to 5 with the threshold"},
      {"a post whose id changes", lines({kHeader, kRow1, with(kRow2, 1, "p9")}),
       "4: post 0: post_id 'p9' differs from 'p0' on line 3"},
      {"a post whose time changes", lines({kHeader, kRow1, with(kRow2, 2, "2012-05-03-10:00:01")}),
       "4: post 0: post_time '2012-05-03-10:00:01' differs from '2012-05-03-10:00:00' on line 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = temp(c.name);
    write_file(path, c.content);
    const CommandResult r = run(q(path) + " --out " + q(temp("out")));
    EXPECT_EQ(r.status, 3);
    // The whole of standard error is compared, so a second line or a stray warning fails the case
    // too. No space follows the colon because the message starts with the line number.
    EXPECT_EQ(r.err, "infpsm-report: " + path + ":" + c.message + "\n");
    EXPECT_EQ(r.out, "");
    // The same name gives the same path within a test, so this looks in the folder that was passed
    // to --out. A refused table must not leave a summary that could be taken for its result.
    EXPECT_FALSE(std::filesystem::exists(temp("out") + "/summary.csv"));
  }
}

TEST(ReportErrors, UnreadableTables) {
  const std::string missing = temp("missing.csv");
  const std::string folder = temp("folder.csv");
  // A directory can be opened for reading on Linux, and only the read fails, which is why the two
  // cases expect different verbs. Neither message has a line number, as no line was reached.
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
  // The table is valid, so a refusal in the cases that use it can only come from the arguments.
  write_file(table, lines({kHeader, kRow1, kRow2}));
  const std::string t = q(table);
  struct Case {
    // The arguments pass through a shell: '' arrives as an empty argument, and $(printf ...) puts
    // a real escape byte into the value, which the message must show as \x1b. Numbers fail in two
    // ways: 1000001 is read and then found out of range, while the long row of nines does not fit
    // and is reported as no integer at all. The two threshold options are compared once both are
    // known, so their order does not matter.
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
      {t + " --max-threshold 0", "--max-threshold must satisfy 1 <= T <= 2147483647 (got '0')"},
      {t + " --max-threshold 2147483648",
       "--max-threshold must satisfy 1 <= T <= 2147483647 (got '2147483648')"},
      {t + " --max-threshold x", "--max-threshold: 'x' is not an integer"},
      {t + " --pooled-thresholds 0",
       "--pooled-thresholds must satisfy 1 <= T <= 2147483647 (got '0')"},
      {t + " --pooled-thresholds 2147483648",
       "--pooled-thresholds must satisfy 1 <= T <= 2147483647 (got '2147483648')"},
      {t + " --pooled-thresholds 1.5", "--pooled-thresholds: '1.5' is not an integer"},
      {t + " --pooled-thresholds 4 --max-threshold 3",
       "--pooled-thresholds 4 is above --max-threshold 3: the thresholds above it are not pooled"},
      {t + " --max-threshold 2 --pooled-thresholds=5",
       "--pooled-thresholds 5 is above --max-threshold 2: the thresholds above it are not pooled"},
      {t + " other.csv", "one table only (got 'other.csv' too)"},
      {t + " --boot \"$(printf '1\\033[2J')\"", "--boot: '1\\x1b[2J' is not an integer"},
      // The table is not read before the command line is whole.
      {q(temp("missing.csv")) + " --boot 0", "--boot must satisfy 1 <= N <= 1000000 (got '0')"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const CommandResult r = run(c.args);
    EXPECT_EQ(r.status, 2);
    // The hint at --help belongs to command-line errors alone; the messages for tables and output
    // in the other tests end without it.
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
  // The folder is created before the tables are printed, so a run that cannot store its summary
  // prints nothing.
  EXPECT_EQ(r.out, "");
  // A bad table is reported before the output.
  write_file(temp("bad.csv"), "x\n");
  // Both the table and the folder are bad here. Status 3 instead of 4 shows that the table is
  // checked first.
  r = run(q(temp("bad.csv")) + " --out " + q(file + "/sub"));
  EXPECT_EQ(r.status, 3) << r.err;

  // /dev/full is a Linux device on which every write fails with "No space left on device". The
  // skip stands after the folder checks so that those still run on systems without it.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  const std::string out = temp("out");
  // The second argument of run() is where standard output goes. The folder is writable this time,
  // so printing is the one step that fails.
  r = run(q(table) + " --out " + q(out), "/dev/full");
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err, "infpsm-report: standard output: cannot write: No space left on device\n");
  // summary.csv was complete before the tables were lost.
  EXPECT_EQ(read_file(out + "/summary.csv").substr(0, 19), "window,threshold,ro");
  // A failed write can stay unnoticed until buffered output is flushed, so even plain help text
  // has to be checked before the program reports success.
  r = run("--help", "/dev/full");
  EXPECT_EQ(r.status, 4);
}

TEST(ReportErrors, AcceptedEdgesOfTheInput) {
  struct Case {
    const char* what;
    // The arguments are appended directly to the quoted --out folder, so a text that is not empty
    // must begin with a space.
    std::string content, args;
  } const cases[] = {
      {"a table with no rows", lines({kHeader}), ""},
      {"line ends of \\r\\n", [] {
         std::string text = lines({kHeader, kRow1, kRow2});
         // The insertion moves the line end from p to p + 1, and the step of 2 passes both
         // characters. In "a\nb\n" the first hit is p = 1, the text becomes "a\r\nb\n" and the
         // search goes on at 3. With a step of 1 it would find the same line end again and never
         // finish.
         for (std::size_t p = 0; (p = text.find('\n', p)) != std::string::npos; p += 2) {
           text.insert(p, "\r");
         }
         return text;
       }(), ""},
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
    // These inputs sit just inside the rules of the refusal tests: a header without rows is a
    // table while a version line alone is not, and a number may have a plus sign, a capital E or
    // no digit on one side of its point, while "inf" and an empty field are refused. The time "t"
    // passes too, so the post_time field need not look like a date.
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
        "  --pooled-thresholds T\n", "default: 3; valid: 1 <= T <= 2147483647",
        "Exit status: 0 success, 2 command-line error, 3 bad"}) {
    // The texts are searched one by one, so the order of the options is free. Leading spaces and
    // the line end after "--pooled-thresholds T" are part of the match and tie it to the option's
    // own entry, not to a mention elsewhere.
    EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
  }
}

// The memory bound: a table with more cells than the report holds is
// refused at the row that would pass it, and pooled when --max-threshold
// leaves fewer; a crafted placebo table (many thresholds, K = 100,000) is
// refused by cells times runs before its runs are held.
TEST(ReportErrors, TablesBeyondTheMemoryBound) {
  // One threshold more than fits: 125,000 thresholds times two (window 1 and all) are exactly the
  // 250,000 cells allowed.
  const long thresholds = 125001;  // window 1 and all: 250,002 cells
  std::string text = "#infpsm-table version=2 placebo_runs=0\n" + header_v2() + "\n";
  std::string placebo = "#infpsm-table version=2 placebo_runs=100000\n" + header_v2() +
                        ",placebo_run\n";
  for (long t = 1; t <= thresholds; t++) {
    const bool last = t == thresholds;
    // Two rows and one adopter at every threshold: 1 + 1 and 1 + 0 before the last, 0 + 2 and 0 +
    // 1 on it. The sums never change and the sweep ends with nobody treated, so the bound is the
    // only reason to refuse this table.
    const std::string counts = last ? ",0,2,0,1,0,0,0," : ",1,1,1,0,1,1,0,";
    const std::string row = upgrade("0,p0,x,1," + std::to_string(t) + counts +
                                    (last ? kNA6 : std::string("0,0,0,0,0,0")) + "," +
                                    (last ? kNA6 : std::string("0,0,0,0,0,0")));
    text += row + "\n";
    // 200 thresholds are enough, because the placebo bound is passed at threshold 168. The run
    // number goes after the upgraded row, as placebo_run must be the last column.
    if (t <= 200) placebo += row + ",0\n";
  }
  const std::string path = temp("big.csv");
  write_file(path, text);
  CommandResult r = run(q(path) + " --out " + q(temp("out")) + " --boot 1");
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "infpsm-report: " + path + ":" + std::to_string(125000 + 3) +
                       ": more than 250000 cells (windows and all, times thresholds), the most "
                       "the report holds: give --max-threshold T to pool thresholds 1 ... T "
                       "only\n");
  // Only thresholds 1 to 3 are pooled now, 6 cells in all, so the same file is accepted.
  r = run(q(path) + " --out " + q(temp("out")) + " --boot 1 --max-threshold 3");
  EXPECT_EQ(r.status, 0) << r.err;
  // The line end in front anchors the match to the start of a line: "all" must have a line for
  // threshold 3 and none for threshold 4.
  EXPECT_NE(read_file(temp("out") + "/summary.csv").find("\nall,3,"), std::string::npos);
  EXPECT_EQ(read_file(temp("out") + "/summary.csv").find("\nall,4,"), std::string::npos);

  // The placebo table's sweep is cut short, but the bound stops it first.
  const std::string placebo_path = temp("placebo.csv");
  write_file(placebo_path, placebo);
  r = run(q(placebo_path) + " --out " + q(temp("out")) + " --boot 1");
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "infpsm-report: " + placebo_path +
                       ":170: 336 cells times 100001 runs (placebo_runs + 1) exceed 33554432, the "
                       "most the report holds: give --max-threshold T to pool thresholds 1 ... "
                       "T only\n");
}

TEST(ReportErrors, VersionNamesTheTableVersionItReads) {
  const CommandResult r = run("--version");
  EXPECT_EQ(r.status, 0);
  // rfind with position 0 can match only at the start, so this checks the prefix without searching
  // the rest of the text.
  EXPECT_EQ(r.out.rfind("infpsm-report ", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("(reads table version 2)\n"), std::string::npos) << r.out;
}

// Memory that runs out below the bound (a ulimit here) is one line and
// status 3, not an abort.
TEST(ReportErrors, AnAllocationThatFailsIsOneLine) {
  if (kSanitized) GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
  std::string text = "#infpsm-table version=2 placebo_runs=0\n" + header_v2() + "\n";
  // 80,000 cells, well below the 250,000 of the report's own bound, so that the refusal has to
  // come from a failed allocation. The rows follow the pattern of the test of the memory bound and
  // are valid.
  const long thresholds = 40000;
  for (long t = 1; t <= thresholds; t++) {
    const bool last = t == thresholds;
    const std::string counts = last ? ",0,2,0,1,0,0,0," : ",1,1,1,0,1,1,0,";
    text += upgrade("0,p0,x,1," + std::to_string(t) + counts +
                    (last ? kNA6 + "," + kNA6 : std::string("0,0,0,0,0,0,0,0,0,0,0,0"))) +
            "\n";
  }
  const std::string path = temp("table.csv"), out = temp("out");
  write_file(path, text);
  const std::string err = temp("err");
  // The limit is set in the shell that starts the report, so it holds for that process and not for
  // the test itself. The unit is 1024 bytes, about 59 MiB: enough to start and to reach the
  // pooling, too little to finish it. If the report's memory use changes, this number and the
  // count of thresholds have to be balanced again.
  const int rc = std::system(("ulimit -v 60000; " + q(INFPSM_REPORT_BIN) + " " + q(path) +
                              " --out " + q(out) + " --boot 1 > /dev/null 2> " + q(err))
                                 .c_str());
  // std::system returns a wait status, not an exit code: WEXITSTATUS has a meaning only after a
  // normal exit. An uncaught std::bad_alloc would abort the program and give another status than
  // 3.
  ASSERT_TRUE(WIFEXITED(rc)) << rc;
  EXPECT_EQ(WEXITSTATUS(rc), 3);
  // The path is followed by no line number, since memory ran out in pooling and no single row is
  // to blame.
  EXPECT_EQ(read_file(err), "infpsm-report: " + path +
                                ": out of memory while pooling the table (see --max-threshold)\n");
  EXPECT_FALSE(std::filesystem::exists(out + "/summary.csv"));
}
