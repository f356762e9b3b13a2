#include "analysis/sweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "analysis/analyzer.h"
#include "optim/sgd.h"

namespace {

// The table rows of a sweep, collected.
void append_table_rows(const SweepPlan& plan, const std::vector<MatchResult>& results,
                       const std::string& prefix, char sep, std::string& out) {
  emit_table_rows(plan, results, prefix, sep,
                  [&out](const char* p, std::size_t n) { out.append(p, n); });
}

// The whole sweep of the rows on one thread, as the run makes it: its result
// line, its console text appended to console.
std::string sweep_rows(const RowTable& rows, MatchScratch& scratch, std::string& console) {
  const SweepPlan plan = plan_sweep(rows);
  std::vector<MatchResult> results(plan.fits.size());
  for (std::size_t i = 0; i < plan.fits.size(); ++i) {
    match_rows(rows, plan.fits[i], scratch, results[i]);
  }
  return assemble_sweep(plan, results, console);
}

struct Row {
  int adopted, exposure;
  std::vector<double> features;
};

std::string Format(const char* format, int a, int b, int c = 0, int d = 0) {
  char text[160];
  std::snprintf(text, sizeof text, format, a, b, c, d);
  return text;
}

// The sweep as documented, one fresh general-classifier match per
// threshold: a header, Match's text and one field group of the line per t.
std::string ReferenceSweep(const Analyzer& a, std::string& console) {
  int max = 0;
  for (const Sample* s : a.samples) max = std::max(max, s->exposure);
  std::string line;
  for (int t = 1; t <= max; ++t) {
    console += Format("=========current value = %d, maxValue = %d ===============\n", t, max);
    const MatchCounts r = a.Match(t, console);
    line += Format("%d\t%d\t%d\t%d\t\t", t, r.first, r.second.first, r.second.second);
  }
  return line + "\n";
}

class Random {
 public:
  explicit Random(std::uint64_t seed) : g_(seed) {}
  double uniform() { return (g_.next() >> 11) * (1.0 / 9007199254740992.0); }
  int below(int n) { return static_cast<int>(g_.next() % static_cast<std::uint64_t>(n)); }
  template <typename T>
  T pick(const std::vector<T>& from) {
    return from[static_cast<std::size_t>(below(static_cast<int>(from.size())))];
  }

