#include "run/exposure.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "input/inputs.h"
#include "output/result_files.h"
#include "run/documented_interface.h"
#include "run/post_text.h"
#include "run/settings.h"
#include "support/network_text.h"
#include "support/test_files.h"

namespace {

// A post's console text and window w's result line, collected.
std::string post_console(const RunSettings& settings, const PostAnalysis& analysis) {
  std::string text;
  emit_console(settings, analysis, [&text](const char* p, size_t n) { text.append(p, n); });
  return text;
}

std::string post_line(const PostAnalysis& analysis, int window) {
  std::string line;
  const TextOut out = [&line](const char* p, size_t n) { line.append(p, n); };
  const PostAnalysis::Window& w = analysis.windows[static_cast<size_t>(window)];
  emit_sweep(w.plan, w.results, nullptr, &out);
  return line;
}

// (user, adopted, exposure); the user is read back from feature 0, which the
// fixture makes exactly index / 1024.
using Row = std::tuple<int, int, int>;

std::vector<Row> rows_of(const RowTable& a) {
  std::vector<Row> rows;
  EXPECT_EQ(a.features, kFeatureCount);
  EXPECT_EQ(a.values.size(), a.size() * kFeatureCount);
  for (size_t i = 0; i < a.size(); ++i) {
    const int index = static_cast<int>(a.values.at(i * kFeatureCount) * 1024);
    rows.emplace_back(index, a.adopted[i], a.exposure[i]);
  }
  return rows;
}


// The post of the window tests. P is 2012-05-03 10:00. Adopters: A=1
// (+30 h), B=2 (+0 h), C=3 (+3 h), D=4 (+12 h), E=6 (+2 h), F=7 (+100 h),
// G=9 (+3 h, same time as C). Non-adopters: N=5 watches E and F; M=11
// watches E through two edges and D; user 8 reposted before the post and
// watches B and C.
const char* const kWindowsNetwork =
    "12 20\n"
    "0 0\n"
    "1 3 2 0 3 0 4 0\n"
    "2 0\n"
    "3 1 9 0\n"
    "4 0\n"
    "5 2 6 0 7 0\n"
    "6 0\n"
    "7 0\n"
    "8 2 2 0 3 0\n"
    "9 1 3 0\n"
    "10 0\n"
    "11 3 6 0 6 0 4 0\n";

RepostMap windows_reposts() {
  auto at = [](const char* text) { return parse_time(text); };
  return {{1, at("2012-05-04-16:00:00")}, {2, at("2012-05-03-10:30:00")},
          {3, at("2012-05-03-13:00:00")}, {4, at("2012-05-03-22:00:00")},
          {6, at("2012-05-03-12:00:00")}, {7, at("2012-05-07-14:59:59")},
          {8, at("2012-05-03-09:00:00")}, {9, at("2012-05-03-13:00:00")}};
}

// A run that analyses one post at a time through stat_one, with the output
// folder and table given.
struct OnePostRun {
  OnePostRun(const Inputs& inputs, const std::string& folder, int first_post,
             const std::string& table = "")
      : settings(settings_of(folder, table)), run(settings, inputs) {
    run.next_post = first_post;
  }
  static RunSettings settings_of(const std::string& folder, const std::string& table) {
    RunSettings s;
    s.outputpath = folder;
    s.table_file = table;
    return s;
  }
  RunSettings settings;
  RunContext run;
};

class ExposureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    inputs.maxima = {1024, 1024, 1024, 1024};
    for (int i = 0; i < 16; ++i) {
      inputs.users[static_cast<size_t>(i)] = user(i);
      inputs.users[static_cast<size_t>(i)].setBiFollowerCount(i);
    }
  }

  static datetime at(const char* text) { return parse_time(text); }

  TempDir dir;
  Inputs inputs;
};

