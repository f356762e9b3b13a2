// End-to-end runs of the built infpsm-instances binary.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "support/sweep_text.h"
#include "support/test_files.h"

// Spawns the real program and compares its exit status, both output streams and its result file
// with expected text. A test writes an instance file under a name from TempPath, calls Execute
// with the arguments, checks the ProcessResult and removes its files. Because the program appends
// to the result file, tests delete that file before a first run, or old lines would mix with new
// ones. The expected statuses are 0 for success, 2 for a bad command line, 3 for an unusable
// instance file and 4 for output that cannot be opened or written.
extern char** environ;

namespace {

struct ProcessResult {
  // Stays -1 when the program could not be started.
  int status = -1;
  std::string out, err;
};

// Unique per process: test cases run in parallel, and so may whole suites.
std::string TempPath(const std::string& name) {
  return testing::TempDir() + "instances_test_" + std::to_string(getpid()) + "_" + name;
}

// stdout_device, when given, receives standard output instead of a
// temporary file; it is neither read nor removed afterwards.
ProcessResult Execute(const std::vector<std::string>& args, const char* stdout_device = nullptr) {
  const std::string out_path = stdout_device ? stdout_device : TempPath("stdout");
  const std::string err_path = TempPath("stderr");
  std::vector<std::string> words = {INSTANCES_BIN};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of words, so words must not change or go away before the spawn.
  // posix_spawn wants pointers to non-const char, hence &w[0].
  for (std::string& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The files are opened in the child as descriptors 1 and 2. No shell is involved, so empty
  // arguments, tabs and escape bytes reach the program unchanged.
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid;
  ProcessResult run;
  // pid is set only by a successful spawn, so the wait belongs inside this branch.
  if (posix_spawn(&pid, INSTANCES_BIN, &actions, nullptr, argv.data(), environ) == 0) {
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    // Death by a signal is reported the way shells do it: signal 6 gives 134, which cannot be
    // mistaken for the statuses the tests expect.
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  }
  posix_spawn_file_actions_destroy(&actions);
  if (stdout_device == nullptr) {
    run.out = read_file(out_path);
    std::remove(out_path.c_str());
  }
  run.err = read_file(err_path);
  std::remove(err_path.c_str());
  return run;
}

// A row is a label, an exposure and then the features; "#" ends a block. The largest exposures are
// 3 and 4, so the blocks are swept over 3 and 4 thresholds. The second block ends with the file,
// without a "#".
const char kTwoBlocks[] = "1 3 0.5 0.25\n0 1 0.125 1\n#\n0 2 0.75 0\n1 4 0.5 0.5\n";

TEST(InfpsmInstances, TwoBlockFile) {
  const std::string in = TempPath("two.in"), res = TempPath("two.res");
  write_file(in, kTwoBlocks);
  std::remove(res.c_str());
  ProcessResult run = Execute({in, res});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  // A threshold separates the rows with a larger exposure from the rest. In the first block
  // threshold 1 has exposure 3 above it and exposure 1 not, giving Counts(1, 1, 1, 0); at
  // threshold 3 no row is above, so no Result follows. In the second block threshold 1 has both
  // rows above it, and again there is no Result.
  const std::string expected =
      "current line = 1 3 0.5 0.25\n\n"
      "current line = 0 1 0.125 1\n\n" +
      Header(1, 3) + Counts(1, 1, 1, 0) + Result(0, 0, 0) + Header(2, 3) + Counts(1, 1, 1, 0) +
      Result(0, 0, 0) + Header(3, 3) + Counts(0, 2, 0, 1) +
      "#Instance: 2\n#Features: 2\nrepost number = 1\n"
      "current line = 0 2 0.75 0\n\n"
      "current line = 1 4 0.5 0.5\n\n" +
      Header(1, 4) + Counts(2, 0, 1, 0) + Header(2, 4) + Counts(1, 1, 1, 0) + Result(0, 0, 0) +
      Header(3, 4) + Counts(1, 1, 1, 0) + Result(0, 0, 0) + Header(4, 4) + Counts(0, 2, 0, 1) +
      "#Instance: 2\n#Features: 2\n";
  EXPECT_EQ(run.out, expected);
  // One line per block, with a group of threshold and three numbers for each threshold. Thresholds
  // without a Result in the text still get a group of zeros, so the groups stay complete.
  const std::string lines =
      "1\t0\t0\t0\t\t2\t0\t0\t0\t\t3\t0\t0\t0\t\t\n"
      "1\t0\t0\t0\t\t2\t0\t0\t0\t\t3\t0\t0\t0\t\t4\t0\t0\t0\t\t\n";
  EXPECT_EQ(read_file(res), lines);

  // A second run appends, and prints the same text.
  ProcessResult again = Execute({in, res});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out, expected);
  EXPECT_EQ(read_file(res), lines + lines);
  std::remove(in.c_str());
  std::remove(res.c_str());
}

TEST(InfpsmInstances, CompareOption) {
  const std::string in = TempPath("cmp.in"), res = TempPath("cmp.res");
  // exposures 1, 5, 1, 0, 3, 1 with BOUND 3: rows 2 and 5 (1-based) pair
  // with rows 1 and 3.
  write_file(in, "1 1 0.5\n1 5 0.5\n0 1 0.5\n1 0 0.5\n1 3 0.5\n1 1 0.5\n#\n");
  std::remove(res.c_str());
  ProcessResult run = Execute({"-c", "3", in, res});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  // Result(2, 2, 1) stands for two pairs: rows 2 and 5 both have label 1, but of rows 1 and 3 only
  // row 1 has. It comes after threshold 5, the last of the sweep, where all six rows are on the
  // lower side.
  EXPECT_NE(run.out.find(Header(5, 5) + Counts(0, 6, 0, 5) + Result(2, 2, 1) + "#Instance: 6\n"),
            std::string::npos)
      << run.out;
  // the empty last block compares nothing
  EXPECT_NE(run.out.find("repost number = 1\n" + Result(0, 0, 0) + "#Instance: 0\n#Features: 0\n"),
            std::string::npos)
      << run.out;
  std::string lines = read_file(res);
  // The "#" at the end of the input opens one more block, which is empty but still gets its line.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2);
  // Options may follow the operands; a decimal bound with an exponent is fine.
  ProcessResult late = Execute({in, res, "-c", "3e0"});
  EXPECT_EQ(late.status, 0);
  EXPECT_NE(late.out.find(Result(2, 2, 1) + "#Instance: 6\n"), std::string::npos);
  std::remove(in.c_str());
  std::remove(res.c_str());
}

TEST(InfpsmInstances, Help) {
  for (const char* word : {"-h", "--help"}) {
    ProcessResult run = Execute({word});
    EXPECT_EQ(run.status, 0);
    // rfind with position 0 can match only at the start, so 0 means that the output begins with
    // the usage line.
    EXPECT_EQ(run.out.rfind(
                  "Usage: infpsm-instances [-c BOUND] [--no-vector-math] INSTANCE_FILE RESULT_FILE\n",
                  0),
              0u)
        << run.out;
    EXPECT_NE(run.out.find("default: off"), std::string::npos);
    EXPECT_NE(run.out.find("  --no-vector-math\n"), std::string::npos);
    EXPECT_EQ(run.err, "");
  }
}

TEST(InfpsmInstances, Errors) {
  const std::string in = TempPath("ok.in");
  write_file(in, "1 1 0.5\n0 0 0.5\n");
  const std::string res = TempPath("ok.res");
  const std::string missing = TempPath("missing.in");
  std::remove(missing.c_str());
  // The folder in this path is not created, so the result file cannot be opened.
  const std::string bad_res = TempPath("no_dir") + "/r.txt";
  const std::string dir = TempPath("instances_dir");
  mkdir(dir.c_str(), 0755);
  // err is the whole of standard error, so extra output fails a case too. Control bytes in an
  // argument must come back escaped: the single byte 0x1b is expected as the four characters \x1b.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {"no_operands", {}, 2, "infpsm-instances: expected INSTANCE_FILE and RESULT_FILE, got 0 file names (try -h)\n"},
      {"one_operand", {in}, 2, "infpsm-instances: expected INSTANCE_FILE and RESULT_FILE, got 1 file name (try -h)\n"},
      {"three_operands", {in, res, res}, 2,
       "infpsm-instances: expected INSTANCE_FILE and RESULT_FILE, got 3 file names (try -h)\n"},
      {"unknown_option", {"-x", in, res}, 2, "infpsm-instances: unknown option '-x' (try -h)\n"},
      {"flag_with_a_value", {"--no-vector-math=1", in, res}, 2,
       "infpsm-instances: unknown option '--no-vector-math=1' (try -h)\n"},
      {"bound_missing", {in, res, "-c"}, 2, "infpsm-instances: option -c needs a value (BOUND)\n"},
      {"bound_not_a_number", {"-c", "abc", in, res}, 2,
       "infpsm-instances: option -c: BOUND must be a finite decimal number, not 'abc'\n"},
      {"bound_nan", {"-c", "nan", in, res}, 2,
       "infpsm-instances: option -c: BOUND must be a finite decimal number, not 'nan'\n"},
      {"bound_overflow", {"-c", "1e999", in, res}, 2,
       "infpsm-instances: option -c: BOUND must be a finite decimal number, not '1e999'\n"},
      {"bound_trailing", {"-c", "3x", in, res}, 2,
       "infpsm-instances: option -c: BOUND must be a finite decimal number, not '3x'\n"},
      {"bound_with_control_bytes", {"-c", "3\x1b[2J", in, res}, 2,
       "infpsm-instances: option -c: BOUND must be a finite decimal number, not '3\\x1b[2J'\n"},
      {"option_with_a_tab", {"-\tx", in, res}, 2,
       "infpsm-instances: unknown option '-\\tx' (try -h)\n"},
      {"empty_name", {"", res}, 2, "infpsm-instances: a file name must not be empty\n"},
      {"missing_instance_file", {missing, res}, 3,
       "infpsm-instances: " + missing + ": cannot open: No such file or directory\n"},
      {"unopenable_result_file", {in, bad_res}, 4,
       "infpsm-instances: " + bad_res + ": cannot open: No such file or directory\n"},
      // Opens, but cannot be read: the result file is not even created.
      {"instance_file_is_a_directory", {dir, res}, 3,
       "infpsm-instances: " + dir + ": cannot read: Is a directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // With the file gone before each case, the stat below can find it only if this very run
    // created it.
    std::remove(res.c_str());
    ProcessResult run = Execute(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");  // nothing is analysed
    struct stat st;
    EXPECT_NE(stat(res.c_str(), &st), 0) << "result file created";
  }
  std::remove(in.c_str());
  rmdir(dir.c_str());
}

// A row without an exposure field is skipped with a warning, printed by the
// program with its name as it reads on; the run still succeeds.
TEST(InfpsmInstances, SkippedRowIsWarnedAbout) {
  const std::string in = TempPath("short.in");
  const std::string res = TempPath("short.res");
  write_file(in, "1 2 0.5\n1\n0 0 0.5\n#\n7\n");
  std::remove(res.c_str());
  ProcessResult run = Execute({in, res});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "infpsm-instances: " + in + ":2: row without an exposure field skipped\n" +
                         "infpsm-instances: " + in + ":5: row without an exposure field skipped\n");
  // In the first block the two remaining rows pair at threshold 1, where exposure 2 is above and 0
  // is not; at threshold 2 nothing is above. The second block loses its only row and leaves an
  // empty line.
  EXPECT_EQ(read_file(res), "1\t1\t1\t0\t\t2\t0\t0\t0\t\t\n\n");
  std::remove(in.c_str());
  std::remove(res.c_str());
}

// Lost analysis text is a failed run, even though the result file is fine.
TEST(InfpsmInstances, UnwritableStandardOutput) {
  struct stat st;
  // /dev/full is a device on which writes fail with "no space left"; systems without it skip the
  // test.
  if (stat("/dev/full", &st) != 0 || !S_ISCHR(st.st_mode)) GTEST_SKIP() << "no /dev/full";
  const std::string in = TempPath("full.in");
  const std::string res = TempPath("full.res");
  write_file(in, "1 2 0.5\n0 0 0.5\n");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string result;
  } cases[] = {
      {"analysis", {in, res}, "1\t1\t1\t0\t\t2\t0\t0\t0\t\t\n"},
      {"usage", {"-h"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The usage case expects no result text, so a file left by the analysis case before it has to
    // go.
    std::remove(res.c_str());
    ProcessResult run = Execute(c.args, "/dev/full");
    EXPECT_EQ(run.status, 4);
    EXPECT_EQ(run.err, "infpsm-instances: standard output: cannot write: No space left on device\n");
    EXPECT_EQ(read_file(res), c.result);
  }
  std::remove(in.c_str());
  std::remove(res.c_str());
}

// Blocks of six features, the fits the vector pass takes (two classes, six
// features, more than one 8-row group), give the same text and result lines
// with the vector code switched off, the flag before or after the operands.
TEST(InfpsmInstances, NoVectorMathGivesTheSameOutput) {
  const std::string in = TempPath("six.in");
  std::string rows;
  for (int block = 0; block < 2; ++block) {
    for (int i = 0; i < 90; ++i) {
      // The shift by 37 gives the second block different rows from the first, still without random
      // numbers.
      const int k = i + 37 * block;
      // For k = 1 the label is 1, since (7 + 3) % 5 = 0, the exposure is 1 and the features run
      // from 0.3 to 0.8. Exposures cycle through 0 to 3, so thresholds 1 and 2 have rows on both
      // sides.
      rows += std::to_string((k * 7 + 3) % 5 < 2 ? 1 : 0) + " " + std::to_string(k % 4);
      for (int j = 0; j < 6; ++j) rows += " " + std::to_string(((k * (j + 3)) % 11) / 10.0);
      rows += "\n";
    }
    rows += "#\n";
  }
  write_file(in, rows);
  std::string out[3], results[3];
  // Run 0 goes without the flag and is the reference; run 1 has the flag first and run 2 has it
  // last. Each run has its own result file.
  for (int r = 0; r < 3; ++r) {
    SCOPED_TRACE(r);
    const std::string res = TempPath("six.res" + std::to_string(r));
    std::remove(res.c_str());
    std::vector<std::string> args = {in, res};
    if (r == 1) args.insert(args.begin(), "--no-vector-math");
    if (r == 2) args.push_back("--no-vector-math");
    ProcessResult run = Execute(args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    out[r] = run.out;
    results[r] = read_file(res);
    std::remove(res.c_str());
  }
  // Every threshold matched pairs, so the fits' scores reached the text.
  EXPECT_NE(out[0].find("#Sample="), std::string::npos) << out[0];
  // The comma matters: it limits the match to a count of exactly zero.
  EXPECT_EQ(out[0].find("#Sample=0,"), std::string::npos) << out[0];
  EXPECT_EQ(out[1], out[0]);
  EXPECT_EQ(out[2], out[0]);
  EXPECT_EQ(results[1], results[0]);
  EXPECT_EQ(results[2], results[0]);
  std::remove(in.c_str());
}

TEST(InfpsmInstances, DashedFileNamesAfterDoubleDash) {
  const std::string dir = TempPath("dash_dir");
  mkdir(dir.c_str(), 0755);
  // The dash has to be the first character of the argument, which a full path would prevent. The
  // test therefore moves into the folder, and the child inherits that working directory.
  const std::string in = "-rows.in", res = "-rows.res";
  write_file(dir + "/" + in, "1 2 0.5\n0 0 0.5\n");
  std::remove((dir + "/" + res).c_str());
  char here[PATH_MAX];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  // After "--" the names are taken as operands, although they look like options.
  ProcessResult run = Execute({"--", in, res});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(read_file(res), "1\t1\t1\t0\t\t2\t0\t0\t0\t\t\n");
  std::remove(in.c_str());
  std::remove(res.c_str());
  // The working directory belongs to the whole test process, so it is restored for the tests that
  // follow, and before the folder is removed.
  ASSERT_EQ(chdir(here), 0);
  rmdir(dir.c_str());
}

}  // namespace
