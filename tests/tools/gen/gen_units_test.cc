// The generator's building blocks: calendar arithmetic, weighted draws and
// the weight cap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "calendar.h"
#include "follower_graph.h"
#include "gen_options.h"
#include "planted.h"
#include "rng.h"

namespace {

// Checks the generator's parts directly, without running the command: known stamps and round trips
// for the calendar, seeded streams for Rng, measured frequencies for AliasTable, and share and
// order for CapWeights. The graph tests hand Replay a small visitor, whose Record call names a
// source and whose Edge calls then give that source's targets. The edges collected this way are
// compared with the follower lists or with the planted traits. Seeds are fixed, so the statistical
// bounds see the same numbers on a repeated run.
TEST(GenCalendar, StampsAroundLeapDaysAndYearEnds) {
  struct Case {
    std::int64_t seconds;
    const char* stamp;
  };
  const std::int64_t day = 86400;
  const Case cases[] = {
      {0, "2012-01-01-00:00:00"},
      {-1, "2011-12-31-23:59:59"},
      {-day, "2011-12-31-00:00:00"},
      {31 * day - 1, "2012-01-31-23:59:59"},
      {59 * day, "2012-02-29-00:00:00"},  // 2012 is a leap year
      {60 * day, "2012-03-01-00:00:00"},
      {123 * day + 14 * 3600 + 22 * 60 + 5, "2012-05-03-14:22:05"},
      {366 * day - 1, "2012-12-31-23:59:59"},
      {366 * day, "2013-01-01-00:00:00"},
      {366 * day + 59 * day, "2013-03-01-00:00:00"},  // 2013 is not
      {-(365 + 365) * day, "2010-01-01-00:00:00"},
  };
  // Each count is formatted and also taken apart and put together again. Negative counts must
  // round down to the previous day: -1 is the last second of 2011, not a time on 2012-01-01.
  for (const Case& c : cases) {
    EXPECT_EQ(Calendar::LogStamp(c.seconds), c.stamp) << c.seconds;
    const Calendar::CivilTime t = Calendar::FromSeconds(c.seconds);
    EXPECT_EQ(Calendar::ToSeconds(t.year, t.month, t.day, t.hour, t.minute, t.second), c.seconds)
        << c.stamp;
  }
  EXPECT_EQ(Calendar::ProfileStamp(-1), "2011-12-31 23:59:59");
}

TEST(GenRng, StreamsAreReproducibleAndDistinct) {
  // a and b share seed and stream number; c differs from a in the stream alone, d in the seed
  // alone.
  Rng a(42, 1), b(42, 1), c(42, 2), d(43, 1);
  bool differsByStream = false, differsBySeed = false;
  for (int i = 0; i < 100; ++i) {
    const std::uint64_t x = a.Next();
    EXPECT_EQ(x, b.Next());
    // Collected over 100 draws, because two different streams may still agree on a single value.
    differsByStream |= x != c.Next();
    differsBySeed |= x != d.Next();
  }
  EXPECT_TRUE(differsByStream);
  EXPECT_TRUE(differsBySeed);
  Rng r(7, 3);
  for (int i = 0; i < 10000; ++i) {
    // UnitOpen leaves out 0 and may return 1, while Unit is the other way round. The cap test
    // below divides by UnitOpen and relies on this.
    const double u = r.UnitOpen();
    ASSERT_GT(u, 0.0);
    ASSERT_LE(u, 1.0);
    const double v = r.Unit();
    ASSERT_GE(v, 0.0);
    ASSERT_LT(v, 1.0);
    ASSERT_LT(r.Below(7), 7u);
  }
}

TEST(GenAliasTable, DrawsFollowTheWeights) {
  struct Case {
    const char* label;
    std::vector<double> weights;
  };
  const Case cases[] = {
      {"uneven", {1, 2, 3, 4, 0}},
      {"one heavy", {1000, 1, 1, 1, 1, 1, 1, 1}},
      {"equal", {5, 5, 5}},
      {"single", {2}},
      {"zeros around", {0, 0, 7, 0}},
  };
  for (const Case& c : cases) {
    AliasTable table;
    table.Build(c.weights);
    double total = 0;
    for (double w : c.weights) total += w;
    std::vector<int> hits(c.weights.size(), 0);
    Rng rng(11, 0);
    // With 400000 draws the standard deviation of a measured share is at most sqrt(0.25 / 400000),
    // about 0.0008, so the tolerance of 0.005 is more than six of them.
    const int draws = 400000;
    for (int i = 0; i < draws; ++i) {
      const std::uint32_t k = table.Draw(rng);
      ASSERT_LT(k, c.weights.size()) << c.label;
      ++hits[k];
    }
    for (std::size_t k = 0; k < c.weights.size(); ++k) {
      const double expected = c.weights[k] / total;
      // An element of weight zero must not come up even once, so no tolerance applies here.
      if (expected == 0) {
        EXPECT_EQ(hits[k], 0) << c.label << " element " << k;
      } else {
        EXPECT_NEAR(hits[k] / static_cast<double>(draws), expected, 0.005)
            << c.label << " element " << k;
      }
    }
  }
}

TEST(GenCapWeights, LargestShareMeetsTheLimitAndOrderStays) {
  struct Case {
    const char* label;
    double draws;
    double limit;
    bool changes;
  };
  // The last case is nearly the tightest possible: 1000 equal weights give each 20000 / 1000 = 20
  // expected draws, and the limit is 20.02, so the weights must become almost flat.
  const Case cases[] = {
      {"binding", 20000, 200, true},
      {"loose", 20000, 1e9, false},
      {"uniform needed", 20000, 20000.0 / 1000 * 1.001, true},
  };
  for (const Case& c : cases) {
    std::vector<double> weights;
    Rng rng(5, 0);
    // Dividing by a uniform number gives weights of at least 1 with a few very large ones, which
    // the cap has to cut.
    for (int i = 0; i < 1000; ++i) weights.push_back(1.0 / rng.UnitOpen());
    const std::vector<double> before = weights;
    CapWeights(weights, c.draws, c.limit);
    double sum = 0, largest = 0;
    for (double w : weights) {
      sum += w;
      largest = std::max(largest, w);
    }
    // The left side is the expected number of draws for the heaviest element.
    EXPECT_LE(c.draws * largest / sum, c.limit * (1 + 1e-5)) << c.label;
    EXPECT_EQ(weights != before, c.changes) << c.label;
    for (std::size_t i = 0; i < weights.size(); ++i) {
      EXPECT_GT(weights[i], 0.0) << c.label;
      EXPECT_LE(weights[i], before[i]) << c.label;
      // Comparing with two earlier elements samples the order without testing all pairs. Capped
      // weights may become equal, hence "less or equal" below.
      for (std::size_t j : {i / 2, i / 3}) {
        if (before[j] < before[i]) {
          EXPECT_LE(weights[j], weights[i]) << c.label;
        }
      }
    }
    if (c.changes) {
      // Binding, but not more than needed: the largest share is near the limit.
      EXPECT_GE(c.draws * largest / sum, c.limit * 0.999) << c.label;
    }
  }
}

TEST(GenFollowerGraph, RecordSizesAddUpAndReplayRepeats) {
  const FollowerGraph graph(3000, 45000, 9);
  std::uint64_t sum = 0;
  for (std::uint32_t k : graph.followeeCount) sum += k;
  EXPECT_EQ(sum, 45000u);
  // Flattens the replay into one list: a record with k = 2 becomes s, 2, t, v, t, v, which is six
  // items.
  struct Collect {
    std::vector<std::uint32_t> items;
    void Record(std::uint32_t s, std::uint32_t k) {
      items.push_back(s);
      items.push_back(k);
    }
    void Edge(std::uint32_t t, std::uint32_t v) {
      items.push_back(t);
      items.push_back(v);
    }
  } first, second;
  graph.Replay(first);
  graph.Replay(second);
  EXPECT_EQ(first.items, second.items);

  // The follower lists invert the records.
  std::vector<std::uint32_t> followerCount(3000, 0);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;  // (target, source)
  std::uint32_t source = 0;
  // The loop has no step of its own: the body skips the two header items, then two more for each
  // of the k edges, and so ends on the next record.
  for (std::size_t i = 0; i < first.items.size();) {
    source = first.items[i];
    const std::uint32_t k = first.items[i + 1];
    i += 2;
    for (std::uint32_t j = 0; j < k; ++j, i += 2) {
      ++followerCount[first.items[i]];
      edges.emplace_back(first.items[i], source);
    }
  }
  const FollowerLists lists = BuildFollowerLists(graph, followerCount);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> inverted;
  for (std::uint32_t t = 0; t < 3000; ++t) {
    // begin holds offsets into followers, and the list of t ends where that of t + 1 starts, so
    // begin needs 3001 entries.
    for (std::uint64_t e = lists.begin[t]; e < lists.begin[t + 1]; ++e) {
      inverted.emplace_back(t, lists.followers[e]);
    }
  }
  // Sorting by target alone, and stably, keeps the sources of one target in replay order. The
  // comparison therefore also checks the order inside each follower list.
  std::stable_sort(edges.begin(), edges.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  EXPECT_EQ(edges, inverted);
}

// The planted graph: how many edges stay in the community and the circle,
// and how alike the two ends of an edge are in both traits, compared with
// what a graph without communities gives.
struct LayoutCase {
  const char* label;
  double within, circleShare;
  double minTraitCorrelation, maxTraitCorrelation;
  double minHiddenCorrelation, maxHiddenCorrelation;
  std::uint32_t minTopFollowers;
};

// GoogleTest finds this by argument type and prints the label instead of the raw bytes of the
// struct.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.label; }

class GenPlantedLayout : public ::testing::TestWithParam<LayoutCase> {};

struct EdgeCollector {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;  // (source, target)
  std::uint32_t source = 0;
  // Edge receives no source, so it uses the one kept from the latest Record call.
  void Record(std::uint32_t s, std::uint32_t) { source = s; }
  void Edge(std::uint32_t t, std::uint32_t) { edges.emplace_back(source, t); }
};

// Pearson correlation, with the means taken in a first pass. If either side is constant the result
// is 0 / 0, a NaN, which fails the range checks of the caller.
double Correlation(const std::vector<std::pair<double, double>>& xy) {
  double mx = 0, my = 0;
  for (const auto& [x, y] : xy) mx += x, my += y;
  mx /= static_cast<double>(xy.size());
  my /= static_cast<double>(xy.size());
  double sxy = 0, sxx = 0, syy = 0;
  for (const auto& [x, y] : xy) {
    sxy += (x - mx) * (y - my);
    sxx += (x - mx) * (x - mx);
    syy += (y - my) * (y - my);
  }
  return sxy / std::sqrt(sxx * syy);
}

TEST_P(GenPlantedLayout, EdgesFollowCommunitiesAndCircles) {
  const LayoutCase c = GetParam();
  GenOptions options;
  options.users = 4000;
  options.edges = 60000;
  options.seed = 12;
  options.mechanism = Mechanism::kMixed;
  options.within = c.within;
  options.circleShare = c.circleShare;
  FollowerGraph graph(4000, 60000, 12, true);
  UserTraits traits;
  PlantedLayout layout;
  PlantTraits(options, graph, traits, layout);
  EdgeCollector collector;
  graph.Replay(collector);
  ASSERT_EQ(collector.edges.size(), 60000u);

  // Circles: runs of at least `circle` users of one community.
  std::vector<std::uint32_t> circleSize(layout.circleBegin.size() - 1);
  for (std::size_t b = 0; b + 1 < layout.circleBegin.size(); ++b) {
    circleSize[b] = layout.circleBegin[b + 1] - layout.circleBegin[b];
    EXPECT_GE(circleSize[b], options.circle);
    // A run of twice the circle size could have been split into two full circles.
    EXPECT_LT(circleSize[b], 2 * options.circle);
  }
  double inCommunity = 0, inCircle = 0;
  std::vector<std::pair<double, double>> trait, hidden;
  std::vector<std::uint32_t> followers(4000, 0);
  for (const auto& [s, t] : collector.edges) {
    ASSERT_NE(s, t);
    inCommunity += traits.community[s] == traits.community[t] ? 1 : 0;
    inCircle += layout.circle[s] == layout.circle[t] ? 1 : 0;
    trait.emplace_back(traits.trait[s], traits.trait[t]);
    hidden.emplace_back(traits.hidden[s], traits.hidden[t]);
    ++followers[t];
  }
  const double n = static_cast<double>(collector.edges.size());
  // Global draws land in the community one time in twenty.
  const double expectCommunity = c.within + (1 - c.within) / 20.0;
  // For a within of 0.8 the expected share is 0.8 + 0.2 / 20 = 0.81; for 0 it is 0.05.
  EXPECT_NEAR(inCommunity / n, expectCommunity, 0.03);
  // Circle edges of a record that has named its whole circle go to the
  // community instead; community draws land in the own circle now and then.
  const double circlesPerCommunity = 200.0 / options.circle;
  // The 200 above is 4000 users over 20 communities. With a circleShare of 0.4 the lower bound is
  // 0.75 * 0.4 - 0.01 = 0.29.
  EXPECT_GE(inCircle / n, 0.75 * c.circleShare - 0.01);
  EXPECT_LE(inCircle / n, c.circleShare + (c.within - c.circleShare) / circlesPerCommunity + 0.03);
  const double rTrait = Correlation(trait);
  const double rHidden = Correlation(hidden);
  EXPECT_GE(rTrait, c.minTraitCorrelation);
  EXPECT_LE(rTrait, c.maxTraitCorrelation);
  EXPECT_GE(rHidden, c.minHiddenCorrelation);
  EXPECT_LE(rHidden, c.maxHiddenCorrelation);
  // Popularity stays skewed (but for circles alone, which are drawn
  // uniformly): the most followed user has many times the mean of 15.
  EXPECT_GE(*std::max_element(followers.begin(), followers.end()), c.minTopFollowers);
}

// Without circle edges both correlations must stay near 0, even when 0.8 of the edges keep to the
// community, so likeness has to come from the circles. The labels become test names and must be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, GenPlantedLayout,
    ::testing::Values(LayoutCase{"defaults", 0.8, 0.4, 0.25, 1, 0.15, 1, 120},
                      LayoutCase{"community_only", 0.8, 0.0, -0.05, 0.05, -0.05, 0.05, 120},
                      LayoutCase{"no_structure", 0.0, 0.0, -0.05, 0.05, -0.05, 0.05, 120},
                      LayoutCase{"circles_only", 1.0, 1.0, 0.6, 1, 0.35, 1, 0}),
    [](const ::testing::TestParamInfo<LayoutCase>& p) { return std::string(p.param.label); });

}  // namespace
