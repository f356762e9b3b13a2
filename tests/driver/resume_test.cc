// A run stopped at any point (killed between two of a post's appends, or
// interrupted by a signal) leaves files that --resume brings back to whole
// posts and finishes byte-identical to an uninterrupted run; a folder left
// so is refused without --resume, and a resume with other inputs or options
// is refused.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_files.h"

namespace {

struct Outcome {
  int status = -1;  // exit status, or 128 + signal for a killed process
  std::string out;
  std::string err;
};

class ResumeTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(dir.file("out")); }

  // Runs infpsm on the bundled sample into out/, with an environment prefix
  // such as "INFPSM_TEST_KILL_AFTER_APPENDS=7" and extra options.
  Outcome run(const std::string& env, const std::string& options) const {
    const std::string d = "../../data/sample/";
    const std::string command = env + " '" + INFPSM_BINARY + "' -g " + d +
                                "network_sample.txt -a " + d + "adoptions.txt -u " + d +
                                "user_profile.txt -u2 " + d + "user_profile2.txt -m " + d +
                                "usermapfile.txt -o '" + dir.file("out") + "' " + options +
                                " > '" + dir.file("stdout") + "' 2> '" + dir.file("stderr") + "'";
    // The shell reports a killed child as 128 + its signal.
    const int raw = std::system(command.c_str());
    Outcome r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = read_file(dir.file("stdout"));
    r.err = read_file(dir.file("stderr"));
    return r;
  }

  void expect_recorded_results() const {
    for (int k = 1; k <= 6; ++k) {
      const std::string name = "instance-" + std::to_string(k) + ".txt";
      EXPECT_TRUE(read_file(dir.file("out/" + name)) == read_file("fixtures/sample/" + name))
          << name;
    }
  }

  TempDir dir;
};

// Kill points: within the first post, exactly after a post, between the
// appends of a later post, and within the last post (39 posts, 6 appends
// each); at 1 and 4 threads.
TEST_F(ResumeTest, KilledBetweenAppendsThenResumedGivesTheWholeRun) {
  for (const char* threads : {"1", "4"}) {
    for (int kill_after : {1, 5, 6, 7, 100, 231, 233}) {
      SCOPED_TRACE(std::string("threads ") + threads + ", killed after append " +
                   std::to_string(kill_after));
      std::filesystem::remove_all(dir.file("out"));
      std::filesystem::create_directories(dir.file("out"));
      const Outcome killed = run("INFPSM_TEST_KILL_AFTER_APPENDS=" + std::to_string(kill_after),
                                 std::string("--threads ") + threads);
      ASSERT_EQ(killed.status, 128 + 9) << killed.err;

      const Outcome refused = run("", std::string("--threads ") + threads);
      EXPECT_EQ(refused.status, 4);
      EXPECT_NE(refused.err.find("rerun with --resume"), std::string::npos) << refused.err;

      const Outcome resumed = run("", std::string("--threads ") + threads + " --resume");
      ASSERT_EQ(resumed.status, 0) << resumed.err;
      // Post p is appends 6p + 1 .. 6p + 6; it counts only once its journal
      // line follows its sixth append.
      const int committed = (kill_after - 1) / 6;
      EXPECT_EQ(resumed.err, "infpsm: resuming from post " + std::to_string(committed) + ": " +
                                 std::to_string(committed) + " of 39 posts were committed\n");
      // Committed posts are not analysed again, so their text is not repeated.
      EXPECT_EQ(resumed.out.find("=====post i = " + std::to_string(committed) + "\n") !=
                    std::string::npos,
                true);
      if (committed > 0) {
        EXPECT_EQ(resumed.out.find("=====post i = " + std::to_string(committed - 1) + "\n"),
                  std::string::npos);
      }
      expect_recorded_results();

      const Outcome again = run("", "--resume");
      EXPECT_EQ(again.status, 0);
      EXPECT_NE(again.err.find("nothing to resume"), std::string::npos) << again.err;
    }
  }
}