 private:
  SplitMix64 g_;
};

struct Case {
  const char* name;
  int rows;
  int features;
  std::vector<int> exposures;  // drawn from, per row
  int lone_max;                // when > 0, the exposure of one row only
  std::vector<int> adopted;    // drawn from, per row
  bool coarse;                 // features from a few values, so rows tie
};

std::vector<Row> MakeRows(const Case& c, std::uint64_t seed) {
  Random rng(seed);
  std::vector<Row> rows;
  for (int i = 0; i < c.rows; ++i) {
    Row r{rng.pick(c.adopted), rng.pick(c.exposures), {}};
    for (int j = 0; j < c.features; ++j) {
      // Feature 0 leans on the exposure, so the fit has something to find.
      const double lean = j == 0 ? 0.05 * std::max(r.exposure, 0) : 0.0;
      r.features.push_back(c.coarse ? 0.5 * rng.below(3) : rng.uniform() + lean);
    }
    rows.push_back(r);
  }
  if (c.lone_max > 0 && !rows.empty()) rows[rows.size() / 2].exposure = c.lone_max;
  return rows;
}

void Fill(Analyzer& a, const std::vector<Row>& rows) {
  for (const Row& r : rows) {
    Sample* s = new Sample;
    s->adopted = r.adopted;
    s->exposure = r.exposure;
    for (double f : r.features) s->AddFeature(f);
    a.samples.push_back(s);
  }
}

RowTable Table(const std::vector<Row>& rows, int features) {
  RowTable t;
  t.features = features;
  for (const Row& r : rows) t.add(r.adopted, r.exposure, r.features.data());
  return t;
}

// The dense sweep and Analyzer::Sweep print and record exactly what matching
// every threshold afresh with the general classifier gives. One scratch
// serves all the sweeps, as one worker's does.
TEST(DenseSweep, SameTextAndLineAsFreshGeneralMatches) {
  const std::vector<int> binary = {0, 1};
  const std::vector<int> other_ints = {0, 1, 1, 2, -1, 5};
  const Case cases[] = {
      {"small_range", 40, 6, {0, 1, 2, 3, 4}, 0, binary, false},
      {"small_range_coarse", 40, 6, {0, 1, 2, 3}, 0, binary, true},
      {"gaps", 65, 6, {0, 1, 5, 9}, 0, binary, false},
      {"lone_max", 64, 6, {0, 1, 2, 3}, 14, binary, false},
      {"large_gap_lone_max", 63, 3, {0, 0, 1, 2}, 40, binary, false},
      {"repeated_high", 50, 6, {2, 2, 2, 7}, 0, binary, true},
      {"starts_above_one", 30, 6, {0, 4, 6}, 0, binary, false},
      {"other_adopted_values", 129, 6, {0, 1, 2, 3}, 0, other_ints, false},
      {"other_adopted_coarse", 70, 1, {0, 1, 3}, 0, other_ints, true},
      {"seven_features", 65, 7, {0, 1, 2, 5}, 9, binary, false},
      {"no_features", 20, 0, {0, 1, 2}, 0, binary, false},
      {"all_zero", 10, 6, {0}, 0, binary, false},
      {"all_the_same", 12, 6, {3}, 0, binary, false},
      {"negative_exposures", 30, 6, {-1, 0, 1, 2}, 0, binary, false},
      {"one_row", 1, 6, {2}, 0, binary, false},
      {"two_rows", 2, 6, {0, 3}, 0, binary, false},
      {"many_rows", 300, 6, {0, 0, 0, 1, 1, 2, 4}, 11, other_ints, false},
  };
  MatchScratch scratch;
  std::uint64_t seed = 11;
  bool any_match = false;
  for (const Case& c : cases) {
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(seed));
      const std::vector<Row> rows = MakeRows(c, seed++);
      Analyzer a;
      Fill(a, rows);
      // Both append to what the console already holds.
      std::string expected_console = "earlier text\n";
      const std::string expected_line = ReferenceSweep(a, expected_console);
      any_match = any_match || expected_console.find("#Sample=") != std::string::npos;

      std::string console = "earlier text\n";
      EXPECT_EQ(sweep_rows(Table(rows, c.features), scratch, console), expected_line);
      EXPECT_EQ(console, expected_console);

      std::string analyzer_console = "earlier text\n";
      EXPECT_EQ(a.Sweep(analyzer_console), expected_line);
      EXPECT_EQ(analyzer_console, expected_console);
      a.deleteSamples();
    }
  }
  EXPECT_TRUE(any_match) << "no case reached a fit";
}

// Rows of different feature counts take the general path inside Sweep,
// which must follow the same rule.
TEST(DenseSweep, MixedFeatureCountsFollowTheSameRule) {
  std::vector<Row> rows = MakeRows({"mixed", 40, 3, {0, 1, 2, 6}, 0, {0, 1}, false}, 5);
  rows[7].features.pop_back();
  rows[20].features.push_back(0.75);
  Analyzer a;
  Fill(a, rows);
  std::string expected_console;
  const std::string expected_line = ReferenceSweep(a, expected_console);
  ASSERT_NE(expected_console.find("#Sample="), std::string::npos);
  std::string console;
  EXPECT_EQ(a.Sweep(console), expected_line);
  EXPECT_EQ(console, expected_console);
  a.deleteSamples();
}

TEST(DenseSweep, PlanNamesTheThresholdsThatChangeTheGroups) {
  struct PlanCase {
    std::vector<int> exposures;
    int max_value;
    std::vector<int> fits;
  } cases[] = {
      {{}, 0, {}},
      {{0, 0, -3}, 0, {}},
      {{1}, 1, {1}},
      {{0, 5, 1, 5, 3}, 5, {1, 3, 5}},
      {{7, 7, 0}, 7, {1, 7}},
      {{2, 1, 2, 0, 2}, 2, {1, 2}},
  };
  for (const PlanCase& c : cases) {
    RowTable t;
    for (int e : c.exposures) t.add(0, e, nullptr);
    const SweepPlan plan = plan_sweep(t);
    EXPECT_EQ(plan.max_value, c.max_value) << ::testing::PrintToString(c.exposures);
    EXPECT_EQ(plan.fits, c.fits) << ::testing::PrintToString(c.exposures);
  }
}

}  // namespace

