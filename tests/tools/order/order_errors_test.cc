// Every refusal of infpsm-order: the one line it prints and its exit status.
#include <gtest/gtest.h>

#include <string>

#include "order_run.h"

namespace {

// Three users and two edges: 0 follows 1, 1 follows 2, and 2 follows nobody. User indices
// therefore run over 0..2, the range that the bad-index messages below print.
const char* const kNetwork = "3 2\n0 1 1 0\n1 1 2 0\n2 0\n";
// One post at 10:00, reposted by users 0 and 1 after 10 and 20 minutes. Both files must stay
// valid, or a test would meet a refusal other than the one it is after.
const char* const kLog = "p 2012-05-03-10:00:00 0 4\n0 2012-05-03-10:10:00 1 2012-05-03-10:20:00\n";

}  // namespace

TEST(OrderErrors, CommandLineRefusals) {
  write_file(temp("net.txt"), kNetwork);
  write_file(temp("log.txt"), kLog);
  const std::string in = "-g " + q(temp("net.txt")) + " -a " + q(temp("log.txt"));
  // Numeric cases sit just outside the limits: 0 and 1000001 shuffles, or seed
  // 18446744073709551616, which is 2^64 and one more than 64 bits hold. The limit of 8 strata is
  // passed by expansion: covariates stands for six variables, which with in-degree, out-degree and
  // adoptions makes 9. That case also gives -u and -m, so that missing profiles cannot be the
  // reason for the refusal.
  struct Case {
    std::string args;
    std::string message;  // after "infpsm-order: ", before " (see infpsm-order --help)"
  } const cases[] = {
      {"", "give the follower network (-g) and the adoption log (-a)"},
      {"-g " + q(temp("net.txt")), "give the follower network (-g) and the adoption log (-a)"},
      {in + " -g", "-g needs a value FILE"},
      {in + " -g x", "-g is given twice"},
      {"-a x -g ''", "-g must satisfy FILE is not empty (got '')"},
      {in + " --bogus 1", "unknown option '--bogus'"},
      {in + " stray", "'stray' is not an option"},
      {in + " --shuffles 0", "--shuffles must satisfy 1 <= K <= 1000000 (got '0')"},
      {in + " --shuffles 1000001", "--shuffles must satisfy 1 <= K <= 1000000 (got '1000001')"},
      {in + " --shuffles=x", "--shuffles: 'x' is not an integer"},
      {in + " --seed -1", "--seed: '-1' is not an integer from 0 to 18446744073709551615"},
      {in + " --seed 18446744073709551616",
       "--seed: '18446744073709551616' is not an integer from 0 to 18446744073709551615"},
      {in + " --classes-per-doubling 5",
       "--classes-per-doubling must satisfy 1 <= D <= 4 (got '5')"},
      {in + " --classes-per-doubling 0",
       "--classes-per-doubling must satisfy 1 <= D <= 4 (got '0')"},
      {in + " --threads 0", "--threads must satisfy 1 <= N <= 1024 (got '0')"},
      {in + " --windows=1", "--windows takes no value"},
      {in + " --strata degree",
       "--strata: 'degree' is not a stratum variable (in-degree, out-degree, followers, "
       "followees, bi-followers, posts, gender, verified, adoptions, covariates; or none alone)"},
      {in + " --strata none,adoptions",
       "--strata: 'none' is not a stratum variable (in-degree, out-degree, followers, "
       "followees, bi-followers, posts, gender, verified, adoptions, covariates; or none alone)"},
      {in + " --strata ''",
       "--strata: '' is not a stratum variable (in-degree, out-degree, followers, "
       "followees, bi-followers, posts, gender, verified, adoptions, covariates; or none alone)"},
      {in + " --strata in-degree,in-degree",
       "--strata: 'in-degree' is named twice (in 'in-degree' of 'in-degree,in-degree')"},
      {in + " --strata covariates,gender",
       "--strata: 'gender' is named twice (in 'gender' of 'covariates,gender')"},
      {in + " --strata in-degree,out-degree,adoptions,covariates -u u -m m",
       "--strata: at most 8 variables (got 9)"},
      {in + " --strata posts", "--strata posts is read from the profiles: give -u and -m"},
      {in + " -u prof.txt", "the profiles (-u) name users by the user map (-m): give both or neither"},
      {in + " -m map.txt", "the profiles (-u) name users by the user map (-m): give both or neither"},
      {in + " -u2 prof2.txt -m map.txt", "-u2 is read after -u: give -u too"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const CommandResult r = run(c.args);
    EXPECT_EQ(r.status, 2);
    // The whole of standard error is compared, not just its last line, so a progress line from a
    // loader ahead of the message would fail the case.
    EXPECT_EQ(r.err, "infpsm-order: " + c.message + " (see infpsm-order --help)\n");
    EXPECT_EQ(r.out, "");
  }
}

// Here the command line is well formed and the fault lies in a file, so the message starts with
// the path, followed by the line number once the file could be opened.
TEST(OrderErrors, BadInputNamesTheFileAndLine) {
  write_file(temp("net.txt"), kNetwork);
  write_file(temp("log.txt"), kLog);
  write_file(temp("badnet.txt"), "3 2\n0 1 5 0\n1 0\n2 0\n");
  // The second line has two faults, user 7 and the time x; the expected message shows that the
  // index is refused first.
  write_file(temp("badlog.txt"), "p 2012-05-03-10:00:00 0 4\n0 2012-05-03-10:10:00 7 x\n");
  write_file(temp("badlog2.txt"), "p 2012-05-03-10:00:00 0\n");
  write_file(temp("badlog3.txt"), "p 2012-05-03-10:00:00 0 4\n0 2012-13-03-10:10:00\n");
  write_file(temp("map.txt"), "10\n11\n12\n");
  write_file(temp("prof.txt"), "10\n0\n0\nFalse\n");
  struct Case {
    std::string args;
    std::string message;  // after "infpsm-order: "
  } const cases[] = {
      {"-g " + q(temp("none.txt")) + " -a " + q(temp("log.txt")),
       temp("none.txt") + ": cannot open: No such file or directory"},
      {"-g " + q(temp("badnet.txt")) + " -a " + q(temp("log.txt")),
       temp("badnet.txt") + ":2: record 0 of 3: target 5 outside 0..2"},
      {"-g " + q(temp("net.txt")) + " -a " + q(temp("none.txt")),
       temp("none.txt") + ": cannot open: No such file or directory"},
      {"-g " + q(temp("net.txt")) + " -a " + q(temp("badlog.txt")),
       temp("badlog.txt") + ":2: user index 7 outside 0..2"},
      {"-g " + q(temp("net.txt")) + " -a " + q(temp("badlog2.txt")),
       temp("badlog2.txt") + ":1: post header has 3 fields, expected 4 (id, time, two integers)"},
      {"-g " + q(temp("net.txt")) + " -a " + q(temp("badlog3.txt")),
       temp("badlog3.txt") + ":2: repost time of user 0 has month 13, outside 0..12"},
      {"-g " + q(temp("net.txt")) + " -a " + q(temp("log.txt")) + " -u " + q(temp("prof.txt")) +
           " -m " + q(temp("map.txt")) + " --strata posts",
       temp("prof.txt") + ":1: the file ends inside the record that starts here (4 of 14 lines)"},
      {"-g " + q(temp("net.txt")) + " -a " + q(temp("log.txt")) + " -u " + q(temp("prof.txt")) +
           " -m " + q(temp("none.txt")) + " --strata posts",
       temp("none.txt") + ": cannot open: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const CommandResult r = run(c.args);
    // Status 3 tells unreadable or malformed input from a bad command line, which gives 2.
    EXPECT_EQ(r.status, 3);
    // The loaders' progress lines come first on standard error; the table
    // is not started.
    EXPECT_EQ(lines_of(r.err).back(), "infpsm-order: " + c.message);
    EXPECT_EQ(r.out, "");
  }
}

// The input and options are valid here, so the run gets as far as writing its table, and only the
// output can fail.
TEST(OrderErrors, LostStandardOutputFails) {
  write_file(temp("net.txt"), kNetwork);
  write_file(temp("log.txt"), kLog);
  // On Linux /dev/full opens normally but fails every write with ENOSPC. Output that is buffered
  // may meet that error only when it is flushed, so the program has to check for it before it
  // exits.
  const CommandResult r =
      run("-g " + q(temp("net.txt")) + " -a " + q(temp("log.txt")) + " --shuffles 9", "/dev/full");
  // A lost table must not end in status 0, or a calling script would take an incomplete file for a
  // result.
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(lines_of(r.err).back(),
            "infpsm-order: standard output: cannot write: No space left on device");
}
