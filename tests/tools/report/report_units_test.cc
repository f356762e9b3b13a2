// The percentile rule and the bootstrap, in process, on tables built row by
// row: properties that hold whatever the generator draws.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "report_placebo.h"
#include "report_summary.h"
#include "report_table.h"

namespace {

// Post `post`'s only row in window 1 at threshold 1 with these counts; its
// sweep's last row is left out, which the pool does not need.
TableRow row(std::int64_t post, int window, std::int64_t treated, std::int64_t untreated,
             std::int64_t ta, std::int64_t ua, std::int64_t matches, std::int64_t n1,
             std::int64_t n2) {
  TableRow r;
  r.post = post;
  r.window = window;
  r.threshold = 1;
  r.treated = treated;
  r.untreated = untreated;
  r.treated_adopters = ta;
  r.untreated_adopters = ua;
  r.matches = matches;
  r.n1 = n1;
  r.n2 = n2;
  for (double& v : r.balance) v = NAN;
  return r;
}

const SummaryLine& line(const std::vector<SummaryLine>& lines, int window) {
  for (const SummaryLine& s : lines) {
    if (s.window == window && s.threshold == 1) return s;
  }
  ADD_FAILURE() << "no line for window " << window;
  return lines.front();
}

}  // namespace

TEST(ReportPercentile, RanksAreCeilingsOfTwoAndAHalfAndNinetySevenAndAHalfPercent) {
  struct Case {
    long n, lo, hi;
  } const cases[] = {
      {1, 1, 1},        {10, 1, 10},      {40, 1, 39},
      {41, 2, 40},      {100, 3, 98},     {1999, 50, 1950},
      {2000, 50, 1950}, {2001, 51, 1951}, {1000000, 25000, 975000},
  };
  for (const Case& c : cases) {
    long lo = 0, hi = 0;
    percentile_ranks(c.n, &lo, &hi);
    EXPECT_EQ(lo, c.lo) << c.n;
    EXPECT_EQ(hi, c.hi) << c.n;
  }
}

TEST(ReportBootstrap, OnePostOrIdenticalPostsGiveTheEstimateAsBothBounds) {
  for (int copies : {1, 5}) {
    for (std::uint64_t seed : {1ULL, 7ULL, 18446744073709551615ULL}) {
      Pool pool;
      for (int p = 0; p < copies; p++) pool.add(row(p, 0, 7, 13, 3, 2, 6, 5, 3));
      const SummaryLine s = line(summarise(pool, 500, seed), 0);
      SCOPED_TRACE(std::to_string(copies) + " posts, seed " + std::to_string(seed));
      EXPECT_EQ(s.ratio.value, 5.0 / 3);
      EXPECT_EQ(s.ratio.lo, s.ratio.value);
      EXPECT_EQ(s.ratio.hi, s.ratio.value);
      EXPECT_EQ(s.raw.value, (3.0 / 7) / (2.0 / 13));
      EXPECT_EQ(s.raw.lo, s.raw.value);
      EXPECT_EQ(s.raw.hi, s.raw.value);
    }
  }
}

TEST(ReportBootstrap, TwoPostsSpanTheirOwnRatios) {
  // Resamples of two posts are AA, AB or BB; AA and BB each a quarter of
  // the time, far above 2.5 %, and AB's ratio lies between theirs.
  Pool pool;
  pool.add(row(0, 0, 10, 10, 4, 2, 8, 4, 1));  // n1/n2 = 4
  pool.add(row(1, 0, 10, 10, 3, 4, 8, 2, 4));  // n1/n2 = 0.5
  const SummaryLine s = line(summarise(pool, 2000, 1), 0);
  EXPECT_EQ(s.ratio.value, 6.0 / 5);
  EXPECT_EQ(s.ratio.lo, 0.5);
  EXPECT_EQ(s.ratio.hi, 4.0);
  // Raw ratios: (4/10)/(2/10) = 2 and (3/10)/(4/10) = 0.75.
  EXPECT_EQ(s.raw.lo, (3.0 / 10) / (4.0 / 10));
  EXPECT_EQ(s.raw.hi, (4.0 / 10) / (2.0 / 10));
}

