#include "input/inputs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/test_files.h"
#include "util/checksum.h"

namespace {

// Node 1 is followed by 0 and 2; node 2 by 0.
const char* const kNetwork = "3 3\n0 2 1 0 2 0\n1 0\n2 1 1 0\n";
// Ids 100 and 200 become users 0 and 1; reading stops at the word.
const char* const kMap = "100\n200\nnot-a-number\n";

// One 15-line profile record: id, bi-followers, city, verified, followers,
// location, province, followees, name, gender, created, verified type,
// posts, description, separator.
std::string profile(const std::string& id, int bi, int followers, int followees, int posts) {
  return id + "\n" + std::to_string(bi) + "\n11\nTrue\n" + std::to_string(followers) +
         "\nsomewhere\n12\n" + std::to_string(followees) + "\nsomeone\nf\n2011-01-01\n-1\n" +
         std::to_string(posts) + "\nabout\n----\n";
}

struct Load {
  bool ok = false;
  std::string error;
  std::vector<bool> steps;  // each loader's outcome, as the step was told
  std::vector<std::string> warnings;
  std::string out;
};

// Loads with a step that stops the load after `stop_after` loaders (-1:
// never), as the other processes of a team would by failing there.
Load load(const InputFiles& files, Inputs& inputs, int stop_after = -1) {
  Load r;
  const InputWarnings warn = [&r](const std::string& w) { r.warnings.push_back(w); };
  const InputStep step = [&r, stop_after](bool ok) {
    r.steps.push_back(ok);
    if (static_cast<int>(r.steps.size()) == stop_after) return false;
    return ok;
  };
  testing::internal::CaptureStdout();
  r.ok = load_inputs(files, inputs, warn, step, r.error);
  r.out = testing::internal::GetCapturedStdout();
  return r;
}

class LoadInputsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(dir.file("net.txt"), kNetwork);
    write_file(dir.file("map.txt"), kMap);
    write_file(dir.file("p1.txt"), profile("200", 5, 10, 20, 40) + profile("999", 1, 1, 1, 1));
    write_file(dir.file("p2.txt"), profile("100", 7, 3, 30, 2));
    files.network_file = dir.file("net.txt");
    files.usermapfile = dir.file("map.txt");
    files.profile_files = {dir.file("p1.txt"), dir.file("p2.txt")};
    files.network_options.progress_line = false;
  }

  TempDir dir;
  InputFiles files;
};

TEST_F(LoadInputsTest, LoadsEveryPartAndWarnsInTheOrderMet) {
  Inputs inputs;
  const Load r = load(files, inputs);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.steps, (std::vector<bool>{true, true, true}));
  EXPECT_EQ(inputs.network.node_count, 3);
  ASSERT_EQ(inputs.network.list_size(1), 2);
  EXPECT_EQ(inputs.network.list_source(1, 0), 0);
  EXPECT_EQ(inputs.network.list_source(1, 1), 2);
  EXPECT_EQ(inputs.usermap, (std::map<int, int>{{100, 0}, {200, 1}}));
  EXPECT_EQ(inputs.users.size(), static_cast<size_t>(kUserTableSize));
  EXPECT_EQ(inputs.users[0].getBiFollowerCount(), 7);
  EXPECT_EQ(inputs.users[0].getFolloweeCount(), 30);
  EXPECT_EQ(inputs.users[1].getFollowerCount(), 10);
  EXPECT_EQ(inputs.users[1].getTweetCount(), 40);
  EXPECT_EQ(inputs.users[1].getGender(), 1);
  EXPECT_EQ(inputs.users[1].getVerified(), 1);
  // The maxima run over both files, the unmatched record included.
  EXPECT_EQ(inputs.maxima.bi_followers_count, 7);
  EXPECT_EQ(inputs.maxima.followers_count, 10);
  EXPECT_EQ(inputs.maxima.followee_count, 30);
  EXPECT_EQ(inputs.maxima.tweet_count, 40);
  EXPECT_EQ(r.warnings,
            (std::vector<std::string>{
                dir.file("map.txt") +
                    ":3: user map reading stopped at 'not-a-number' (not a number); 2 ids read",
                "1 profile records name an external id that is not in the user map; they were "
                "skipped"}));
  // The loaders' lines in order, the last one once everything is in.
  size_t at = 0;
  for (const char* line : {"load network\n", "network done\n", "load user map 1\n",
                           "load user map done\n", "load user profile\n",
                           "load user map and profile done\n"}) {
    const size_t found = r.out.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << " after offset " << at << " in:\n" << r.out;
    at = found;
  }
  EXPECT_EQ(r.out.size(), at + std::string("load user map and profile done\n").size());
}

