// Rank 0's bookkeeping of the cluster run, without a cluster: posts go out
// in log order within the window, results are committed in log order
// whatever order they arrive in, and a failure stops the run where a single
// process would have stopped.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "run/post_ledger.h"

namespace {

PostAnalysis result(long post) {
  PostAnalysis a;
  a.header = "post " + std::to_string(post) + "\n";
  return a;
}

// Hands out everything the ledger allows now: (rank, post) pairs.
std::vector<std::pair<int, long>> hand_out_all(PostLedger& ledger) {
  std::vector<std::pair<int, long>> given;
  int rank = -1;
  long post = -1;
  while (ledger.hand_out(&rank, &post)) given.emplace_back(rank, post);
  return given;
}

// Commits what is ready, as rank 0 does: the console texts in commit order.
std::vector<std::string> commit_ready(PostLedger& ledger) {
  std::vector<std::string> texts;
  while (const PostAnalysis* a = ledger.ready()) {
    texts.push_back(a->header);
    ledger.pop();
  }
  return texts;
}

using Given = std::vector<std::pair<int, long>>;
using Texts = std::vector<std::string>;

TEST(PostLedgerTest, PostsGoOutInLogOrderToTheFirstAskerWithinTheWindow) {
  PostLedger ledger(0, 10, 3);
  for (int rank : {2, 0, 1, 2, 1}) ledger.ask(rank);
  // Three posts fill the window; ranks 2 and 1 keep their asks.
  EXPECT_EQ(hand_out_all(ledger), (Given{{2, 0}, {0, 1}, {1, 2}}));
  // A result that is not the next to commit frees nothing.
  ledger.deliver(2, result(2));
  EXPECT_EQ(commit_ready(ledger), Texts{});
  EXPECT_EQ(hand_out_all(ledger), Given{});
  ledger.deliver(0, result(0));
  EXPECT_EQ(commit_ready(ledger), Texts{"post 0\n"});
  EXPECT_EQ(hand_out_all(ledger), (Given{{2, 3}}));
  ledger.deliver(1, result(1));
  EXPECT_EQ(commit_ready(ledger), (Texts{"post 1\n", "post 2\n"}));
  EXPECT_EQ(hand_out_all(ledger), (Given{{1, 4}}));
  EXPECT_EQ(ledger.handed_out(), 5);
  EXPECT_FALSE(ledger.finished());
}

TEST(PostLedgerTest, EveryPostCommittedOnceInOrderFinishesTheRun) {
  const long posts = 7;
  PostLedger ledger(0, posts, 100);
  for (int i = 0; i < 10; ++i) ledger.ask(i % 3);
  const Given given = hand_out_all(ledger);
  ASSERT_EQ(given.size(), static_cast<size_t>(posts));
  // Results come back in reverse order; a duplicate of a committed post is
  // ignored.
  Texts committed;
  for (long p = posts - 1; p >= 0; --p) {
    ledger.deliver(p, result(p));
    const Texts now = commit_ready(ledger);
    committed.insert(committed.end(), now.begin(), now.end());
  }
  ledger.deliver(3, result(3));
  EXPECT_EQ(commit_ready(ledger), Texts{});
  ASSERT_EQ(committed.size(), static_cast<size_t>(posts));
  for (long p = 0; p < posts; ++p) EXPECT_EQ(committed[static_cast<size_t>(p)], result(p).header);
  EXPECT_TRUE(ledger.finished());
  EXPECT_EQ(ledger.status(), RunStatus::kOk);
}

TEST(PostLedgerTest, NoPostsIsFinishedAtOnce) {
  // An empty log, and a resumed run whose posts were all committed before.
  for (long first : {0, 5}) {
    PostLedger ledger(first, first, 8);
    ledger.ask(1);
    EXPECT_EQ(hand_out_all(ledger), Given{});
    EXPECT_TRUE(ledger.finished());
  }
}

TEST(PostLedgerTest, AResumedRunStartsAfterTheCommittedPosts) {
  PostLedger ledger(4, 6, 8);
  for (int rank : {1, 0, 1}) ledger.ask(rank);
  EXPECT_EQ(hand_out_all(ledger), (Given{{1, 4}, {0, 5}}));
  ledger.deliver(3, result(3));
  ledger.deliver(5, result(5));
  ledger.deliver(4, result(4));
  EXPECT_EQ(commit_ready(ledger), (Texts{"post 4\n", "post 5\n"}));
  EXPECT_TRUE(ledger.finished());
}

TEST(PostLedgerTest, AnInputFailureKeepsThePostsBeforeIt) {
  PostLedger ledger(0, 10, 100);
  for (int i = 0; i < 6; ++i) ledger.ask(i % 2);
  ASSERT_EQ(hand_out_all(ledger).size(), 6u);
  // Rank 1 found its log ending after 4 posts while reading on to post 5.
  ledger.retire(1);
  ledger.stop_at(4, RunStatus::kBadInput, "log ends");
  ledger.ask(1);
  ledger.ask(0);
  EXPECT_EQ(hand_out_all(ledger), Given{});
  for (long p : {5, 4, 3, 1, 0}) ledger.deliver(p, result(p));
  EXPECT_EQ(commit_ready(ledger), (Texts{"post 0\n", "post 1\n"}));
  EXPECT_FALSE(ledger.finished());
  ledger.deliver(2, result(2));
  EXPECT_EQ(commit_ready(ledger), (Texts{"post 2\n", "post 3\n"}));
  EXPECT_TRUE(ledger.finished());
  EXPECT_EQ(ledger.status(), RunStatus::kBadInput);
  EXPECT_EQ(ledger.message(), "log ends");
}

TEST(PostLedgerTest, TheEarlierOfTwoFailuresIsReported) {
  const struct {
    long first_at;
    RunStatus first;
    long second_at;
    RunStatus second;
    long stop;
    const char* message;
  } cases[] = {
      // A later failure arriving second changes nothing.
      {3, RunStatus::kBadInput, 5, RunStatus::kBadInput, 3, "first"},
      // An earlier one arriving second wins.
      {5, RunStatus::kBadInput, 2, RunStatus::kBadInput, 2, "second"},
      // At the same post the first report stays.
      {4, RunStatus::kBadInput, 4, RunStatus::kBadOutput, 4, "first"},
      // A failed commit at post 1 comes before a log that fails at post 6.
      {6, RunStatus::kBadInput, 1, RunStatus::kBadOutput, 1, "second"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message + std::to_string(c.stop));
    PostLedger ledger(0, 10, 100);
    for (int i = 0; i < 8; ++i) ledger.ask(0);
    ASSERT_EQ(hand_out_all(ledger).size(), 8u);
    ledger.stop_at(c.first_at, c.first, "first");
    ledger.stop_at(c.second_at, c.second, "second");
    for (long p = 0; p < 8; ++p) ledger.deliver(p, result(p));
    EXPECT_EQ(commit_ready(ledger).size(), static_cast<size_t>(c.stop));
    EXPECT_TRUE(ledger.finished());
    EXPECT_EQ(ledger.message(), c.message);
    EXPECT_EQ(ledger.status(), c.stop == c.first_at ? c.first : c.second);
  }
}

TEST(PostLedgerTest, AFailureAtACommittedPostStopsAtTheNextOne) {
  // Another rank's copy of the log failed at a post rank 0 has committed
  // already: what is committed stays, nothing more is.
  PostLedger ledger(0, 10, 100);
  for (int i = 0; i < 5; ++i) ledger.ask(1);
  ASSERT_EQ(hand_out_all(ledger).size(), 5u);
  for (long p = 0; p < 3; ++p) ledger.deliver(p, result(p));
  ASSERT_EQ(commit_ready(ledger).size(), 3u);
  ledger.stop_at(1, RunStatus::kBadInput, "changed");
  ledger.deliver(3, result(3));
  EXPECT_EQ(commit_ready(ledger), Texts{});
  EXPECT_TRUE(ledger.finished());
  EXPECT_EQ(ledger.committed(), 3);
  EXPECT_EQ(ledger.status(), RunStatus::kBadInput);
}

TEST(PostLedgerTest, AFailureAfterTheLastPostKeepsEveryPost) {
  // The log turned out longer than when it was checked: every post was
  // committed, and the run still fails.
  PostLedger ledger(0, 2, 8);
  ledger.ask(0);
  ledger.ask(0);
  ASSERT_EQ(hand_out_all(ledger).size(), 2u);
  ledger.deliver(0, result(0));
  ledger.deliver(1, result(1));
  ASSERT_EQ(commit_ready(ledger).size(), 2u);
  ASSERT_TRUE(ledger.finished());
  ledger.stop_at(2, RunStatus::kBadInput, "more");
  EXPECT_TRUE(ledger.finished());
  EXPECT_EQ(ledger.status(), RunStatus::kBadInput);
  EXPECT_EQ(ledger.message(), "more");
}

TEST(PostLedgerTest, ARetiredRankGetsNothingMore) {
  PostLedger ledger(0, 10, 100);
  for (int rank : {1, 2, 1, 2}) ledger.ask(rank);
  ledger.retire(1);
  ledger.ask(1);
  EXPECT_EQ(hand_out_all(ledger), (Given{{2, 0}, {2, 1}}));
}

}  // namespace