TEST(ReportBootstrap, APostsRowsInAllWindowsAreResampledTogether) {
  // Post 0 has n2 = 0 in window 1 and n1 = 0 in window 5: alone in a
  // window each would leave a resample undefined, pooled they do not.
  Pool pool;
  pool.add(row(0, 0, 5, 5, 2, 0, 3, 2, 0));
  pool.add(row(0, 1, 5, 5, 0, 2, 3, 0, 2));
  pool.add(row(1, 0, 5, 5, 2, 1, 3, 2, 1));
  const std::vector<SummaryLine> lines = summarise(pool, 2000, 3);
  const SummaryLine& all = line(lines, kAllWindows);
  EXPECT_EQ(all.posts, 2);
  EXPECT_EQ(all.rows, 3);
  EXPECT_EQ(all.ratio.value, 4.0 / 3);
  // Post 0 pooled is 2/2 = 1, post 1 is 2/1 = 2.
  EXPECT_EQ(all.ratio.lo, 1.0);
  EXPECT_EQ(all.ratio.hi, 2.0);
  // Window 1: post 0 alone has n2 = 0, so a resample can be undefined.
  EXPECT_TRUE(std::isnan(line(lines, 0).ratio.lo));
  EXPECT_EQ(line(lines, 0).ratio.value, 4.0);
}

TEST(ReportBootstrap, EachCellHasItsOwnStream) {
  // Six posts of different ratios in window 24; adding window 1 rows before
  // them, or posts that only reach window 48, leaves window 24's draws alone.
  std::vector<TableRow> rows;
  for (int p = 0; p < 6; p++) rows.push_back(row(p, 3, 20, 20, 3 + p, 5, 12, 2 + p, 7 - p));
  Pool alone;
  for (const TableRow& r : rows) alone.add(r);
  Pool crowded;
  for (int p = 0; p < 6; p++) {
    crowded.add(row(p, 0, 9, 9, 2, 2, 4, 1, 2));
    crowded.add(rows[static_cast<std::size_t>(p)]);
    crowded.add(row(p, 4, 9, 9, 1, 3, 4, 2, 1));
  }
  const SummaryLine a = line(summarise(alone, 300, 11), 3);
  const SummaryLine b = line(summarise(crowded, 300, 11), 3);
  EXPECT_EQ(a.ratio.lo, b.ratio.lo);
  EXPECT_EQ(a.ratio.hi, b.ratio.hi);
  EXPECT_EQ(a.raw.lo, b.raw.lo);
  EXPECT_EQ(a.raw.hi, b.raw.hi);
  EXPECT_LT(a.ratio.lo, a.ratio.value);
  EXPECT_GT(a.ratio.hi, a.ratio.value);
  // Another seed draws other resamples.
  const SummaryLine c = line(summarise(alone, 300, 12), 3);
  EXPECT_EQ(c.ratio.value, a.ratio.value);
  EXPECT_TRUE(c.ratio.lo != a.ratio.lo || c.ratio.hi != a.ratio.hi || c.raw.lo != a.raw.lo ||
              c.raw.hi != a.raw.hi);
}

// Rosenbaum's bound for McNemar's test. t = d = 5: the upper-bound p is
// q^5 with q = Γ / (1 + Γ), so Γ = q / (1 - q) at q = 0.05^(1/5). The others
// from the binomial tail summed term by term (bisection on q): 9 of 10
// (p at Γ = 1 is 11/1024) and 15 of 20; 14 of 20 is not significant at Γ = 1
// (p = 0.0577), and neither is a tie or no discordant pair.
TEST(ReportSensitivity, RosenbaumGammaOfDiscordantPairs) {
  const double q = std::pow(0.05, 0.2);
  struct Case {
    std::int64_t t, d;
    double gamma;
  } const cases[] = {
      {5, 5, q / (1 - q)},       {9, 10, 1.5370195394105426}, {15, 20, 1.1949925879845027},
      {14, 20, NAN},             {10, 20, NAN},               {0, 0, NAN},
      {0, 7, NAN},               {3, 3, NAN},  // 1/8 = 0.125 at Γ = 1
  };
  for (const Case& c : cases) {
    const double g = rosenbaum_gamma(c.t, c.d);
    if (std::isnan(c.gamma)) {
      EXPECT_TRUE(std::isnan(g)) << c.t << " of " << c.d << ": " << g;
    } else {
      EXPECT_NEAR(g, c.gamma, 1e-9 * c.gamma) << c.t << " of " << c.d;
    }
  }
  // More pairs in the treated rows' favour at the same share: a larger bound.
  EXPECT_GT(rosenbaum_gamma(1500, 2000), rosenbaum_gamma(150, 200));
  EXPECT_GT(rosenbaum_gamma(150, 200), rosenbaum_gamma(15, 20));
}

