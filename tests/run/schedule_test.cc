// The rules of the ordered commit, which the run on one thread, on several
// and over a cluster's ranks share: posts are committed in log order, bad
// input stops the run at its post's turn, a failed commit stops it, a stop
// signal ends it after the post being committed unless every post is
// committed; and the run itself at one and at several threads.
#include "run/schedule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "input/inputs.h"
#include "run/run.h"
#include "support/network_text.h"
#include "support/test_files.h"
#include "util/parallel.h"

namespace {

PostAnalysis result(long post, const std::string& input_error = "") {
  PostAnalysis a;
  a.header = "post " + std::to_string(post) + "\n";
  a.input_error = input_error;
  return a;
}

TEST(OrderedCommitTest, EachRuleStopsTheRunAtItsPost) {
  const long kPosts = 6;
  const struct {
    const char* what;
    long bad_input_at;     // -1: none
    long failing_commit;   // -1: none
    long signal_after;     // the signal arrives once this many posts are committed; -1: none
    std::vector<long> committed;
    RunStatus status;
    std::string message;
    int signal;
  } cases[] = {
      {"every post", -1, -1, -1, {0, 1, 2, 3, 4, 5}, RunStatus::kOk, "", 0},
      {"bad input at post 3's turn", 3, -1, -1, {0, 1, 2}, RunStatus::kBadInput, "post 3 bad", 0},
      {"a failed commit at post 2", -1, 2, -1, {0, 1}, RunStatus::kBadOutput, "cannot write 2", 0},
      // The failed commit comes first in log order, the bad input after it
      // is never reached.
      {"a failed commit before bad input", 4, 1, -1, {0}, RunStatus::kBadOutput,
       "cannot write 1", 0},
      {"bad input before a failed commit", 1, 4, -1, {0}, RunStatus::kBadInput, "post 1 bad", 0},
      {"a signal before the first commit", -1, -1, 0, {}, RunStatus::kInterrupted, "", SIGTERM},
      {"a signal while post 2 is committed", -1, -1, 3, {0, 1, 2}, RunStatus::kInterrupted, "",
       SIGTERM},
      // Every post committed: the run is complete, whatever came after.
      {"a signal after the last commit", -1, -1, kPosts, {0, 1, 2, 3, 4, 5}, RunStatus::kOk, "",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<long> committed;
    long commits = 0;
    const auto commit = [&](long post, const PostAnalysis& a, std::string& error) {
      EXPECT_EQ(a.header, result(post).header);
      if (post == c.failing_commit) {
        error = "cannot write " + std::to_string(post);
        return false;
      }
      committed.push_back(post);
      ++commits;
      return true;
    };
    const auto signal = [&] { return c.signal_after >= 0 && commits >= c.signal_after ? SIGTERM : 0; };
    OrderedCommit order(0, kPosts, 100, commit, signal);
    PostLedger& ledger = order.ledger();
    for (long p = 0; p < kPosts; ++p) ledger.ask(0);
    int rank = 0;
    long post = 0;
    while (ledger.hand_out(&rank, &post)) {
    }
    // The results arrive last first, then the rest in order, with a look
    // for commits after each.
    const auto deliver = [&](long p) {
      ledger.deliver(p, result(p, p == c.bad_input_at ? "post " + std::to_string(p) + " bad" : ""));
      order.commit_ready();
    };
    deliver(kPosts - 1);
    for (long p = 0; p < kPosts - 1; ++p) deliver(p);
    EXPECT_TRUE(order.finished());
    EXPECT_EQ(committed, c.committed);
    EXPECT_EQ(ledger.status(), c.status);
    EXPECT_EQ(ledger.message(), c.message);
    EXPECT_EQ(order.signal(), c.signal);
  }
}

// The run reads the log twice; a log that changes in between is bad input,
// found at the same post at every thread count, with the posts before it
// committed.
TEST(ScheduleTest, ALogChangedSinceItWasCheckedStopsAtTheSamePostAtEveryThreadCount) {
  TempDir dir;
  std::string error;
  Inputs inputs;
  ASSERT_NO_FATAL_FAILURE(load_network_text(dir, "1 0\n0 0\n", inputs.network));
  std::string checked;
  for (int p = 0; p < 5; ++p) {
    checked += "p" + std::to_string(p) + " 2012-05-0" + std::to_string(p + 1) +
               "-10:00:00 1 1\n0 2012-05-0" + std::to_string(p + 1) + "-10:00:00\n";
  }
  const std::string bad_header = "x 2012-05-09-10:00:00\n\n";
  const struct {
    std::string second_text;  // the log as the analysing pass finds it
    RunStatus status;
    std::string error;  // after the path
    int lines;          // in each result file afterwards
  } cases[] = {
      {checked, RunStatus::kOk, "", 5},
      {checked + "late 2012-05-08-10:00:00 1 1\n\n", RunStatus::kBadInput,
       ": the log changed during the run (5 posts to analyse when it was checked, more when it "
       "was analysed)",
       5},
      {checked.substr(0, checked.find("p3 ")), RunStatus::kBadInput,
       ": the log changed during the run (5 posts to analyse when it was checked, only 3 when it "
       "was analysed)",
       3},
      {checked.substr(0, checked.find("p2 ")) + bad_header, RunStatus::kBadInput,
       ":5: post header has 2 fields, expected 4 (id, time, two integers)", 2},
  };
  // A budget of one byte admits each post only when no other is in
  // analysis, so that posts wait for their admission.
  const struct {
    int threads;
    std::uint64_t budget;  // 0: the default
  } runs[] = {{1, 0}, {3, 0}, {3, 1}};
  for (const auto& r : runs) {
    parallel::set_threads(r.threads);
    for (const auto& c : cases) {
      SCOPED_TRACE("threads " + std::to_string(r.threads) + ", budget " +
                   std::to_string(r.budget) + ": " + c.error);
      TempDir out;
      RunSettings settings;
      if (r.budget > 0) settings.memory_budget = r.budget;
      settings.thread_count = r.threads;
      settings.outputpath = out.path() + "/";
      settings.adoption_file = dir.file("adoptions.txt");
      RunContext run(settings, inputs);
      write_file(settings.adoption_file, checked);
      PostReader reader(adoption_index_limit(inputs.network));
      long posts = 0;
      ASSERT_TRUE(validate_adoption_log(run, reader, &posts, error)) << error;
      ASSERT_EQ(posts, 5);
      write_file(settings.adoption_file, c.second_text);  // same file, new content
      error.clear();
      testing::internal::CaptureStdout();
      EXPECT_EQ(prob(run, reader, posts, error), c.status);
      const std::string printed = testing::internal::GetCapturedStdout();
      EXPECT_EQ(error, c.status == RunStatus::kOk ? "" : settings.adoption_file + c.error);
      EXPECT_EQ(printed.find("prob done\n") != std::string::npos, c.status == RunStatus::kOk);
      EXPECT_EQ(run.last_committed, c.lines - 1);
      for (int k = 1; k <= kWindowCount; ++k) {
        const std::string text = read_file(run.outputs.result_path(k));
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), c.lines) << k;
      }
    }
  }
  parallel::set_threads(1);
}

}  // namespace