// The post of kWindowsNetwork, each window's rows in order.
TEST_F(ExposureTest, RowsOfEveryWindowInTheirOrder) {
  load_network_text(dir, kWindowsNetwork, inputs.network);
  const datetime P = at("2012-05-03-10:00:00");
  const RepostMap R = windows_reposts();
  RowTable rows[kWindowCount];
  build_rows(inputs, R, P, rows);
  const std::vector<Row> want[kWindowCount] = {
      {{1, 0, 1}, {2, 1, 0}, {3, 0, 0}, {4, 0, 0}, {6, 0, 0}, {7, 0, 0}, {9, 0, 0}, {5, 0, 0},
       {11, 0, 0}},
      {{1, 0, 2}, {3, 1, 0}, {4, 0, 0}, {6, 1, 0}, {7, 0, 0}, {9, 1, 0}, {5, 0, 1}, {11, 0, 2}},
      {{1, 0, 2}, {4, 0, 0}, {7, 0, 0}, {5, 0, 1}, {11, 0, 2}},
      {{1, 0, 3}, {4, 1, 0}, {7, 0, 0}, {5, 0, 1}, {11, 0, 3}},
      {{1, 1, 3}, {7, 0, 0}, {5, 0, 1}, {11, 0, 3}},
      {{7, 1, 0}, {5, 0, 2}, {11, 0, 3}},
  };
  for (int w = 0; w < kWindowCount; ++w) {
    EXPECT_EQ(rows_of(rows[w]), want[w]) << "window " << w;
  }
}

// P is 2012-05-03 10:00. Adopters: 0 (+24 h, on a window limit), 2 (+0 h,
// follows 3), 3 (+3 h), 4 (+1 h, on a window limit). Non-adopters: 1 follows
// 0, 5 follows 4. An exposure at a limit falls in the next window only, and
// 2 sees 3's repost only after its own, so it gets no exposure from it.
TEST_F(ExposureTest, LimitsAndLaterAdoptersOfTheWatchedUsers) {
  load_network_text(dir, "7 3\n0 0\n1 1 0 0\n2 1 3 0\n3 0\n4 0\n5 1 4 0\n6 0\n",
                    inputs.network);
  const datetime P = at("2012-05-03-10:00:00");
  const RepostMap R = {{0, at("2012-05-04-10:00:00")},
                       {2, at("2012-05-03-10:00:00")},
                       {3, at("2012-05-03-13:00:00")},
                       {4, at("2012-05-03-11:59:59")}};
  RowTable rows[kWindowCount];
  build_rows(inputs, R, P, rows);
  const std::vector<Row> want[kWindowCount] = {
      {{0, 0, 0}, {2, 1, 0}, {3, 0, 0}, {4, 0, 0}, {1, 0, 0}, {5, 0, 0}},
      {{0, 0, 0}, {3, 1, 0}, {4, 1, 0}, {1, 0, 0}, {5, 0, 1}},
      {{0, 0, 0}, {1, 0, 0}, {5, 0, 1}},
      {{0, 0, 0}, {1, 0, 0}, {5, 0, 1}},
      {{0, 1, 0}, {1, 0, 1}, {5, 0, 1}},
      {{1, 0, 1}, {5, 0, 1}},
  };
  for (int w = 0; w < kWindowCount; ++w) {
    EXPECT_EQ(rows_of(rows[w]), want[w]) << "window " << w;
  }
}