// A loader that fails stops the load there: the next loader reads nothing,
// and the last line is not printed.
TEST_F(LoadInputsTest, StopsAtTheFirstLoaderThatFails) {
  const struct {
    std::string what;
    std::string InputFiles::*path;  // set to a missing file; null: the profiles
    std::vector<bool> steps;
  } cases[] = {
      {"network", &InputFiles::network_file, {false}},
      {"user map", &InputFiles::usermapfile, {true, false}},
      {"profiles", nullptr, {true, true, false}},
  };
  for (const auto& c : cases) {
    InputFiles broken = files;
    const std::string missing = dir.file("absent.txt");
    if (c.path) {
      broken.*c.path = missing;
    } else {
      broken.profile_files[1] = missing;
    }
    Inputs inputs;
    const Load r = load(broken, inputs);
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_EQ(r.error, missing + ": cannot open: No such file or directory") << c.what;
    EXPECT_EQ(r.steps, c.steps) << c.what;
    EXPECT_EQ(r.out.find("load user map and profile done"), std::string::npos) << c.what;
    if (c.steps.size() == 1) {
      EXPECT_TRUE(inputs.usermap.empty());
    }
    // Neither profile file is stored when one of them fails.
    EXPECT_EQ(inputs.users[1].getFollowerCount(), 0) << c.what;
  }
}

// A step that says stop (another process failed at that loader) ends the
// load after it, though this process's loader succeeded.
TEST_F(LoadInputsTest, AStepThatSaysStopEndsTheLoad) {
  for (int stop_after = 1; stop_after <= 3; ++stop_after) {
    Inputs inputs;
    const Load r = load(files, inputs, stop_after);
    EXPECT_FALSE(r.ok) << stop_after;
    EXPECT_EQ(r.steps, std::vector<bool>(static_cast<size_t>(stop_after), true));
    EXPECT_EQ(inputs.usermap.empty(), stop_after < 2) << stop_after;
    EXPECT_EQ(r.out.find("load user profile") != std::string::npos, stop_after == 3) << stop_after;
    EXPECT_EQ(r.out.find("load user map and profile done"), std::string::npos) << stop_after;
  }
}

std::uint64_t checksum_of(const std::string& text) {
  Checksum sum;
  sum.add(text.data(), text.size());
  return sum.value();
}

// The ranks of a job compare every file's checksum; a single process takes
// none.
TEST_F(LoadInputsTest, TakesEveryFilesChecksumOnlyWhenAsked) {
  for (const bool wanted : {false, true}) {
    InputFiles asked = files;
    asked.checksums = wanted;
    Inputs inputs;
    const Load r = load(asked, inputs);
    ASSERT_TRUE(r.ok) << r.error;
    if (!wanted) {
      EXPECT_TRUE(inputs.checksums.empty());
      continue;
    }
    std::vector<std::string> paths;
    for (const auto& entry : inputs.checksums) paths.push_back(entry.first);
    EXPECT_EQ(paths, (std::vector<std::string>{dir.file("map.txt"), dir.file("net.txt"),
                                               dir.file("p1.txt"), dir.file("p2.txt")}));
    for (const char* name : {"map.txt", "p1.txt", "p2.txt"}) {
      EXPECT_EQ(InputChecksum(inputs.checksums, dir.file(name)),
                checksum_of(read_file(dir.file(name))))
          << name;
    }
    EXPECT_NE(InputChecksum(inputs.checksums, dir.file("net.txt")), 0u);
    EXPECT_EQ(InputChecksum(inputs.checksums, dir.file("absent.txt")), 0u);
  }
}

}  // namespace
