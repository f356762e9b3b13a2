// The run as an MPI job: with any number of ranks its standard output and
// result files are byte-identical to the fixtures recorded from the
// single-process run, and a failure on any rank ends every rank with the
// documented status and one message from rank 0.
//
// A rank that sees other files than rank 0 (as on machines without a shared
// file system) is made with mpirun's --wdir: every rank reads the same
// relative paths, ranks from a given one on in a folder of their own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "run/settings.h"
#include "support/command.h"
#include "support/same_text.h"
#include "support/test_files.h"

namespace {

const char* const kOutputs[] = {"stdout.txt",     "instance-1.txt", "instance-2.txt",
                                "instance-3.txt", "instance-4.txt", "instance-5.txt",
                                "instance-6.txt"};

// -q keeps mpirun's own notice of a non-zero exit off standard error; ranks
// are not pinned to one core each, so that their threads can spread. Open
// MPI leaves its own memory allocated at the end and unloads its plugins
// before a leak check could name them, so a sanitizer build checks the ranks
// for everything but leaks.
const std::string kLaunch =
    std::string("ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" '") +
    INFPSM_MPIEXEC + "' --allow-run-as-root --oversubscribe -q --bind-to none";

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// The options of a run on the data set under in/NAME/, relative paths.
std::vector<std::string> options(const std::string& name, const std::string& out, int threads) {
  const std::string in = "in/" + name + "/";
  return {"-g",  in + "network_sample.txt", "-a", in + "adoptions.txt",
          "-u",  in + "user_profile.txt",   "-u2", in + "user_profile2.txt",
          "-m",  in + "usermapfile.txt",    "-o", out,
          "--threads", std::to_string(threads)};
}

// Runs infpsm on `ranks` ranks with the given options; ranks from `split` on
// (when below `ranks`) work in `other` instead of `home`, their command
// behind `other_prefix`; `env` is put before mpirun (its environment is the
// ranks'), and a job given one runs the tests' build of the program, whose
// fault points read it. Standard output and error land in dir.
Outcome run_job(const TempDir& dir, int ranks, const std::vector<std::string>& args,
                const std::string& home, int split = 0, const std::string& other = "",
                const std::string& other_prefix = "", const std::string& env = "") {
  std::string program = q(env.empty() ? INFPSM_BINARY : INFPSM_FAULTS_BINARY);
  for (const std::string& a : args) program += " " + q(a);
  std::string command = env + " " + kLaunch;
  if (split > 0 && split < ranks) {
    command += " -np " + std::to_string(split) + " --wdir " + q(home) + " " + program +
               " : -np " + std::to_string(ranks - split) + " --wdir " + q(other) + " " +
               other_prefix + program;
  } else {
    command += " -np " + std::to_string(ranks) + " --wdir " + q(home) + " " + program;
  }
  command += " >" + q(dir.file("stdout")) + " 2>" + q(dir.file("stderr"));
  Outcome r;
  r.status = run_command(command);
  r.out = read_file(dir.file("stdout"));
  r.err = read_file(dir.file("stderr"));
  return r;
}

void make_data(const std::string& name, const std::string& folder) {
  std::filesystem::create_directories(folder + "/in");
  if (name == "sample") {
    std::filesystem::copy("../../data/sample", folder + "/in/sample",
                          std::filesystem::copy_options::recursive);
    return;
  }
  // The generated set of threads_test, with its large cascades.
  const std::string command = std::string("'") + INFPSM_GEN_BINARY + "' --out '" + folder +
                              "/in/cascades' --users 2000 --edges 40000 --posts 30 --seed 3"
                              " --spread 200 > /dev/null";
  ASSERT_EQ(run_command(command), 0);
}

class ClusterTest : public ::testing::TestWithParam<const char*> {
 protected:
  TempDir dir;
};

TEST_P(ClusterTest, OutputIsTheRecordedOneAtEveryRankCount) {
  const std::string name = GetParam();
  const std::string home = dir.file("home");
  make_data(name, home);
  const std::string fixtures = "../app/fixtures/" + name + "/";
  for (int ranks : {1, 2, 3}) {
    const std::string out = name + "-" + std::to_string(ranks);
    std::filesystem::create_directory(home + "/" + out);
    const Outcome r = run_job(dir, ranks, options(name, out + "/", 2), home);
    ASSERT_EQ(r.status, 0) << ranks << " ranks: " << r.err;
    EXPECT_EQ(r.err, "") << ranks << " ranks";
    write_file(home + "/" + out + "/stdout.txt", r.out);
    for (const char* file : kOutputs) {
      const std::string want = read_file(fixtures + file);
      ASSERT_FALSE(want.empty()) << fixtures + file;
      // Not EXPECT_EQ on the texts: a 150 KB difference would drown the log.
      EXPECT_TRUE(SameText(read_file(home + "/" + out + "/" + file), want))
          << name << ": " << file << " differs with " << ranks << " ranks";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(DataSets, ClusterTest, ::testing::Values("sample", "cascades"));

// Every rank admits its posts against --memory as one process does: with a
// budget far below the large cascades' rows the posts wait for their
// admission, one at a time, and the output stays the recorded one.
TEST(ClusterBudgetTest, ASmallBudgetLeavesTheOutputTheRecordedOne) {
  TempDir dir;
  const std::string home = dir.file("home");
  make_data("cascades", home);
  std::filesystem::create_directory(home + "/out");
  std::vector<std::string> args = options("cascades", "out/", 3);
  args.insert(args.end(), {"--memory", "1M"});
  const Outcome r = run_job(dir, 3, args, home);
  ASSERT_EQ(r.status, 0) << r.err;
  write_file(home + "/out/stdout.txt", r.out);
  for (const char* file : kOutputs) {
    EXPECT_TRUE(SameText(read_file(home + "/out/" + file),
                         read_file(std::string("../app/fixtures/cascades/") + file)))
        << file;
  }
}

// A failed job, as seen from outside: folder A holds rank 0's files, B those
// of the ranks from `split` on (none when split is 0); both start as copies
// of the sample, and `change` breaks something.
struct Failure {
  const char* what;
  int ranks;
  int split;
  std::function<void(const std::string& a, const std::string& b)> change;
  std::vector<std::string> args;
  int status;
  std::string err;
  bool loaded;  // rank 0 got through the loading before the failure
  const char* out = nullptr;  // all of standard output, when it is known
};

void expect_failure(const Failure& c) {
  SCOPED_TRACE(c.what);
  TempDir run_dir;
  const std::string a = run_dir.file("A");
  const std::string b = run_dir.file("B");
  make_data("sample", a);
  make_data("sample", b);
  std::filesystem::create_directory(a + "/out");
  c.change(a, b);
  const Outcome r = run_job(run_dir, c.ranks, c.args, a, c.split, b);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.err, c.err);
  const std::string start = "set default value for parameters done\nload configuration done\n";
  if (c.out) {
    EXPECT_EQ(r.out, c.out);
  } else {
    EXPECT_EQ(r.out.compare(0, start.size(), start), 0) << r.out;
  }
  EXPECT_EQ(r.out.find("load user map and profile done\n") != std::string::npos, c.loaded)
      << r.out;
  EXPECT_EQ(r.out.find("prob done"), std::string::npos);
  // Nothing is left in a result file (a refused one is a link to a device).
  for (int k = 1; k <= 6; ++k) {
    const std::string path = a + "/out/instance-" + std::to_string(k) + ".txt";
    if (std::filesystem::is_symlink(path)) continue;
    EXPECT_FALSE(std::filesystem::exists(path)) << path;
  }
}

const std::string kLog = "in/sample/adoptions.txt";

// One digit past the middle of the file made smaller (so a number stays in
// range): the same size, another content.
void change_a_digit(const std::string& path) {
  std::string text = read_file(path);
  size_t at = text.size() / 2;
  while (at < text.size() && (text[at] < '1' || text[at] > '9')) ++at;
  ASSERT_LT(at, text.size()) << path;
  --text[at];
  write_file(path, text);
}

TEST(ClusterFailureTest, OneMessageAndOneStatusFromEveryRank) {
  const auto sample_size = std::filesystem::file_size("../../data/sample/adoptions.txt");
  const Failure cases[] = {
      {"a header line broken only in rank 2's copy of the log", 3, 2,
       [](const std::string&, const std::string& b) {
         std::string text = read_file(b + "/" + kLog);
         const std::string line = "3400000002237940 2012-01-09-02:37:49 94 4\n";
         ASSERT_NE(text.find(line), std::string::npos);
         text.replace(text.find(line), line.size(), "3400000002237940 2012-01-09-02:37:49 94\n");
         write_file(b + "/" + kLog, text);
       },
       options("sample", "out/", 2), 3,
       "infpsm: " + kLog + ":5: post header has 3 fields, expected 4 (id, time, two integers)\n",
       true},
      {"rank 1's copy of the log ends in one more blank line", 2, 1,
       [](const std::string&, const std::string& b) {
         std::ofstream(b + "/" + kLog, std::ios::app) << "\n";
       },
       options("sample", "out/", 2), 3,
       "infpsm: " + kLog + ": not the same file on every rank (" + std::to_string(sample_size) +
           " bytes on rank 0, " + std::to_string(sample_size + 1) + " on rank 1)\n",
       true},
      {"rank 2's profiles differ from rank 0's at the same size", 3, 2,
       [](const std::string&, const std::string& b) {
         change_a_digit(b + "/in/sample/user_profile2.txt");
       },
       options("sample", "out/", 2), 3,
       "infpsm: in/sample/user_profile2.txt: not the same file on every rank (the same size, "
       "another content on rank 2)\n",
       true},
      {"rank 1's user map differs from rank 0's at the same size", 2, 1,
       [](const std::string&, const std::string& b) {
         change_a_digit(b + "/in/sample/usermapfile.txt");
       },
       options("sample", "out/", 2), 3,
       "infpsm: in/sample/usermapfile.txt: not the same file on every rank (the same size, "
       "another content on rank 1)\n",
       true},
      {"rank 1's log differs from rank 0's at the same size", 2, 1,
       [](const std::string&, const std::string& b) { change_a_digit(b + "/" + kLog); },
       options("sample", "out/", 2), 3,
       "infpsm: " + kLog + ": not the same file on every rank (the same size, another content "
       "on rank 1)\n",
       true},
      {"rank 2 lacks the user map", 3, 2,
       [](const std::string&, const std::string& b) {
         std::filesystem::remove(b + "/in/sample/usermapfile.txt");
       },
       options("sample", "out/", 2), 3,
       "infpsm: in/sample/usermapfile.txt: cannot open: No such file or directory\n", false},
      {"no result folder", 3, 0, [](const std::string&, const std::string&) {},
       options("sample", "nosuchdir/", 2), 4,
       "infpsm: nosuchdir/instance-1.txt: cannot open: No such file or directory\n", false,
       "set default value for parameters done\nload configuration done\n"},
      {"a command-line error", 2, 0, [](const std::string&, const std::string&) {},
       {"-o", "out/", "--threads", "0", "x", "y"}, 2,
       "infpsm: option --threads needs a positive whole number of threads, not '0'\n", false,
       "set default value for parameters done\n"},
  };
  for (const Failure& c : cases) expect_failure(c);
}

TEST(ClusterFailureTest, AResultFileThatTakesNothingStopsEveryRank) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  expect_failure({"a result file that takes nothing", 3, 0,
                  [](const std::string& a, const std::string&) {
                    ASSERT_EQ(symlink("/dev/full", (a + "/out/instance-3.txt").c_str()), 0);
                  },
                  options("sample", "out/", 2), 4,
                  "infpsm: out/instance-3.txt: cannot write: No space left on device (post 0; "
                  "this post's lines were removed from all six files)\n",
                  true});
}

// Rank 0 holds the output folder for the whole job, so a job into a folder
// another run holds stops on every rank before anything is loaded.
TEST(ClusterFailureTest, AFolderInUseStopsEveryRank) {
  int held = -1;
  expect_failure({"a folder another run holds", 3, 0,
                  [&held](const std::string& a, const std::string&) {
                    held = open((a + "/out/infpsm.lock").c_str(), O_RDWR | O_CREAT, 0600);
                    ASSERT_GE(held, 0);
                    ASSERT_EQ(flock(held, LOCK_EX), 0);
                  },
                  options("sample", "out/", 2), 4,
                  "infpsm: out/infpsm.lock: another run is using this output folder; wait for "
                  "it to end, or give another -o\n",
                  false, "set default value for parameters done\nload configuration done\n"});
  if (held >= 0) close(held);
}

// Every rank reads the inputs and finds what they hold that was read but
// perhaps not as meant; only rank 0 says so, once, and the job goes on.
TEST(ClusterWarningTest, EachWarningOnceFromRankZero) {
  const struct {
    const char* what;
    std::function<void(const std::string& a)> change;
    std::string err;
  } cases[] = {
      {"a city as text, a repost line cut short",
       [](const std::string& a) {
         const std::string profile = a + "/in/sample/user_profile.txt";
         std::string text = read_file(profile);
         const std::string record = "1659863465\n18\n1000\n";
         ASSERT_EQ(text.find(record), text.find("\n1659863465\n") + 1);
         text.replace(text.find(record), record.size(), "1659863465\n18\nBeijing\n");
         write_file(profile, text);
         text = read_file(a + "/" + kLog);
         const std::string line = "\n1696 2012-01-01-03:21:36\n";
         ASSERT_NE(text.find(line), std::string::npos);
         text.replace(text.find(line), line.size(), "\n1696 2012-01-01-03:21:36 x\n");
         write_file(a + "/" + kLog, text);
       },
       "infpsm: warning: in/sample/user_profile.txt:18: city 'Beijing' is not a number from 0 "
       "to 2147483647, read as -1 (Error when formating string to integer!); 1 line of this "
       "file read as -1\n"
       "infpsm: warning: " + kLog + ":4: repost line stopped at 'x' (not a number), the rest "
       "of the line skipped; 1 repost line of the log stopped early\n"},
      {"no post from 2012 on",
       [](const std::string& a) {
         write_file(a + "/" + kLog, "old 2011-12-31-23:59:59 1 2\n\n");
       },
       "infpsm: warning: " + kLog + ": no post is from 2012 on (1 skipped, dated before "
       "2012-00-00-00:00:00); nothing is analysed and no result file is written\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir run_dir;
    const std::string a = run_dir.file("A");
    make_data("sample", a);
    std::filesystem::create_directory(a + "/out");
    c.change(a);
    const Outcome r = run_job(run_dir, 3, options("sample", "out/", 2), a);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, c.err);
    EXPECT_NE(r.out.find("prob done\n"), std::string::npos);
  }
}

TEST(ClusterFailureTest, TheUsageTextOnce) {
  TempDir run_dir;
  const Outcome r = run_job(run_dir, 3, {"-g", "x"}, run_dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "set default value for parameters done\n" + usage_text());
  EXPECT_EQ(r.err, "");
}

TEST(ClusterFailureTest, ARankThatDiesFailsTheJob) {
  // Rank 1 is stopped by the kernel after one second of processor time, long
  // before it could analyse its share of this data set (several seconds):
  // the job must fail, and rank 0 must not report the run done.
  TempDir run_dir;
  const std::string home = run_dir.file("home");
  std::filesystem::create_directories(home + "/out");
  const std::string gen = std::string("'") + INFPSM_GEN_BINARY + "' --out '" + home +
                          "/in/big' --users 20000 --edges 500000 --posts 600 --seed 5"
                          " --spread 130 > /dev/null";
  ASSERT_EQ(run_command(gen), 0);
  const Outcome r = run_job(run_dir, 2, options("big", "out/", 2), home, 1, home,
                            "sh -c 'ulimit -c 0; ulimit -t 1; exec \"$0\" \"$@\"' ");
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out.find("prob done"), std::string::npos);
  const std::string lines = read_file(home + "/out/instance-1.txt");
  EXPECT_LT(std::count(lines.begin(), lines.end(), '\n'), 600);
}

// Every file under folder (saved rows in a folder of their own), by its
// path below it.
std::map<std::string, std::string> files_under(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    files[std::filesystem::relative(entry.path(), folder).string()] =
        read_file(entry.path().string());
  }
  return files;
}

TEST(ClusterOutputsTest, TheOptInOutputsAreThoseOfOneProcess) {
  // The table, the pairs, the saved rows and the journal come from rank 0's
  // commits of analyses made on other ranks, so they must travel whole; with
  // the placebo, so must the shuffled runs, and a design must reach every rank.
  TempDir dir;
  const std::string home = dir.file("home");
  make_data("cascades", home);
  const std::vector<std::string> designs[] = {
      {}, {"--placebo", "shuffle", "--placebo-runs", "2", "--match", "nearest", "--caliper", "0.2"}};
  for (const std::vector<std::string>& design : designs) {
    std::map<std::string, std::string> first;
    for (int ranks : {1, 3}) {
      SCOPED_TRACE(ranks);
      SCOPED_TRACE(design.size());
      std::filesystem::remove_all(home + "/out");
      std::filesystem::create_directories(home + "/out/rows");
      std::vector<std::string> args = options("cascades", "out/", 2);
      for (const char* a : {"--table", "out/table.csv", "--pairs", "out/pairs.csv",
                            "--pairs-thresholds", "1,3", "--save-rows", "out/rows/", "--quiet"}) {
        args.push_back(a);
      }
      args.insert(args.end(), design.begin(), design.end());
      const Outcome r = run_job(dir, ranks, args, home);
      ASSERT_EQ(r.status, 0) << r.err;
      write_file(home + "/out/stdout.txt", r.out);
      std::map<std::string, std::string> files = files_under(home + "/out");
      // The run's record names the job's ranks and its times, the rest must
      // be the same.
      EXPECT_NE(files["infpsm-run.json"].find("\"ranks\": " + std::to_string(ranks) + ",\n"),
                std::string::npos)
          << files["infpsm-run.json"];
      files.erase("infpsm-run.json");
      if (ranks == 1) {
        first = files;
        // 29 analysed posts' rows and their users, six result files, table,
        // pairs, journal, stdout.
        ASSERT_EQ(first.size(), 68u);
        EXPECT_GT(first["pairs.csv"].size(), 1000u);
        EXPECT_GT(first["table.csv"].size(), 1000u);
        if (!design.empty()) {
          EXPECT_NE(first["table.csv"].find(",2\n"), std::string::npos) << "no placebo run 2";
        }
        continue;
      }
      ASSERT_EQ(files.size(), first.size());
      for (const auto& [name, text] : first) {
        EXPECT_TRUE(files.count(name) && files.at(name) == text) << name << " differs";
      }
    }
  }
}

// As in one process: a signal that comes with the last post's commit ends
// nothing, the job is complete; one that comes with an earlier post's
// stops the job after it.
TEST(ClusterResumeTest, ASignalWithTheLastCommitLeavesTheJobComplete) {
  const struct {
    int ranks;
    int commits;
    int status;
    const char* err;
  } cases[] = {
      {1, 39, 0, ""},
      {3, 39, 0, ""},
      {3, 38, 143, "infpsm: interrupted after post 37; rerun with --resume to continue\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.ranks) + " ranks, after commit " + std::to_string(c.commits));
    TempDir dir;
    const std::string home = dir.file("home");
    make_data("sample", home);
    std::filesystem::create_directories(home + "/out");
    const Outcome stopped =
        run_job(dir, c.ranks, options("sample", "out/", 2), home, 0, "", "",
                "INFPSM_TEST_SIGNAL_AFTER_COMMITS=" + std::to_string(c.commits) + ",15");
    EXPECT_EQ(stopped.status, c.status) << stopped.err;
    EXPECT_EQ(stopped.err, c.err);
    EXPECT_EQ(stopped.out.find("prob done\n") != std::string::npos, c.status == 0);
    const std::string record = read_file(home + "/out/infpsm-run.json");
    EXPECT_NE(record.find(c.status == 0 ? "\"state\": \"done\"" : "\"state\": \"interrupted\""),
              std::string::npos)
        << record;
  }
}

TEST(ClusterResumeTest, AStoppedJobResumesToTheWholeRun) {
  const struct {
    const char* what;
    const char* env;
    int status;
    const char* err;  // null: not checked
    int committed;
  } cases[] = {
      // mpirun and Slurm pass SIGTERM to every rank; here rank 0 gets it.
      {"a signal after post 4", "INFPSM_TEST_SIGNAL_AFTER_COMMITS=5,15", 143,
       "infpsm: interrupted after post 4; rerun with --resume to continue\n", 5},
      // Post p is appends 6p + 1 .. 6p + 6: rank 0 dies within post 16, and
      // mpirun ends the job.
      {"rank 0 killed between two appends", "INFPSM_TEST_KILL_AFTER_APPENDS=100", 137, nullptr,
       16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string home = dir.file("home");
    make_data("sample", home);
    std::filesystem::create_directories(home + "/out");
    const Outcome stopped = run_job(dir, 3, options("sample", "out/", 2), home, 0, "", "", c.env);
    EXPECT_EQ(stopped.status, c.status) << stopped.err;
    if (c.err) {
      EXPECT_EQ(stopped.err, c.err);
    }
    EXPECT_EQ(stopped.out.find("prob done"), std::string::npos);

    std::vector<std::string> args = options("sample", "out/", 2);
    args.push_back("--resume");
    const Outcome resumed = run_job(dir, 2, args, home);
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(resumed.err, "infpsm: resuming from post " + std::to_string(c.committed) + ": " +
                               std::to_string(c.committed) + " of 39 posts were committed\n");
    EXPECT_NE(resumed.out.find("prob done\n"), std::string::npos);
    for (int k = 1; k <= 6; ++k) {
      const std::string name = "instance-" + std::to_string(k) + ".txt";
      EXPECT_TRUE(SameText(read_file(home + "/out/" + name),
                           read_file("../app/fixtures/sample/" + name)))
          << name;
    }
  }
}

}  // namespace