// The post of kWindowsNetwork under --exposure prospective:
// the audience is 1, 3, 5, 9 and 11 (8 reposted before the post), each
// exposure counted at the window's start (0, 1, 5, 10, 24, 48 h), an
// adopter's rows ending with its own window. 3 and 9 reposted at the same
// time, so neither was exposed by the other before its window began.
TEST_F(ExposureTest, ProspectiveRowsCountExposuresAtEachWindowsStart) {
  load_network_text(dir, kWindowsNetwork, inputs.network);
  const datetime P = at("2012-05-03-10:00:00");
  const RepostMap R = windows_reposts();
  RowTable rows[kWindowCount];
  RowBuildScratch scratch;
  build_prospective_rows(inputs, R, P, rows, scratch, true);
  const std::vector<Row> want[kWindowCount] = {
      {{1, 0, 0}, {3, 0, 0}, {5, 0, 0}, {9, 0, 0}, {11, 0, 0}},
      {{1, 0, 1}, {3, 1, 0}, {5, 0, 0}, {9, 1, 0}, {11, 0, 0}},
      {{1, 0, 2}, {5, 0, 1}, {11, 0, 2}},
      {{1, 0, 2}, {5, 0, 1}, {11, 0, 2}},
      {{1, 1, 3}, {5, 0, 1}, {11, 0, 3}},
      {{5, 0, 1}, {11, 0, 3}},
  };
  for (int w = 0; w < kWindowCount; ++w) {
    EXPECT_EQ(rows_of(rows[w]), want[w]) << "window " << w;
    std::vector<int> users_of_rows;
    for (const Row& r : want[w]) users_of_rows.push_back(std::get<0>(r));
    EXPECT_EQ(rows[w].user, users_of_rows) << "window " << w;
  }
}

// A repost at exactly the post's time is there at the first window's start
// (5 sees 2 in the 1 h window) and its author is never at risk; a user's
// own repost does not expose them (3 follows itself and nobody else).
TEST_F(ExposureTest, ProspectiveRowsAtThePostsOwnTime) {
  load_network_text(dir, "7 5\n0 0\n1 1 0 0\n2 1 3 0\n3 1 3 0\n4 0\n5 2 2 0 4 0\n6 0\n",
                    inputs.network);
  const datetime P = at("2012-05-03-10:00:00");
  const RepostMap R = {{0, at("2012-05-04-10:00:00")},
                       {2, at("2012-05-03-10:00:00")},
                       {3, at("2012-05-03-13:00:00")},
                       {4, at("2012-05-03-11:59:59")}};
  RowTable rows[kWindowCount];
  RowBuildScratch scratch;
  build_prospective_rows(inputs, R, P, rows, scratch);
  const std::vector<Row> want[kWindowCount] = {
      {{1, 0, 0}, {5, 0, 1}}, {{1, 0, 0}, {5, 0, 1}}, {{1, 0, 0}, {5, 0, 2}},
      {{1, 0, 0}, {5, 0, 2}}, {{1, 0, 0}, {5, 0, 2}}, {{1, 0, 1}, {5, 0, 2}},
  };
  for (int w = 0; w < kWindowCount; ++w) {
    EXPECT_EQ(rows_of(rows[w]), want[w]) << "window " << w;
  }
}

TEST(RowFeaturesTest, LogCountsFlagsAndAnInterceptUnderTheLogDesign) {
  Inputs inputs;
  user& u = inputs.users[3];
  u = user(3);
  u.setBiFollowerCount(0);
  u.setFollowerCount(99);
  u.setFolloweeCount(1);
  u.setTweetCount(2147483647);
  u.setGender("f");
  u.setVerified("False");
  inputs.maxima = {100, 100, 100, 100};
  ASSERT_EQ(row_feature_count(FeatureDesign::kLog), 7);
  double got[kMaxRowFeatures];
  row_features(inputs, FeatureDesign::kLog, 3, got);
  const double want[kMaxRowFeatures] = {0.0, std::log(100.0), std::log(2.0),
                                        std::log1p(2147483647.0), 1.0, 0.0, 1.0};
  for (int i = 0; i < kMaxRowFeatures; ++i) EXPECT_DOUBLE_EQ(got[i], want[i]) << "feature " << i;
  EXPECT_EQ(row_feature_count(FeatureDesign::kScaled), kFeatureCount);
  row_features(inputs, FeatureDesign::kScaled, 3, got);
  EXPECT_EQ(got[1], 0.99);
}

