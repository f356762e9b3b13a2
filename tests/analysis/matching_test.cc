#include "analysis/matching.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <random>
#include <vector>

namespace {

using Groups = std::vector<ScoredRow>;
using Pairs = std::vector<std::pair<int, int>>;

Pairs Partners(const std::vector<ScoredMatch>& matches) {
  Pairs p;
  for (const ScoredMatch& m : matches) p.push_back(m.first);
  return p;
}

TEST(Matching, HelperOrderings) {
  struct Case {
    double x, abs;
  } cases[] = {{-2.5, 2.5}, {0.0, 0.0}, {3.0, 3.0}, {-0.0, 0.0}};
  for (const Case& c : cases) EXPECT_EQ(absValue(c.x), c.abs);
  EXPECT_TRUE(std::isnan(absValue(NAN)));

  EXPECT_TRUE(cmp2({5, 0.1}, {1, 0.2}));
  EXPECT_FALSE(cmp2({1, 0.2}, {5, 0.1}));
  EXPECT_FALSE(cmp2({1, 0.2}, {0, 0.2}));  // row indices never decide
  EXPECT_FALSE(cmp2({0, 0.2}, {1, 0.2}));
  EXPECT_FALSE(cmp2({0, NAN}, {1, 0.2}));
  EXPECT_TRUE(cmp({{9, 9}, 0.1}, {{0, 0}, 0.2}));
  EXPECT_FALSE(cmp({{0, 0}, 0.2}, {{9, 9}, 0.2}));
}

// Treated a, b at 0.25, 0.5; untreated p, q, r, s at 0.125, 0.375, 0.4375,
// 0.875. a takes q (equal distance 0.125 to p and q: the later wins), b
// takes r at 0.0625; 4S = 0.0078125 drops a's match and keeps b's.
TEST(Matching, WorkedExample) {
  enum { a = 10, b = 11, p = 20, q = 21, r = 22, s = 23 };
  Groups treated = {{a, 0.25}, {b, 0.5}};
  Groups untreated = {{p, 0.125}, {q, 0.375}, {r, 0.4375}, {s, 0.875}};
  std::vector<ScoredMatch> matches;
  double sum = GreedyMatch(treated, untreated, matches);
  ASSERT_EQ(matches.size(), 2u);
  EXPECT_EQ(matches[0], (ScoredMatch{{a, q}, 0.125}));
  EXPECT_EQ(matches[1], (ScoredMatch{{b, r}, 0.0625}));
  EXPECT_EQ(sum, 0.1875);

  std::vector<int> adoption(24, 0);
  adoption[a] = 1;  // dropped with its match
  adoption[q] = 1;
  adoption[b] = 1;
  adoption[r] = 0;
  EXPECT_EQ(CountAccepted(matches, sum, adoption), (MatchCounts{1, {1, 0}}));
  adoption[r] = 1;
  EXPECT_EQ(CountAccepted(matches, sum, adoption), (MatchCounts{1, {1, 1}}));
}

TEST(Matching, WalkCases) {
  struct Case {
    const char* name;
    Groups treated, untreated;
    Pairs partners;
    std::vector<double> distances;
    double sum;  // the distances added in match order
  } cases[] = {
      {"one_each", {{0, 0.3}}, {{1, 0.5}}, {{0, 1}}, {0.2}, 0.5 - 0.3},
      {"later_of_equal_distances_wins", {{0, 0.5}}, {{1, 0.25}, {2, 0.75}, {3, 1.0}}, {{0, 2}}, {0.25}, 0.25},
      {"all_above_take_the_last",
       {{0, 0.8}, {1, 0.9}, {2, 0.95}},
       {{3, 0.1}, {4, 0.2}, {5, 0.3}},
       {{0, 5}, {1, 5}, {2, 5}},
       {0.8 - 0.3, 0.9 - 0.3, 0.95 - 0.3},
       ((0.8 - 0.3) + (0.9 - 0.3)) + (0.95 - 0.3)},
      {"all_below_take_in_turn",
       {{0, 0.0}, {1, 0.0}},
       {{2, 0.5}, {3, 0.6}, {4, 0.7}},
       {{0, 2}, {1, 3}},
       {0.5, 0.6},
       0.5 + 0.6},
      // A scan that reaches the end pins later treated rows to the last row.
      {"end_reached_early",
       {{0, 0.85}, {1, 0.9}},
       {{2, 0.2}, {3, 0.8}},
       {{0, 3}, {1, 3}},
       {0.85 - 0.8, 0.9 - 0.8},
       (0.85 - 0.8) + (0.9 - 0.8)},
      // Equal scores: distance 0 never grows, so the scan runs to the end.
      {"equal_scores", {{0, 0.5}, {1, 0.5}}, {{2, 0.5}, {3, 0.5}, {4, 0.5}}, {{0, 4}, {1, 4}}, {0, 0}, 0},
      {"no_untreated", {{0, 0.5}}, {}, {}, {}, 0},
      {"no_treated", {}, {{0, 0.5}}, {}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ScoredMatch> matches;
    double sum = GreedyMatch(c.treated, c.untreated, matches);
    EXPECT_EQ(Partners(matches), c.partners);
    ASSERT_EQ(matches.size(), c.distances.size());
    for (std::size_t i = 0; i < matches.size(); ++i) EXPECT_DOUBLE_EQ(matches[i].second, c.distances[i]) << i;
    EXPECT_EQ(sum, c.sum);
  }
}

// NaN scores cannot be ordered: they go after all others in row order, and
// the rest are sorted stably (equal scores keep row order).
TEST(Matching, SortByScorePutsNanLast) {
  struct Case {
    const char* name;
    Groups group;
    std::vector<int> order;  // row indices after sorting
  } cases[] = {
      {"nan_among_others",
       {{0, 0.5}, {1, NAN}, {2, 0.2}, {3, NAN}, {4, 0.1}, {5, 0.2}},
       {4, 2, 5, 0, 1, 3}},
      {"nan_first", {{0, NAN}, {1, 0.3}, {2, 0.1}, {3, 0.2}}, {2, 3, 1, 0}},
      {"many_nan_one_number",
       {{0, NAN}, {1, NAN}, {2, NAN}, {3, 0.4}, {4, NAN}, {5, NAN}, {6, 0.1}},
       {6, 3, 0, 1, 2, 4, 5}},
      {"all_nan", {{0, NAN}, {1, NAN}, {2, NAN}}, {0, 1, 2}},
      {"equal_scores_keep_row_order", {{0, 0.5}, {1, 0.25}, {2, 0.5}, {3, 0.25}}, {1, 3, 0, 2}},
      {"empty", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Groups g = c.group;
    SortByScore(g);
    std::vector<int> order;
    for (const ScoredRow& r : g) order.push_back(r.first);
    EXPECT_EQ(order, c.order);
  }
}

// The matching lists each group in ascending row index; on such groups the
// index tie-break must give exactly the stable order: equal scores (and
// -0.0 with +0.0) in row order, NaN-scored rows last in row order.
TEST(Matching, SortRowsByScoreGivesTheStableOrder) {
  const double inf = INFINITY;
  struct Case {
    const char* name;
    Groups group;
    std::vector<int> order;
  } cases[] = {
      {"ties", {{0, 0.5}, {2, 0.25}, {3, 0.5}, {7, 0.25}, {8, 0.5}}, {2, 7, 0, 3, 8}},
      {"signed_zeros", {{1, 0.0}, {2, -0.0}, {4, 0.0}, {5, -0.25}, {6, -0.0}}, {5, 1, 2, 4, 6}},
      {"nan_and_ties", {{0, NAN}, {1, 0.5}, {2, 0.5}, {3, NAN}, {4, 0.1}}, {4, 1, 2, 0, 3}},
      {"nan_and_signed_zeros", {{0, -0.0}, {1, NAN}, {2, 0.0}, {3, -0.0}}, {0, 2, 3, 1}},
      {"infinities", {{0, inf}, {1, -inf}, {2, 0.5}, {3, inf}, {4, -inf}}, {1, 4, 2, 0, 3}},
      {"all_equal", {{3, 0.5}, {4, 0.5}, {9, 0.5}}, {3, 4, 9}},
      {"one", {{5, 0.5}}, {5}},
      {"empty", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Groups fast = c.group, stable = c.group;
    SortRowsByScore(fast);
    SortByScore(stable);
    std::vector<int> order;
    for (const ScoredRow& r : fast) order.push_back(r.first);
    EXPECT_EQ(order, c.order);
    ASSERT_EQ(fast.size(), stable.size());
    for (std::size_t i = 0; i < fast.size(); ++i) {
      EXPECT_EQ(fast[i].first, stable[i].first) << i;
      // Each row keeps its own score, down to the sign of a zero.
      EXPECT_EQ(std::signbit(fast[i].second), std::signbit(stable[i].second)) << i;
      EXPECT_EQ(std::isnan(fast[i].second), std::isnan(stable[i].second)) << i;
      if (!std::isnan(fast[i].second)) {
        EXPECT_EQ(fast[i].second, stable[i].second) << i;
      }
    }
  }

  // Random groups from a few values, long enough for the library sort to
  // leave insertion sort, with and without NaN.
  std::mt19937 gen(3);
  const double values[] = {0.25, 0.5, 0.0, -0.0, 1.0, NAN, -inf};
  for (int round = 0; round < 300; ++round) {
    const bool with_nan = round % 3 == 0;
    const int n = static_cast<int>(gen() % 70);
    Groups g;
    int index = 0;
    for (int i = 0; i < n; ++i) {
      index += 1 + static_cast<int>(gen() % 3);
      double v = values[gen() % (with_nan ? 7 : 5)];
      g.push_back({index, v});
    }
    Groups fast = g, stable = g;
    SortRowsByScore(fast);
    SortByScore(stable);
    std::vector<int> fast_order, stable_order;
    for (const ScoredRow& r : fast) fast_order.push_back(r.first);
    for (const ScoredRow& r : stable) stable_order.push_back(r.first);
    ASSERT_EQ(fast_order, stable_order) << "round " << round;
  }
}

// The radix sort against the comparison sorts it stands in for, on groups
// long enough to reach it: the tie-break sort (score, then row index) for
// groups in rising row order without NaN, the stable partition and sort
// otherwise. Scores of every kind: distinct across the whole range, few
// values (long runs of ties), signed zeros, subnormals, infinities and NaN of
// both signs; each row must keep its own score bit for bit.
TEST(Matching, RadixSortGivesTheComparisonSortsOrder) {
  auto bits = [](double v) {
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
  };
  auto from_bits = [](std::uint64_t b) {
    double v;
    std::memcpy(&v, &b, sizeof v);
    return v;
  };
  const double inf = INFINITY;
  const double minus_nan = from_bits(0xfff8000000000001u);
  const double payload_nan = from_bits(0x7ff0000000000abcu);
  std::mt19937_64 gen(17);
  using Draw = std::function<double()>;
  struct Kind {
    const char* name;
    Draw draw;
  } kinds[] = {
      {"probabilities", [&] { return std::uniform_real_distribution<double>(0, 1)(gen); }},
      {"any_bits",
       [&] {
         const double v = from_bits(gen());
         return std::isnan(v) ? 0.5 : v;
       }},
      {"few_values", [&] { return 0.125 * static_cast<double>(gen() % 5) - 0.25; }},
      {"signed_zeros", [&] { return gen() % 2 ? 0.0 : -0.0; }},
      {"subnormals",
       [&] {
         const double v = from_bits(gen() % 64);  // the smallest subnormals and +0
         return gen() % 2 ? v : -v;
       }},
      {"specials",
       [&] {
         const double values[] = {inf, -inf, 0.0, -0.0, 1e-310, -1e-310, 0.5, 0.5, 1.0};
         return values[gen() % 9];
       }},
      // Without -0.0 the sort keeps its keys in place of the scores: every
      // kind of double must come back bit for bit, including negative
      // subnormals whose keys have the bits of a signalling NaN.
      {"specials_without_minus_zero",
       [&] {
         const double values[] = {inf,
                                  -inf,
                                  0.0,
                                  DBL_MAX,
                                  -DBL_MAX,
                                  DBL_MIN,
                                  -DBL_MIN,
                                  from_bits(0x800fffffffffffffu),  // largest negative subnormal
                                  from_bits(0x8000000000000001u),  // smallest negative subnormal
                                  4.9406564584124654e-324,
                                  0.5};
         return values[gen() % 11];
       }},
      {"with_nan",
       [&] {
         const double values[] = {NAN, minus_nan, payload_nan, 0.0, -0.0, 0.25, -inf, inf};
         return gen() % 4 == 0 ? values[gen() % 8] : std::uniform_real_distribution<double>(-1, 1)(gen);
       }},
  };
  auto by_score_then_row = [](const ScoredRow& a, const ScoredRow& b) {
    if (a.second < b.second) return true;
    if (b.second < a.second) return false;
    return a.first < b.first;
  };
  auto stable = [](Groups g) {
    auto nan_from = std::stable_partition(g.begin(), g.end(),
                                          [](const ScoredRow& r) { return !std::isnan(r.second); });
    std::stable_sort(g.begin(), nan_from, cmp2);
    return g;
  };
  auto expect_same = [&](const Groups& got, const Groups& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i].first, want[i].first) << "position " << i;
      ASSERT_EQ(bits(got[i].second), bits(want[i].second)) << "position " << i;
    }
  };
  Groups scratch;
  for (const Kind& kind : kinds) {
    for (std::size_t n : {0, 1, 2, 511, 512, 513, 4000, 20000}) {
      for (bool rising : {true, false}) {
        SCOPED_TRACE(std::string(kind.name) + " n=" + std::to_string(n) +
                     (rising ? " rising rows" : " shuffled rows"));
        Groups g(n);
        int row = 0;
        for (ScoredRow& r : g) r = {row += 1 + static_cast<int>(gen() % 3), kind.draw()};
        if (!rising) std::shuffle(g.begin(), g.end(), gen);
        const bool nan = std::any_of(g.begin(), g.end(), [](const ScoredRow& r) { return std::isnan(r.second); });

        Groups radix = g;
        RadixSortByScore(radix, scratch);
        expect_same(radix, stable(g));

        Groups rows = g;
        SortRowsByScore(rows, scratch);
        if (nan) {
          expect_same(rows, stable(g));
        } else {
          Groups want = g;
          std::sort(want.begin(), want.end(), by_score_then_row);
          expect_same(rows, want);
        }

        Groups stable_order = g;
        SortByScore(stable_order);
        expect_same(stable_order, stable(g));
      }
    }
  }
}

// A NaN distance never compares greater than the best so far, so the scan
// runs past it and the next distance becomes the best however large it is.
TEST(Matching, NanDistanceExtendsTheScan) {
  std::vector<ScoredMatch> matches;
  GreedyMatch({{0, 0.5}}, {{1, 0.45}, {2, NAN}, {3, 0.9}, {4, 0.95}}, matches);
  ASSERT_EQ(matches.size(), 1u);
  EXPECT_EQ(matches[0].first, (std::pair<int, int>{0, 3}));
  EXPECT_DOUBLE_EQ(matches[0].second, 0.9 - 0.5);

  GreedyMatch({{0, NAN}, {1, 0.1}}, {{2, 0.1}, {3, 0.2}}, matches);
  ASSERT_EQ(matches.size(), 2u);
  EXPECT_EQ(Partners(matches), (Pairs{{0, 3}, {1, 3}}));
  EXPECT_TRUE(std::isnan(matches[0].second));
}

TEST(Matching, AcceptanceRule) {
  struct Case {
    const char* name;
    std::vector<double> distances;
    int accepted;
  } cases[] = {
      {"single_nonzero", {0.25}, 0},
      {"single_zero", {0.0}, 1},
      {"all_same_nonzero", {0.1, 0.1, 0.1, 0.1}, 0},
      {"all_zero", {0.0, 0.0, 0.0}, 3},
      // mean 0.25, S = 2 * 0.25^2 = 0.125, 4S = 0.5 >= 0.5^2 and 0
      {"spread_keeps_both", {0.0, 0.5}, 2},
      // mean 0.2, S = 4*0.01 + 0.16 = 0.2, 4S = 0.8 keeps even 0.6
      {"outlier_kept", {0.1, 0.1, 0.1, 0.1, 0.6}, 5},
      // mean 0.55, S = 0.005, 4S = 0.02: a tight cluster away from 0 goes
      {"tight_cluster_dropped", {0.5, 0.6}, 0},
      // mean 0.14, S = 0.0072, 4S = 0.0288: keeps 0.08^2, drops 0.2^2
      {"farther_of_two_dropped", {0.08, 0.2}, 1},
      {"nan_never_accepted", {0.1, NAN}, 0},
      {"none", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ScoredMatch> matches;
    double sum = 0;
    for (std::size_t i = 0; i < c.distances.size(); ++i) {
      matches.push_back({{0, 1}, c.distances[i]});
      sum += c.distances[i];
    }
    std::vector<int> adoption = {1, 1};
    MatchCounts r = CountAccepted(matches, sum, adoption);
    EXPECT_EQ(r.first, c.accepted);
    EXPECT_EQ(r.second.first, c.accepted);
    EXPECT_EQ(r.second.second, c.accepted);
  }
}

// Every match is kept here (mean 0.22, S = 0.588, 4S = 2.352 >= 0.9^2). The
// partner shared by several kept matches counts each time in n2.
TEST(Matching, CountsSumTheLabelsOfKeptMatches) {
  std::vector<ScoredMatch> matches = {
      {{0, 3}, 0.1}, {{1, 3}, 0.1}, {{2, 4}, 0.9}, {{5, 4}, 0.0}, {{6, 3}, 0.0}};
  std::vector<int> adoption = {1, 0, 1, 1, 1, 0, 2};
  double sum = 1.1;
  // mean 0.22; S = 2*0.0144 + 0.4624 + 2*0.0484 = 0.5880; 4S = 2.352 keeps all
  EXPECT_EQ(CountAccepted(matches, sum, adoption), (MatchCounts{5, {1 + 0 + 1 + 0 + 2, 1 + 1 + 1 + 1 + 1}}));
  // adopted values are summed as they are, and the sum wraps instead of overflowing
  std::vector<int> big = {INT_MAX, INT_MAX, 0, 0, 0, 0, 0};
  MatchCounts r = CountAccepted({{{0, 2}, 0.0}, {{1, 2}, 0.0}}, 0.0, big);
  EXPECT_EQ(r.second.first, -2);
}

// On random sorted groups the partners never move backwards in the sorted
// untreated order, and every treated row gets one partner.
TEST(Matching, PartnersNeverMoveBackwards) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int round = 0; round < 200; ++round) {
    Groups treated, untreated;
    int nt = 1 + static_cast<int>(gen() % 20), nu = 1 + static_cast<int>(gen() % 20);
    for (int i = 0; i < nt; ++i) treated.push_back({i, u(gen)});
    for (int i = 0; i < nu; ++i) untreated.push_back({100 + i, std::round(u(gen) * 8) / 8});
    std::stable_sort(treated.begin(), treated.end(), cmp2);
    std::stable_sort(untreated.begin(), untreated.end(), cmp2);
    std::vector<ScoredMatch> matches;
    GreedyMatch(treated, untreated, matches);
    ASSERT_EQ(matches.size(), treated.size());
    int previous = -1;
    for (std::size_t i = 0; i < matches.size(); ++i) {
      int sorted_pos = -1;
      for (int j = 0; j < nu; ++j)
        if (untreated[static_cast<std::size_t>(j)].first == matches[i].first.second) sorted_pos = j;
      ASSERT_GE(sorted_pos, 0);
      EXPECT_GE(sorted_pos, previous);
      EXPECT_EQ(matches[i].first.first, treated[i].first);
      EXPECT_DOUBLE_EQ(matches[i].second,
                       std::fabs(untreated[static_cast<std::size_t>(sorted_pos)].second - treated[i].second));
      previous = sorted_pos;
    }
  }
}

}  // namespace