namespace {

RowTable TableOf(int features, const std::vector<Row>& rows) {
  RowTable t;
  t.features = features;
  for (const Row& r : rows) t.add(r.adopted, r.exposure, r.features.data());
  return t;
}

double Mean(const std::vector<double>& v) {
  double s = 0;
  for (double x : v) s += x;
  return s / v.size();
}

double Var(const std::vector<double>& v) {
  if (v.size() < 2) return 0.0;
  double m = Mean(v), s = 0;
  for (double x : v) s += (x - m) * (x - m);
  return s / (v.size() - 1);
}

// Treated at t = 1: rows 1 and 3 (feature 0: 1 and 3; feature 1: 5 and 5);
// untreated: rows 0 and 2 (0 and 2; 5 and 7). Feature 0: means 2 and 1,
// treated SD sqrt(2), so (2 - 1) / sqrt(2); variances 2 and 2, ratio 1.
// Feature 1: the treated rows have no spread, so with different means the
// SMD is undefined, however much the untreated spread (variance ratio 0).
TEST(TableBalance, BeforeMatchingByHand) {
  const RowTable rows = TableOf(2, {{0, 0, {0, 5}}, {1, 2, {1, 5}}, {0, 1, {2, 7}}, {0, 3, {3, 5}}});
  MatchScratch scratch;
  MatchResult r;
  match_rows(rows, 1, scratch, r, true);
  EXPECT_EQ(r.treated, 2);
  EXPECT_EQ(r.untreated, 2);
  EXPECT_EQ(r.treated_adopters, 1);
  EXPECT_EQ(r.untreated_adopters, 0);
  const BalanceIndex at{2};
  ASSERT_EQ(r.balance.size(), at.size());
  EXPECT_DOUBLE_EQ(r.balance[at.smd(0, 0)], 1 / std::sqrt(2.0));
  EXPECT_TRUE(std::isnan(r.balance[at.smd(0, 1)]));
  EXPECT_DOUBLE_EQ(r.balance[at.vr(0, 0)], 1.0);
  EXPECT_DOUBLE_EQ(r.balance[at.vr(0, 1)], 0.0);
  const double sums[2][2][2] = {{{4, 2}, {10, 0}}, {{2, 2}, {12, 2}}};  // [group][j][sum, ss]
  for (int g = 0; g < 2; ++g) {
    for (int j = 0; j < 2; ++j) {
      EXPECT_DOUBLE_EQ(r.balance[at.sum(0, g, j)], sums[g][j][0]) << g << j;
      EXPECT_DOUBLE_EQ(r.balance[at.ss(0, g, j)], sums[g][j][1]) << g << j;
    }
  }
}

// Undefined and degenerate differences: an empty group gives NA everywhere
// but the sums of the other group; a feature with no spread in either group
// is 0 when the means agree and NA when they do not.
TEST(TableBalance, NotDefinedCases) {
  const RowTable rows = TableOf(2, {{0, 0, {4, 1}}, {0, 2, {4, 2}}, {0, 1, {4, 1}}, {1, 2, {4, 2}}});
  MatchScratch scratch;
  MatchResult r;
  const BalanceIndex at{2};
  match_rows(rows, 1, scratch, r, true);  // treated: rows 1, 3 (feature 1 = 2); untreated 1
  EXPECT_EQ(r.balance[at.smd(0, 0)], 0.0);
  EXPECT_TRUE(std::isnan(r.balance[at.smd(0, 1)]));
  EXPECT_TRUE(std::isnan(r.balance[at.vr(0, 0)])) << "no untreated spread";
  match_rows(rows, 2, scratch, r, true);  // nobody has more than 2 exposures
  EXPECT_EQ(r.treated, 0);
  for (std::size_t i = 0; i < at.size(); ++i) {
    const bool untreated_sum = i == at.sum(0, 1, 0) || i == at.sum(0, 1, 1) ||
                               i == at.ss(0, 1, 0) || i == at.ss(0, 1, 1);
    EXPECT_EQ(std::isnan(r.balance[i]), !untreated_sum) << i;
  }
}

// After matching: the kept pairs found again from the library's own
// matching steps on the fit's scores, and their difference computed from
// the definition, standardised by the SD of all treated rows before
// matching; the pairs where both adopted counted.
TEST(TableBalance, AfterMatchingIsThatOfTheKeptPairs) {
  Random rng(7);
  std::vector<Row> drawn;
  for (int i = 0; i < 300; ++i) {
    drawn.push_back({rng.below(2), rng.below(4), {rng.uniform(), rng.uniform() * 3, double(rng.below(2))}});
  }
  const RowTable rows = TableOf(3, drawn);
  MatchScratch scratch;
  MatchResult r;
  match_rows(rows, 1, scratch, r, true);

  std::vector<std::uint8_t> group;
  std::vector<ScoredRow> treated, untreated;
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    group.push_back(drawn[i].exposure > 1);
    (drawn[i].exposure > 1 ? treated : untreated).push_back({static_cast<int>(i), 0.0});
  }
  std::vector<double> treated_values[3];
  for (const ScoredRow& g : treated) {
    for (int j = 0; j < 3; ++j) treated_values[j].push_back(drawn[g.first].features[j]);
  }
  DenseFit fit;
  std::vector<double> scores(drawn.size());
  fit.fit(rows.values.data(), drawn.size(), 3, group.data(), scores.data());
  for (ScoredRow& g : treated) g.second = scores[g.first];
  for (ScoredRow& g : untreated) g.second = scores[g.first];
  SortByScore(treated);
  SortByScore(untreated);
  std::vector<ScoredMatch> matches;
  const double sum = GreedyMatch(treated, untreated, matches);
  const MatchCounts counts = CountAccepted(matches, sum, rows.adopted);
  EXPECT_EQ(r.counts, counts);
  ASSERT_GT(counts.first, 1);
  const double bound = AcceptanceBound(matches, sum);
  const BalanceIndex at{3};
  int both = 0;
  for (const ScoredMatch& m : matches) {
    if (MatchKept(bound, m.second)) {
      both += drawn[m.first.first].adopted == 1 && drawn[m.first.second].adopted == 1;
    }
  }
  EXPECT_EQ(r.both_adopted, both);
  EXPECT_GT(both, 0);
  for (int j = 0; j < 3; ++j) {
    std::vector<double> a, b;
    for (const ScoredMatch& m : matches) {
      if (!MatchKept(bound, m.second)) continue;
      a.push_back(drawn[m.first.first].features[j]);
      b.push_back(drawn[m.first.second].features[j]);
    }
    const double sd = std::sqrt(Var(treated_values[j]));
    EXPECT_NEAR(r.balance[at.smd(1, j)], (Mean(a) - Mean(b)) / sd, 1e-12) << "feature " << j;
    EXPECT_NEAR(r.balance[at.vr(1, j)], Var(a) / Var(b), 1e-12) << "feature " << j;
    EXPECT_NEAR(r.balance[at.sum(1, 1, j)] / b.size(), Mean(b), 1e-12) << "feature " << j;
    EXPECT_NEAR(r.balance[at.ss(1, 1, j)] / (b.size() - 1), Var(b), 1e-12) << "feature " << j;
  }
}

