// The opt-in designs and the time-shuffle placebo: the shuffle itself, and
// whole runs on a generated data set with large cascades. Neither may touch
// what a run prints or appends to the six result files unless asked to, and
// like every output they must not depend on the thread count.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run/post_analysis.h"
#include "support/same_text.h"
#include "support/test_files.h"

namespace {

datetime at(const char* text) { return parse_time(text); }

TEST(PlaceboShuffle, PermutesTheTimesAtOrAfterThePostAmongTheirUsers) {
  const datetime P = at("2012-05-03-10:00:00");
  const RepostMap R = {{2, at("2012-05-03-09:00:00")}, {4, at("2012-05-03-10:00:00")},
                       {5, at("2012-05-03-11:00:00")}, {7, at("2012-05-03-12:00:00")},
                       {8, at("2012-05-04-13:00:00")}, {9, at("2012-05-05-14:00:00")},
                       {11, at("2012-05-06-15:00:00")}};
  auto times_of = [](const RepostMap& m) {
    std::vector<std::string> t;
    for (const auto& e : m) {
      char text[32];
      std::snprintf(text, sizeof text, "%d-%d-%d", e.second.day, e.second.hour, e.first);
      t.push_back(text);
    }
    return t;
  };
  std::set<std::vector<std::string>> seen;
  for (int run = 1; run <= 20; ++run) {
    const RepostMap s = shuffled_reposts(R, P, 1, 3, run);
    ASSERT_EQ(s.size(), R.size());
    // The same users, the repost before the post in place, the same times.
    std::multiset<std::pair<int, int>> before, after;
    for (auto a = R.begin(), b = s.begin(); a != R.end(); ++a, ++b) {
      ASSERT_EQ(a->first, b->first);
      before.insert({a->second.day, a->second.hour});
      after.insert({b->second.day, b->second.hour});
    }
    EXPECT_EQ(after, before);
    EXPECT_EQ(s.at(2).hour, 9);
    seen.insert(times_of(s));
    // Seeded: the same (seed, post, run) gives the same shuffle.
    EXPECT_EQ(times_of(shuffled_reposts(R, P, 1, 3, run)), times_of(s));
  }
  // Six times give 720 orders; 20 runs all alike would be no shuffle.
  EXPECT_GT(seen.size(), 15u);
  // The shuffle is part of what a seed means: pinned, so that a change of
  // the draws is a decision and not an accident.
  const RepostMap pinned = shuffled_reposts(R, P, 1, 3, 1);
  std::string hours;
  for (const auto& e : pinned) hours += std::to_string(e.second.hour) + " ";
  EXPECT_EQ(hours, "9 11 14 13 15 12 10 ");
  EXPECT_NE(times_of(shuffled_reposts(R, P, 2, 3, 1)), times_of(pinned));
  EXPECT_NE(times_of(shuffled_reposts(R, P, 1, 4, 1)), times_of(pinned));
}

class DesignRuns : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    const std::string command = std::string("'") + INFPSM_GEN_BINARY + "' --out '" +
                                dir_->file("in/cascades") +
                                "' --users 2000 --edges 40000 --posts 30 --seed 3 --spread 200"
                                " > /dev/null";
    ASSERT_EQ(run_command(command), 0);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  // Runs infpsm in dir on in/cascades/ with relative paths, as the recorded
  // output was made, into dir/OUT/ with the table dir/OUT.csv.
  static int infpsm(const std::string& out, const std::string& options) {
    const std::string in = "in/cascades/";
    std::filesystem::create_directory(dir_->file(out));
    return run_command("cd '" + dir_->path() + "' && '" + INFPSM_BINARY + "' -g " + in +
               "network_sample.txt -a " + in + "adoptions.txt -u " + in + "user_profile.txt -u2 " +
               in + "user_profile2.txt -m " + in + "usermapfile.txt -o " + out + "/ --table " +
               out + ".csv " + options + " > " + out + "/stdout.txt 2> " + out + ".err");
  }
  static std::string file(const std::string& name) { return read_file(dir_->file(name)); }
  static TempDir* dir_;
};

TempDir* DesignRuns::dir_ = nullptr;