// E-values (VanderWeele and Ding 2017): RR + sqrt(RR (RR - 1)), of 1 / RR
// below 1; of an interval, its bound nearer 1, or 1 when it covers 1.
TEST(ReportSensitivity, EValuesOfRatiosAndTheirIntervals) {
  EXPECT_DOUBLE_EQ(e_value(2), 2 + std::sqrt(2.0));
  EXPECT_DOUBLE_EQ(e_value(0.5), 2 + std::sqrt(2.0));
  EXPECT_DOUBLE_EQ(e_value(1), 1);
  EXPECT_DOUBLE_EQ(e_value(4), 4 + std::sqrt(12.0));
  EXPECT_TRUE(std::isinf(e_value(0)));
  EXPECT_TRUE(std::isnan(e_value(NAN)));
  EXPECT_DOUBLE_EQ(e_value_of_interval(2, 1.5, 3), 1.5 + std::sqrt(0.75));
  EXPECT_DOUBLE_EQ(e_value_of_interval(0.5, 0.2, 0.8), 1.25 + std::sqrt(1.25 * 0.25));
  EXPECT_DOUBLE_EQ(e_value_of_interval(1.1, 0.8, 1.2), 1);
  EXPECT_DOUBLE_EQ(e_value_of_interval(2, 1, 3), 1);
  EXPECT_TRUE(std::isnan(e_value_of_interval(2, NAN, NAN)));
}

// The pooled moments are those of the rows taken together, whichever way
// they are split into parts.
TEST(ReportBalance, PooledMomentsAreThoseOfAllTheRows) {
  const double values[] = {0.5, 2, 3.25, -1, 8, 0, 4.5};
  double mean = 0;
  for (double v : values) mean += v / 7;
  double m2 = 0;
  for (double v : values) m2 += (v - mean) * (v - mean);
  for (std::size_t cut : {1, 3, 6}) {
    GroupMoments pooled;
    for (int part = 0; part < 2; part++) {
      const std::size_t from = part == 0 ? 0 : cut, to = part == 0 ? cut : 7;
      double sum = 0;
      for (std::size_t i = from; i < to; i++) sum += values[i];
      double ss = 0;
      for (std::size_t i = from; i < to; i++) {
        const double d = values[i] - sum / static_cast<double>(to - from);
        ss += d * d;
      }
      double sums[kFeatures], squares[kFeatures];
      for (int j = 0; j < kFeatures; j++) sums[j] = sum, squares[j] = ss;
      pooled.add(static_cast<std::int64_t>(to - from), sums, squares, 1);
    }
    EXPECT_EQ(pooled.n, 7);
    EXPECT_NEAR(pooled.mean(2), mean, 1e-12) << cut;
    EXPECT_NEAR(pooled.variance(2), m2 / 6, 1e-12) << cut;
  }
}

// K runs allow a p of 1 / (K + 1) at best: below 0.05 from 20 runs on.
TEST(ReportPlaceboRuns, TooFewRunsForAPBelowFivePercent) {
  for (std::int64_t k : {0, 1, 4, 18, 19}) EXPECT_TRUE(placebo_runs_too_few(k)) << k;
  for (std::int64_t k : {20, 99, 100000}) EXPECT_FALSE(placebo_runs_too_few(k)) << k;
}