TEST_F(ExposureTest, EmptyPostGivesNoRows) {
  load_network_text(dir, "2 1\n0 1 1 0\n1 0\n", inputs.network);
  RowTable rows[kWindowCount];
  build_rows(inputs, RepostMap{}, at("2012-05-03-10:00:00"), rows);
  // Only a repost before the post: still nothing.
  build_rows(inputs, RepostMap{{1, at("2012-05-03-09:00:00")}}, at("2012-05-03-10:00:00"), rows);
  for (const RowTable& a : rows) EXPECT_EQ(a.size(), 0u);
}

TEST(AddFeatureTest, NormalisedCountsThenFlags) {
  Inputs inputs;
  user& u = inputs.users[3];
  u = user(3);
  u.setBiFollowerCount(5);
  u.setFollowerCount(10);
  u.setFolloweeCount(0);
  u.setTweetCount(7);
  u.setGender("f");
  u.setVerified("True");
  inputs.users[4] = user(4);
  const struct {
    int index;
    int max_bi, max_followers, max_followees, max_tweets;
    std::vector<double> want;
  } cases[] = {
      {3, 10, 40, 8, 7, {0.5, 0.25, 0.0, 1.0, 1.0, 1.0}},
      // A maximum of 0 gives 0, never 0/0.
      {3, 10, 40, 0, 0, {0.5, 0.25, 0.0, 0.0, 1.0, 1.0}},
      {4, 0, 0, 0, 0, {0, 0, 0, 0, 0, 0}},
      {4, 3, 3, 3, 3, {0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    inputs.maxima = {c.max_bi, c.max_followers, c.max_followees, c.max_tweets};
    double features[kFeatureCount];
    addFeature(inputs, c.index, features);
    for (size_t i = 0; i < 6; ++i) {
      EXPECT_FALSE(std::isnan(features[i]));
      EXPECT_EQ(features[i], c.want[i]) << "user " << c.index << " feature " << i;
    }
  }
}

TEST_F(ExposureTest, PostWithoutRowsAnalysesSixEmptyWindows) {
  load_network_text(dir, "1 0\n0 0\n", inputs.network);
  const RunSettings settings;
  const RunContext run(settings, inputs);
  const PostAnalysis result = analyse_post(run, 7, RepostMap{}, at("2012-05-03-10:00:00"));
  EXPECT_EQ(post_console(settings, result), "=====post i = 7\n");
  for (int w = 0; w < kWindowCount; ++w) EXPECT_EQ(post_line(result, w), "\n");
}

// What the workers keep between posts is the run's: a second run in the
// same process starts with nothing counted, whatever the first one kept,
// and its analysis of the same post is the same.
TEST_F(ExposureTest, KeptBuffersBelongToTheirRun) {
  load_network_text(dir, kWindowsNetwork, inputs.network);
  const RunSettings settings;
  const datetime P = at("2012-05-03-10:00:00");
  const RepostMap R = windows_reposts();
  std::string first_console;
  std::string first_lines;
  {
    const RunContext first(settings, inputs);
    const PostAnalysis result = analyse_post(first, 0, R, P);
    ASSERT_TRUE(result.input_error.empty()) << result.input_error;
    first_console = post_console(settings, result);
    for (int w = 0; w < kWindowCount; ++w) first_lines += post_line(result, w);
    EXPECT_GT(first.buffers.kept_bytes(), 0u);
  }
  const RunContext second(settings, inputs);
  EXPECT_EQ(second.buffers.kept_bytes(), 0u);
  const PostAnalysis again = analyse_post(second, 0, R, P);
  std::string lines;
  for (int w = 0; w < kWindowCount; ++w) lines += post_line(again, w);
  EXPECT_EQ(post_console(settings, again), first_console);
  EXPECT_EQ(lines, first_lines);
  EXPECT_GT(second.buffers.kept_bytes(), 0u);
}

TEST_F(ExposureTest, StatOneAppendsOneLinePerWindowAndCountsPosts) {
  load_network_text(dir, "1 0\n0 0\n", inputs.network);
  // Output folders of any length work.
  std::string folder = dir.path();
  while (folder.size() < 300) {
    folder += "/" + std::string(40, 'd');
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  }
  OnePostRun one(inputs, folder + "/", 0);
  RepostMap R;
  datetime P = at("2012-05-03-10:00:00");
  std::string error;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(stat_one(one.run, 0, "a", 0, R, P, error)) << error;
  ASSERT_TRUE(stat_one(one.run, 0, "b", 0, R, P, error)) << error;
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "=====post i = 0\n=====post i = 1\n");
  EXPECT_EQ(one.run.next_post, 2);
  for (int k = 1; k <= kWindowCount; ++k) {
    EXPECT_EQ(one.run.outputs.result_path(k),
              one.settings.outputpath + "instance-" + std::to_string(k) + ".txt");
    EXPECT_EQ(read_file(one.run.outputs.result_path(k)), "\n\n");
  }
}

// The five-argument form reaches the run only through its binding, so the
// binding must carry both the run and the first failure, and a failure
// must stop the posts after it as the run would.
TEST_F(ExposureTest, TheDocumentedStatOneWorksInTheBoundRunAndKeepsItsFirstFailure) {
  load_network_text(dir, "1 0\n0 0\n", inputs.network);
  RepostMap R;
  datetime P = at("2012-05-03-10:00:00");
  OnePostRun good(inputs, dir.path() + "/", 3);
  OnePostRun bad(inputs, dir.file("missing-folder") + "/", 7);
  testing::internal::CaptureStdout();
  stat_one(0, "unbound", 0, R, P);  // no run bound: nothing happens
  {
    HistoricalRun outer(good.run);
    stat_one(0, "a", 0, R, P);
    {
      HistoricalRun inner(bad.run);
      stat_one(0, "b", 0, R, P);
      stat_one(0, "c", 0, R, P);  // after a failure: nothing happens
      EXPECT_EQ(inner.error(),
                bad.settings.outputpath +
                    "instance-1.txt: cannot open: No such file or directory (post 7; this "
                    "post's lines were removed from all six files)");
    }
    stat_one(0, "d", 0, R, P);  // the outer binding counts again
    EXPECT_EQ(outer.error(), "");
  }
  stat_one(0, "unbound again", 0, R, P);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "=====post i = 3\n=====post i = 7\n=====post i = 4\n");
  EXPECT_EQ(good.run.next_post, 5);
  EXPECT_EQ(bad.run.next_post, 8);
  EXPECT_EQ(read_file(good.run.outputs.result_path(1)), "\n\n");
}