// SIGINT and SIGTERM stop the run after the post being committed, with
// the documented status and message, and the run resumes from there.
TEST_F(ResumeTest, SignalsStopAfterTheCommittedPost) {
  const struct {
    int signal;
    int status;
  } cases[] = {{2, 130}, {15, 143}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signal);
    std::filesystem::remove_all(dir.file("out"));
    std::filesystem::create_directories(dir.file("out"));
    const Outcome stopped =
        run("INFPSM_TEST_SIGNAL_AFTER_COMMITS=3," + std::to_string(c.signal), "--threads 3");
    EXPECT_EQ(stopped.status, c.status);
    EXPECT_EQ(stopped.err, "infpsm: interrupted after post 2; rerun with --resume to continue\n");
    for (int k = 1; k <= 6; ++k) {
      const std::string text = read_file(dir.file("out/instance-" + std::to_string(k) + ".txt"));
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << k;
    }
    // The run's record says where it stopped, and the resumed session's
    // where it took up.
    const std::string record = read_file(dir.file("out/infpsm-run.json"));
    EXPECT_NE(record.find("\"posts_committed\": 3,"), std::string::npos) << record;
    EXPECT_NE(record.find("\"state\": \"interrupted\""), std::string::npos) << record;
    const Outcome resumed = run("", "--resume --threads 3");
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    expect_recorded_results();
    const std::string finished = read_file(dir.file("out/infpsm-run.json"));
    EXPECT_NE(finished.find("\"resumed_at_post\": 3,"), std::string::npos) << finished;
    EXPECT_NE(finished.find("\"state\": \"done\""), std::string::npos) << finished;
  }
}

// The journal ties a resume to the run it continues: another option value
// or a changed input is refused, and nothing is touched.
TEST_F(ResumeTest, ResumeWithOtherInputsOrOptionsIsRefused) {
  const Outcome killed = run("INFPSM_TEST_KILL_AFTER_APPENDS=40", "");
  ASSERT_EQ(killed.status, 128 + 9);
  const std::string before = read_file(dir.file("out/instance-1.txt"));
  const Outcome other = run("", "--resume --table '" + dir.file("t.csv") + "'");
  EXPECT_EQ(other.status, 2);
  EXPECT_NE(other.err.find("differ from those of the run being resumed"), std::string::npos)
      << other.err;
  EXPECT_EQ(read_file(dir.file("out/instance-1.txt")), before);
  // A design is part of what the results mean: another one is refused too.
  const Outcome design = run("", "--resume --match nearest");
  EXPECT_EQ(design.status, 2);
  EXPECT_NE(design.err.find("differ from those of the run being resumed"), std::string::npos)
      << design.err;
  EXPECT_EQ(read_file(dir.file("out/instance-1.txt")), before);

  // The journal is found through -o: another folder holds none.
  std::filesystem::create_directories(dir.file("elsewhere"));
  const Outcome none = run("", "--resume -o '" + dir.file("elsewhere") + "'");
  EXPECT_EQ(none.status, 4) << none.err;
  EXPECT_NE(none.err.find("nothing to resume"), std::string::npos) << none.err;
}

// Result files cut short without a journal (another program's, or a run of
// an older version) are refused rather than appended to.
TEST_F(ResumeTest, DisagreeingResultFilesAreRefused) {
  for (int k = 1; k <= 6; ++k) {
    write_file(dir.file("out/instance-" + std::to_string(k) + ".txt"), k <= 3 ? "a\nb\n" : "a\n");
  }
  const Outcome r = run("", "");
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err, "infpsm: " + dir.file("out") +
                       "/: the six result files disagree (2 2 2 1 1 1 lines), as a run cut "
                       "short leaves them; rerun with --resume where its journal is kept, or "
                       "restore the files\n");
  EXPECT_EQ(read_file(dir.file("out/instance-1.txt")), "a\nb\n");
}

}  // namespace