const char* const kOutputs[] = {"stdout.txt",     "instance-1.txt", "instance-2.txt",
                                "instance-3.txt", "instance-4.txt", "instance-5.txt",
                                "instance-6.txt"};

// The placebo goes to the table alone: standard output and the result files
// are the recorded ones, run 0 of the table is the table of a run without
// placebo, and the table is the same at 1 and 4 threads.
TEST_F(DesignRuns, PlaceboRunsGoToTheTableOnly) {
  ASSERT_EQ(infpsm("plain", "--threads 2"), 0) << file("plain.err");
  ASSERT_EQ(infpsm("p1", "--threads 1 --placebo shuffle --placebo-runs 3 --seed 9"), 0)
      << file("p1.err");
  ASSERT_EQ(infpsm("p4", "--threads 4 --placebo shuffle --placebo-runs 3 --seed 9"), 0)
      << file("p4.err");
  ASSERT_EQ(infpsm("s", "--threads 4 --placebo shuffle --placebo-runs 3 --seed 10"), 0)
      << file("s.err");
  for (const char* name : kOutputs) {
    const std::string want = read_file(std::string("fixtures/cascades/") + name);
    EXPECT_TRUE(SameText(file(std::string("p1/") + name), want)) << name;
    EXPECT_TRUE(SameText(file(std::string("p4/") + name), want)) << name;
  }
  EXPECT_TRUE(file("p1.csv") == file("p4.csv"));
  EXPECT_FALSE(file("s.csv") == file("p4.csv"));

  const std::vector<std::string> plain = lines_of(file("plain.csv"));
  const std::vector<std::string> placebo = lines_of(file("p4.csv"));
  ASSERT_FALSE(plain.empty());
  ASSERT_FALSE(placebo.empty());
  // The version line records the runs; the header gains their column.
  EXPECT_EQ(plain[0], "#infpsm-table version=2 placebo_runs=0");
  EXPECT_EQ(placebo[0], "#infpsm-table version=2 placebo_runs=3");
  EXPECT_EQ(placebo[1], plain[1] + ",placebo_run");
  std::vector<std::string> observed;
  std::set<std::string> runs;
  for (size_t i = 2; i < placebo.size(); ++i) {
    const std::string& line = placebo[i];
    const std::string run = line.substr(line.rfind(',') + 1);
    runs.insert(run);
    if (run == "0") observed.push_back(line.substr(0, line.rfind(',')));
  }
  EXPECT_EQ(observed, std::vector<std::string>(plain.begin() + 2, plain.end()));
  EXPECT_EQ(runs, (std::set<std::string>{"0", "1", "2", "3"}));
}

// Each design changes the numbers (else it would not be applied) but not
// the form of the output, and not with the thread count.
TEST_F(DesignRuns, EveryDesignRunsAndIsTheSameAtEveryThreadCount) {
  const char* const designs[] = {"--features log", "--exposure prospective", "--match nearest",
                                 "--caliper 0.2",
                                 "--features log --exposure prospective --match nearest --caliper 0.2"};
  int index = 0;
  for (const char* design : designs) {
    const std::string a = "d" + std::to_string(index) + "a";
    const std::string b = "d" + std::to_string(index) + "b";
    ++index;
    ASSERT_EQ(infpsm(a, std::string("--threads 1 ") + design), 0) << design << file(a + ".err");
    ASSERT_EQ(infpsm(b, std::string("--threads 4 ") + design), 0) << design << file(b + ".err");
    bool differs = false;
    for (const char* name : kOutputs) {
      EXPECT_TRUE(file(a + "/" + name) == file(b + "/" + name)) << design << " " << name;
      differs = differs || file(a + "/" + name) !=
                               read_file(std::string("fixtures/cascades/") + name);
      // One line for each of the 29 posts the run analyses.
      if (std::string(name) != "stdout.txt") {
        EXPECT_EQ(lines_of(file(a + "/" + name)).size(), 29u) << design << " " << name;
      }
    }
    EXPECT_TRUE(differs) << design;
    EXPECT_TRUE(file(a + ".csv") == file(b + ".csv")) << design;
    EXPECT_EQ(lines_of(file(a + ".csv"))[0], lines_of(file("d0a.csv"))[0]) << design;
  }
}

}  // namespace
