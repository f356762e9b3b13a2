// The run's output does not depend on how many threads produce it: standard
// output and the six result files are byte-identical to the single-thread
// run, and to the fixtures recorded from the single-thread build. The runs
// also write the tidy table, which must leave that output alone and be the
// same at every thread count.
//
// fixtures/sample: the bundled sample. fixtures/cascades: the data set of
//   infpsm-gen --users 2000 --edges 40000 --posts 30 --seed 3 --spread 200
// (cascades of up to 200 reposters, up to 21 thresholds and over 600 fits).
// Both were run from a folder holding the inputs under in/NAME/ with
// relative paths and -o NAME/, as the test runs them.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/same_text.h"
#include "support/test_files.h"

namespace {

const char* const kOutputs[] = {"stdout.txt",     "instance-1.txt", "instance-2.txt",
                                "instance-3.txt", "instance-4.txt", "instance-5.txt",
                                "instance-6.txt"};

struct DataSet {
  const char* name;
  const char* network;
  const char* adoptions;
  const char* profile1;
  const char* profile2;
  const char* usermap;
};

// Runs infpsm in dir on in/NAME/ with the given thread count (and extra
// words) into dir/OUT/.
int run_infpsm(const TempDir& dir, const DataSet& set, const std::string& out, int threads,
               const std::string& extra = "") {
  const std::string in = std::string("in/") + set.name + "/";
  std::filesystem::create_directory(dir.file(out));
  const std::string command = "cd '" + dir.path() + "' && '" + INFPSM_BINARY + "' -g " + in +
                              set.network + " -a " + in + set.adoptions + " -u " + in +
                              set.profile1 + " -u2 " + in + set.profile2 + " -m " + in +
                              set.usermap + " -o " + out + "/ --threads " +
                              std::to_string(threads) + extra + " --table " + out +
                              ".csv > " + out + "/stdout.txt 2> " + out + ".err";
  return run_command(command);
}

// The generator writes the sample's file names.
const DataSet kSample = {"sample", "network_sample.txt", "adoptions.txt",
                         "user_profile.txt", "user_profile2.txt", "usermapfile.txt"};
const DataSet kCascades = {"cascades", "network_sample.txt", "adoptions.txt",
                           "user_profile.txt", "user_profile2.txt", "usermapfile.txt"};

class ThreadsTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir.file("in"));
    const std::string name = GetParam();
    if (name == "sample") {
      std::filesystem::copy("../../data/sample", dir.file("in/sample"));
    } else {
      const std::string command = std::string("'") + INFPSM_GEN_BINARY + "' --out '" +
                                  dir.file("in/cascades") +
                                  "' --users 2000 --edges 40000 --posts 30 --seed 3 --spread 200"
                                  " > /dev/null";
      ASSERT_EQ(run_command(command), 0);
    }
  }
  TempDir dir;
};

TEST_P(ThreadsTest, OutputIsTheRecordedOneAtEveryThreadCount) {
  const std::string name = GetParam();
  const std::string fixtures = "fixtures/" + name + "/";
  // Thread counts; then with the vector exp and log switched off; then with
  // the smallest memory budget, which admits the larger posts one at a time
  // and runs their fits one or a few at once in buffers of their own, their
  // vector passes reading the rows in place; then with a budget that lets
  // some posts that run alone lay their blocks and keep their buffers, and
  // others not (on the cascades: posts of every kind).
  const struct {
    int threads;
    const char* extra;
  } runs[] = {{1, ""},
              {2, ""},
              {3, ""},
              {8, ""},
              {1, " --no-vector-math"},
              {8, " --no-vector-math"},
              {1, " --memory 1M"},
              {2, " --memory 1M"},
              {3, " --memory 1M"},
              {8, " --memory 1M"},
              {2, " --memory 2M"},
              {8, " --memory 2M"}};
  int index = 0;
  for (const auto& run : runs) {
    const int threads = run.threads;
    const std::string out = "t" + std::to_string(threads) + "-" + std::to_string(index++);
    const DataSet& set = name == kSample.name ? kSample : kCascades;
    ASSERT_EQ(run_infpsm(dir, set, out, threads, run.extra), 0)
        << read_file(dir.file(out + ".err"));
    EXPECT_EQ(read_file(dir.file(out + ".err")), "") << threads << " threads";
    for (const char* file : kOutputs) {
      const std::string want = read_file(fixtures + file);
      ASSERT_FALSE(want.empty()) << fixtures + file;
      // Not EXPECT_EQ on the texts: a 150 KB difference would drown the log.
      EXPECT_TRUE(SameText(read_file(dir.file(out + "/" + file)), want))
          << name << ": " << file << " differs with " << threads << " threads" << run.extra;
    }
    const std::string table = read_file(dir.file(out + ".csv"));
    EXPECT_EQ(table.compare(0, 52, "#infpsm-table version=2 placebo_runs=0\npost,post_id,"), 0);
    EXPECT_TRUE(table == read_file(dir.file("t1-0.csv")))
        << "table differs with " << threads << run.extra;
  }
}

INSTANTIATE_TEST_SUITE_P(DataSets, ThreadsTest, ::testing::Values("sample", "cascades"));

}  // namespace