// One table row per threshold 1 .. max, unchanged thresholds repeating the
// result of the one before; a window without exposures gives no row.
TEST(TableBalance, RowsPerThreshold) {
  const RowTable rows = TableOf(1, {{1, 0, {0.5}}, {0, 3, {0.25}}, {0, 1, {0.75}}, {1, 3, {1}}});
  MatchScratch scratch;
  const SweepPlan plan = plan_sweep(rows);
  ASSERT_EQ(plan.fits, (std::vector<int>{1, 3}));
  std::vector<MatchResult> results(plan.fits.size());
  for (std::size_t i = 0; i < plan.fits.size(); ++i) {
    match_rows(rows, plan.fits[i], scratch, results[i], true);
  }
  std::string out;
  append_table_rows(plan, results, "P;", ';', out);
  std::vector<std::string> lines;
  for (std::size_t p = 0, e; (e = out.find('\n', p)) != std::string::npos; p = e + 1) {
    lines.push_back(out.substr(p, e - p));
  }
  ASSERT_EQ(lines.size(), 3u);
  auto head = [](const std::string& line, int fields) {
    std::size_t p = 0;
    for (int i = 0; i < fields; ++i) p = line.find(';', p) + 1;
    return line.substr(0, p - 1);
  };
  const std::string counts = ";" + std::to_string(results[0].counts.first) + ";" +
                             std::to_string(results[0].counts.second.first) + ";" +
                             std::to_string(results[0].counts.second.second);
  EXPECT_EQ(head(lines[0], 9), "P;1;2;2;1;1" + counts);
  EXPECT_EQ(head(lines[1], 9), "P;2;2;2;1;1" + counts);
  // No treated rows: every value NA but the untreated sums (2.5, ss 0.3125).
  std::string last = "P;3;0;4;0;2;0;0;0;0";
  const BalanceIndex at{1};
  for (std::size_t i = 0; i < at.size(); ++i) {
    last += i == at.sum(0, 1, 0) ? ";2.5" : i == at.ss(0, 1, 0) ? ";0.3125" : ";NA";
  }
  EXPECT_EQ(lines[2], last);
  EXPECT_EQ(lines[1], "P;2;" + lines[0].substr(4));

  const RowTable quiet = TableOf(1, {{1, 0, {0.5}}, {0, 0, {0.25}}});
  std::string none;
  append_table_rows(plan_sweep(quiet), {}, "P;", ';', none);
  EXPECT_EQ(none, "");
}

}  // namespace