namespace {

// Scores in eighths are exact, so every distance and tie below is exact.
TEST(NearestMatch, NearestWithReplacementAndItsTies) {
  const struct {
    const char* what;
    Groups treated, untreated;
    std::vector<ScoredMatch> want;
  } cases[] = {
      {"below, a tie between neighbours (the lower wins), past the end; partners reused",
       {{0, 0.125}, {1, 0.25}, {2, 0.25}, {3, 0.625}, {4, 1.5}},
       {{10, 0.25}, {11, 0.5}, {12, 0.75}, {13, 1.0}},
       {{{0, 10}, 0.125}, {{1, 10}, 0.0}, {{2, 10}, 0.0}, {{3, 11}, 0.125}, {{4, 13}, 0.5}}},
      {"of rows with one score, the first in the order, from either side",
       {{0, 0.25}, {1, 0.75}},
       {{20, 0.5}, {21, 0.5}, {22, 0.5}},
       {{{0, 20}, 0.25}, {{1, 20}, 0.25}}},
      {"a nearer row after a run of equal scores",
       {{0, 0.625}},
       {{20, 0.5}, {21, 0.5}, {22, 0.75}},
       {{{0, 20}, 0.125}}},
  };
  for (const auto& c : cases) {
    std::vector<ScoredMatch> got;
    NearestMatch(c.treated, c.untreated, got);
    EXPECT_EQ(got, c.want) << c.what;
  }
}

TEST(NearestMatch, NaNScoresGiveMatchesNoRuleKeeps) {
  std::vector<ScoredMatch> got;
  NearestMatch({{0, 0.5}, {1, NAN}}, {{10, 0.25}, {11, NAN}}, got);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (ScoredMatch{{0, 10}, 0.25}));
  EXPECT_EQ(got[1].first, (std::pair<int, int>{1, 10}));
  EXPECT_TRUE(std::isnan(got[1].second));

