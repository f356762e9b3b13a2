/*
 * Packs a filled PostAnalysis into bytes, unpacks it and compares the copy with the source field
 * by field. full_analysis supplies the data for both tests, with fill writing the main windows and
 * those of each placebo run, and expect_same compares one set of windows at a time. The second
 * test hands shortened messages to unpack_result and looks only at the list lengths that come out.
 */
#include "cluster/wire.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// Every field of a window set to a value of its own, so that one the wire
// drops or swaps shows: `seed` tells windows and runs apart.
void fill(PostAnalysis::Windows& windows, int seed) {
  for (size_t w = 0; w < windows.size(); ++w) {
    PostAnalysis::Window& window = windows[w];
    // Seed 1, window 2 gives base 1200. The integers below add at most 41 to it, so one window's
    // numbers never reach the next window's base.
    const int base = seed * 1000 + static_cast<int>(w) * 100;
    window.plan.max_value = base + 1;
    window.plan.fits = {1, base + 2, base + 3};
    window.results.resize(2);
    for (size_t i = 0; i < window.results.size(); ++i) {
      MatchResult& r = window.results[i];
      const int v = base + static_cast<int>(i) * 10;
      r.text = "text " + std::to_string(v) + "\n\twith\0 bytes";
      r.counts = {v + 1, {v + 2, v + 3}};
      r.treated = v + 4;
      r.untreated = v + 5;
      r.treated_adopters = v + 6;
      r.untreated_adopters = v + 7;
      r.both_adopted = v + 8;
      // Values that a detour through rounded text or float would change: 1e-300 would become zero
      // as a float, and -0.0 has only its sign to lose.
      r.balance = {0.1 * v, -0.0, 1e-300, static_cast<double>(v) / 3};
      // One pair in the first result and two in the second, so a list length read from the wrong
      // place shifts everything after it.
      r.pairs.resize(i + 1);
      for (size_t k = 0; k < r.pairs.size(); ++k) {
        KeptPair& p = r.pairs[k];
        p.treated = v + 20 + static_cast<int>(k);
        p.untreated = v + 30 + static_cast<int>(k);
        p.treated_score = 0.25 + v;
        // The + 3 keeps the divisor above zero when v is 0, as in the first result of seed 0.
        p.untreated_score = 1.0 / (v + 3);
        p.distance = -1.5 * v;
      }
    }
  }
}

// A failed ASSERT_EQ leaves only this function, and the caller goes on with its next check. Each
// size is asserted before the loop that indexes got by want's length.
void expect_same(const PostAnalysis::Windows& got, const PostAnalysis::Windows& want) {
  for (size_t w = 0; w < want.size(); ++w) {
    SCOPED_TRACE("window " + std::to_string(w));
    EXPECT_EQ(got[w].plan.max_value, want[w].plan.max_value);
    EXPECT_EQ(got[w].plan.fits, want[w].plan.fits);
    ASSERT_EQ(got[w].results.size(), want[w].results.size());
    for (size_t i = 0; i < want[w].results.size(); ++i) {
      const MatchResult& a = got[w].results[i];
      const MatchResult& b = want[w].results[i];
      EXPECT_EQ(a.text, b.text);
      EXPECT_EQ(a.counts, b.counts);
      EXPECT_EQ(a.treated, b.treated);
      EXPECT_EQ(a.untreated, b.untreated);
      EXPECT_EQ(a.treated_adopters, b.treated_adopters);
      EXPECT_EQ(a.untreated_adopters, b.untreated_adopters);
      EXPECT_EQ(a.both_adopted, b.both_adopted);
      ASSERT_EQ(a.balance.size(), b.balance.size());
      for (size_t k = 0; k < b.balance.size(); ++k) {
        // The exact bits, the sign of a zero included.
        EXPECT_EQ(std::memcmp(&a.balance[k], &b.balance[k], sizeof(double)), 0) << k;
      }
      ASSERT_EQ(a.pairs.size(), b.pairs.size());
      for (size_t k = 0; k < b.pairs.size(); ++k) {
        EXPECT_EQ(a.pairs[k].treated, b.pairs[k].treated);
        EXPECT_EQ(a.pairs[k].untreated, b.pairs[k].untreated);
        EXPECT_EQ(a.pairs[k].treated_score, b.pairs[k].treated_score);
        EXPECT_EQ(a.pairs[k].untreated_score, b.pairs[k].untreated_score);
        EXPECT_EQ(a.pairs[k].distance, b.pairs[k].distance);
      }
    }
  }
}

// The strings hold commas, quotes and line breaks, so a format that split fields on such
// characters would fail the round trip.
PostAnalysis full_analysis() {
  PostAnalysis a;
  a.header = "=====post i = 12\n";
  fill(a.windows, 0);
  // The runs must exist before fill takes them by reference. Their seeds 1 and 2, against 0 for
  // the main windows, make a swap between sets visible.
  a.placebo.resize(2);
  fill(a.placebo[0], 1);
  fill(a.placebo[1], 2);
  a.post_id = "post,\"id\"";
  a.post_time = "2012-05-03-10:00:00";
  a.pairs = "12,1,1,5,3,7,4,0.5,0.25,0.25,1,0\n";
  a.rows = "1 0:0.5\n# window 5 h\n";
  a.row_users = "window_h,user_index,user_id\n1,3,77\n";
  a.input_error = "log.txt:9: post 12: a user has 70000 exposures";
  return a;
}

TEST(WireTest, EveryFieldOfAnAnalysisSurvivesTheRoundTrip) {
  const PostAnalysis want = full_analysis();
  PostAnalysis got;
  EXPECT_EQ(unpack_result(pack_result(12, want), &got), 12);
  EXPECT_EQ(got.header, want.header);
  expect_same(got.windows, want.windows);
  ASSERT_EQ(got.placebo.size(), want.placebo.size());
  for (size_t run = 0; run < want.placebo.size(); ++run) {
    SCOPED_TRACE("placebo run " + std::to_string(run + 1));
    expect_same(got.placebo[run], want.placebo[run]);
  }
  EXPECT_EQ(got.post_id, want.post_id);
  EXPECT_EQ(got.post_time, want.post_time);
  EXPECT_EQ(got.pairs, want.pairs);
  EXPECT_EQ(got.rows, want.rows);
  EXPECT_EQ(got.row_users, want.row_users);
  EXPECT_EQ(got.input_error, want.input_error);
}

// A message cut short (a rank that died mid-send) gives counts no larger
// than its bytes hold, never a list longer than the message.
TEST(WireTest, ACutMessageAsksForNoMoreThanItHolds) {
  const std::string bytes = pack_result(3, full_analysis());
  // From nothing at all to a message that lacks only its last byte.
  for (size_t keep : {size_t{0}, size_t{5}, bytes.size() / 3, bytes.size() - 1}) {
    PostAnalysis got;
    unpack_result(bytes.substr(0, keep), &got);
    // The division rounds down and the + 1 allows for a set that is only partly there: with keep
    // 0, one placebo run is still accepted.
    EXPECT_LE(got.placebo.size(), keep / kMinWindowsBytes + 1) << keep;
    for (const PostAnalysis::Window& w : got.windows) {
      EXPECT_LE(w.results.size() * kNumberBytes, keep) << keep;
    }
  }
}

}  // namespace