TEST_F(ExposureTest, ResultFilesThatCannotBeOpenedOrWrittenAreErrors) {
  load_network_text(dir, "1 0\n0 0\n", inputs.network);
  RepostMap R;
  datetime P = at("2012-05-03-10:00:00");
  std::string error;
  OnePostRun one(inputs, dir.file("missing-folder") + "/", 4);
  EXPECT_FALSE(check_result_files(one.run.outputs, error));
  EXPECT_EQ(error,
            one.settings.outputpath + "instance-1.txt: cannot open: No such file or directory");
  testing::internal::CaptureStdout();
  EXPECT_FALSE(stat_one(one.run, 0, "a", 0, R, P, error));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(error, one.settings.outputpath +
                       "instance-1.txt: cannot open: No such file or directory (post 4; this "
                       "post's lines were removed from all six files)");
}

TEST_F(ExposureTest, AFailedWritePutsBackThePostsLines) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  load_network_text(dir, "1 0\n0 0\n", inputs.network);
  RepostMap R;
  datetime P = at("2012-05-03-10:00:00");
  std::string error;
  OnePostRun one(inputs, dir.path() + "/", 5);
  const OutputSet& files = one.run.outputs;
  // Window file 3 cannot take its line: files 1 and 2, already written,
  // are put back, the files the post would have created are not left
  // behind, and a file after it is untouched.
  write_file(files.result_path(1), "earlier post\n");
  write_file(files.result_path(4), "earlier post\n");
  ASSERT_EQ(symlink("/dev/full", files.result_path(3).c_str()), 0);
  EXPECT_TRUE(check_result_files(files, error)) << error;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(stat_one(one.run, 0, "a", 0, R, P, error));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(error, files.result_path(3) +
                       ": cannot write: No space left on device (post 5; this post's lines "
                       "were removed from all six files)");
  EXPECT_EQ(read_file(files.result_path(1)), "earlier post\n");
  EXPECT_FALSE(std::filesystem::exists(files.result_path(2)));
  EXPECT_EQ(read_file(files.result_path(4)), "earlier post\n");
  for (int k : {5, 6}) EXPECT_FALSE(std::filesystem::exists(files.result_path(k))) << k;
}