  NearestMatch({{0, 0.5}}, {{10, NAN}}, got);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(std::isnan(got[0].second));
  EXPECT_FALSE(InsideCaliper(1e300, got[0].second));

  NearestMatch({{0, 0.5}}, {}, got);
  EXPECT_TRUE(got.empty());
}

TEST(Caliper, PooledSpreadOfFiniteScoresAndTheRowsItKeeps) {
  // Treated {0, 2}: variance 2; untreated {1, 1, 4}: variance 3; the
  // infinite and NaN scores are left out of the spread.
  const Groups treated = {{0, 0.0}, {1, 2.0}, {2, INFINITY}};
  const Groups untreated = {{3, 1.0}, {4, 1.0}, {5, 4.0}, {6, NAN}};
  const double bound = CaliperBound(treated, untreated, 0.2);
  EXPECT_DOUBLE_EQ(bound, 0.2 * std::sqrt(2.5));
  EXPECT_TRUE(std::isnan(CaliperBound({{0, NAN}}, untreated, 0.2)));
  EXPECT_EQ(CaliperBound({{0, 1.0}}, {{1, 3.0}}, 0.2), 0.0);

  // Rows 0..3; adoption 1, 0, 1, 1. The bound itself is inside.
  const std::vector<int> adoption = {1, 0, 1, 1};
  const std::vector<ScoredMatch> matches = {
      {{0, 2}, 0.25}, {{1, 3}, 0.5}, {{0, 3}, 0.5000001}, {{1, 2}, NAN}};
  EXPECT_EQ(CountInsideCaliper(matches, 0.5, adoption), (MatchCounts{2, {1, 2}}));
  EXPECT_EQ(CountInsideCaliper(matches, NAN, adoption), (MatchCounts{0, {0, 0}}));
}

TEST(Caliper, LogitOfAScore) {
  EXPECT_EQ(Logit(0.5), 0.0);
  EXPECT_DOUBLE_EQ(Logit(0.75), std::log(3.0));
  EXPECT_DOUBLE_EQ(Logit(0.25), -std::log(3.0));
  EXPECT_EQ(Logit(0.0), -INFINITY);
  EXPECT_EQ(Logit(1.0), INFINITY);
  EXPECT_TRUE(std::isnan(Logit(NAN)));
}

}  // namespace