namespace {

// Thresholds fitted together (as the run groups a window's thresholds)
// give each threshold the result of its own match: its text, counts,
// balance and pairs, under every matching design. The table is longer than
// one piece of the shared passes, the scratch is reused from a larger group
// to a smaller one, and the last threshold leaves no treated row.
TEST(DenseSweep, ThresholdsFittedTogetherMatchThemOneByOne) {
  Random rng(31);
  std::vector<Row> drawn;
  for (int i = 0; i < 2500; ++i) {
    std::vector<double> f = {rng.uniform(), rng.uniform() * rng.uniform(), rng.uniform(),
                             rng.uniform() * 2, double(rng.below(3)), double(rng.below(2))};
    const int exposure = rng.below(4) + (f[0] > 0.6 ? 2 : 0);
    drawn.push_back({exposure > 2 ? rng.below(2) : rng.below(5) == 0, exposure, f});
  }
  RowTable rows = TableOf(6, drawn);
  rows.lay_blocks();
  const std::vector<int> thresholds = {1, 2, 3, 4, 5, 6};
  MatchExtras balance_and_pairs;
  balance_and_pairs.balance = true;
  balance_and_pairs.pairs = true;
  MatchExtras caliper = balance_and_pairs;
  caliper.caliper = 0.2;
  MatchExtras nearest = balance_and_pairs;
  nearest.rule = MatchRule::kNearest;
  const struct {
    const char* name;
    MatchExtras extras;
  } designs[] = {{"default", MatchExtras()},
                 {"balance_and_pairs", balance_and_pairs},
                 {"caliper", caliper},
                 {"nearest", nearest}};
  MatchScratch together_scratch;
  for (const auto& d : designs) {
    SCOPED_TRACE(d.name);
    for (const std::size_t count : {thresholds.size(), std::size_t{2}}) {
      std::vector<MatchResult> together(count), apart(count);
      match_rows_together(rows, thresholds.data(), count, together_scratch, together.data(),
                          d.extras);
      for (std::size_t i = 0; i < count; ++i) {
        SCOPED_TRACE("threshold " + std::to_string(thresholds[i]));
        MatchScratch own;
        match_rows(rows, thresholds[i], own, apart[i], d.extras);
        EXPECT_EQ(together[i].text, apart[i].text);
        EXPECT_EQ(together[i].counts, apart[i].counts);
        EXPECT_EQ(together[i].treated, apart[i].treated);
        EXPECT_EQ(together[i].treated_adopters, apart[i].treated_adopters);
        EXPECT_EQ(together[i].both_adopted, apart[i].both_adopted);
        ASSERT_EQ(together[i].balance.size(), apart[i].balance.size());
        for (std::size_t k = 0; k < apart[i].balance.size(); ++k) {
          const double a = together[i].balance[k], b = apart[i].balance[k];
          EXPECT_TRUE((std::isnan(a) && std::isnan(b)) || a == b) << "balance " << k;
        }
        ASSERT_EQ(together[i].pairs.size(), apart[i].pairs.size());
        for (std::size_t k = 0; k < apart[i].pairs.size(); ++k) {
          EXPECT_EQ(together[i].pairs[k].treated, apart[i].pairs[k].treated);
          EXPECT_EQ(together[i].pairs[k].untreated, apart[i].pairs[k].untreated);
          EXPECT_EQ(together[i].pairs[k].distance, apart[i].pairs[k].distance);
        }
      }
      EXPECT_GT(apart[0].counts.first, 100) << "the first threshold matches";
      if (count == thresholds.size()) {
        EXPECT_EQ(apart.back().treated, 0) << "the last threshold has nothing to fit";
      }
    }
  }
}

// A worker's scratch after a group of many thresholds on a small table and
// then a group of few on a larger one holds no more than a fresh scratch
// would for the larger group, while a smaller table after a larger one
// keeps every buffer (nothing is taken afresh).
TEST(DenseSweep, FitsKeptFromALargerGroupGoWhenTheTablesGrow) {
  auto table = [](int rows_count, std::uint64_t seed) {
    Random rng(seed);
    std::vector<Row> drawn;
    for (int i = 0; i < rows_count; ++i) {
      drawn.push_back({rng.below(2), rng.below(9), {rng.uniform(), rng.uniform(), rng.uniform(),
                                                    rng.uniform(), double(rng.below(2)),
                                                    double(rng.below(2))}});
    }
    return TableOf(6, drawn);
  };
  const RowTable small = table(300, 41), large = table(3000, 42);
  const std::vector<int> thresholds = {1, 2, 3, 4, 5, 6, 7, 8};
  std::vector<MatchResult> results(thresholds.size());

  MatchScratch kept;
  match_rows_together(small, thresholds.data(), 8, kept, results.data(), MatchExtras());
  match_rows_together(large, thresholds.data(), 2, kept, results.data(), MatchExtras());
  MatchScratch fresh;
  match_rows_together(large, thresholds.data(), 2, fresh, results.data(), MatchExtras());
  EXPECT_EQ(kept.fits.size(), 2u);
  EXPECT_LE(kept.bytes(), fresh.bytes());

  MatchScratch reused;
  match_rows_together(large, thresholds.data(), 8, reused, results.data(), MatchExtras());
  const std::size_t before = reused.bytes();
  match_rows_together(small, thresholds.data(), 2, reused, results.data(), MatchExtras());
  EXPECT_EQ(reused.fits.size(), 8u);
  EXPECT_EQ(reused.bytes(), before);
}

// The pairs carry P(treated) for both rows, whichever group row 0 is in
// (the fit scores the class of row 0): with a feature that predicts the
// treatment, the treated rows' scores lie above one half, the partners' are
// their own P(treated), and the fit's scores say the same.
TEST(KeptPairs, ScoresAreTheProbabilityOfTreatment) {
  for (const bool row0_treated : {false, true}) {
    SCOPED_TRACE(row0_treated);
    Random rng(11);
    std::vector<Row> drawn;
    for (int i = 0; i < 200; ++i) {
      const int exposure = i == 0 ? (row0_treated ? 3 : 0) : rng.below(4);
      const double signal = exposure > 1 ? 0.8 : 0.2;
      drawn.push_back({rng.below(2), exposure, {signal + 0.3 * rng.uniform(), rng.uniform()}});
    }
    const RowTable rows = TableOf(2, drawn);
    MatchScratch scratch;
    MatchResult r;
    MatchExtras extras;
    extras.pairs = true;
    match_rows(rows, 1, scratch, r, extras);
    ASSERT_GT(r.pairs.size(), 10u);

    std::vector<std::uint8_t> group;
    for (const Row& row : drawn) group.push_back(row.exposure > 1);
    DenseFit fit;
    std::vector<double> scores(drawn.size());
    fit.fit(rows.values.data(), drawn.size(), 2, group.data(), scores.data());
    const auto p_treated = [&](int row) {
      return row0_treated ? scores[static_cast<size_t>(row)] : 1.0 - scores[static_cast<size_t>(row)];
    };
    double treated_sum = 0;
    for (const KeptPair& p : r.pairs) {
      EXPECT_GT(drawn[static_cast<size_t>(p.treated)].exposure, 1);
      EXPECT_LE(drawn[static_cast<size_t>(p.untreated)].exposure, 1);
      EXPECT_EQ(p.treated_score, p_treated(p.treated));
      EXPECT_EQ(p.untreated_score, p_treated(p.untreated));
      EXPECT_NEAR(p.distance, std::abs(p.treated_score - p.untreated_score), 1e-15);
      treated_sum += p.treated_score;
    }
    EXPECT_GT(treated_sum / static_cast<double>(r.pairs.size()), 0.5);
  }
}

}  // namespace