// The tidy table belongs to the post's commit: when it cannot take the
// post's rows, the six result files lose the post's lines too.
TEST_F(ExposureTest, AFailedTableWritePutsBackTheResultLines) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  OutputSet files;
  files.folder = dir.path() + "/";
  files.table = dir.file("table.csv");
  for (int k = 1; k <= kWindowCount; ++k) write_file(files.result_path(k), "earlier post\n");
  ASSERT_EQ(symlink("/dev/full", files.table.c_str()), 0);
  const std::string line = "1\t0\t0\t0\t\t\n";
  const std::string rows = "3,a,t,1,1\n";
  const auto text = [](const std::string& t) {
    return [&t](const TextOut& out) { out(t.data(), t.size()); };
  };
  std::vector<PostOutput> outputs;
  for (int k = 1; k <= kWindowCount; ++k) {
    outputs.push_back({files.result_path(k), text(line)});
  }
  outputs.push_back({files.table, text(rows)});
  std::string error;
  EXPECT_FALSE(append_post_outputs(3, outputs, error));
  EXPECT_EQ(error, dir.file("table.csv") +
                       ": cannot write: No space left on device (post 3; this post's lines "
                       "were removed from all seven files)");
  for (int k = 1; k <= kWindowCount; ++k) {
    EXPECT_EQ(read_file(files.result_path(k)), "earlier post\n");
  }
}

TEST_F(ExposureTest, TheResultFileCheckCreatesAndChangesNothing) {
  write_file(dir.file("plain-file"), "x");
  std::filesystem::create_directory(dir.file("empty"));
  std::filesystem::create_directory(dir.file("some"));
  write_file(dir.file("some/instance-2.txt"), "kept\n");
  std::filesystem::create_directory(dir.file("some/instance-5.txt"));
  std::filesystem::create_directory(dir.file("full"));
  for (int k = 1; k <= kWindowCount; ++k) {
    write_file(dir.file("full/instance-" + std::to_string(k) + ".txt"), "kept\n");
  }
  const struct {
    std::string folder;
    std::string error;  // empty: the check passes
  } cases[] = {
      {dir.file("empty"), ""},
      {dir.file("full"), ""},
      {dir.file("some"), dir.file("some/instance-5.txt") + ": cannot open: Is a directory"},
      {dir.file("plain-file"), dir.file("plain-file/instance-1.txt") + ": cannot open: Not a "
                                                                          "directory"},
  };
  for (const auto& c : cases) {
    OutputSet files;
    files.folder = c.folder + "/";
    std::string error;
    EXPECT_EQ(check_result_files(files, error), c.error.empty()) << c.folder;
    EXPECT_EQ(error, c.error);
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.file("empty")));
  EXPECT_EQ(read_file(dir.file("some/instance-2.txt")), "kept\n");
  EXPECT_FALSE(std::filesystem::exists(dir.file("some/instance-1.txt")));
  for (int k = 1; k <= kWindowCount; ++k) {
    EXPECT_EQ(read_file(dir.file("full/instance-" + std::to_string(k) + ".txt")), "kept\n");
  }
}

}  // namespace
