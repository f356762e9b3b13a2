#include "optim/lbfgs.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "reference.h"

namespace {

// f(x) = (x - 3)^2 in one dimension; records every evaluation.
struct Parabola {
  std::vector<double> calls;
  double operator()(const std::vector<double>& x, std::vector<double>& g) {
    calls.push_back(x[0]);
    g[0] = 2 * (x[0] - 3);
    return (x[0] - 3) * (x[0] - 3);
  }
};

}  // namespace

TEST(Lbfgs, OneDimensionalParabolaHalvesOnceThenStops) {
  Parabola p;
  const std::vector<double> x =
      lbfgs_minimize(std::ref(p), std::vector<double>{0.0});
  ASSERT_EQ(x.size(), 1u);
  EXPECT_EQ(x[0], 3.0);
  // start, trial x = 6 (rejected: 9 > 5.4), trial x = 3 (accepted)
  EXPECT_EQ(p.calls, (std::vector<double>{0.0, 6.0, 3.0}));
}

TEST(Lbfgs, ConvergedStartIsReturnedAfterOneEvaluation) {
  Parabola p;
  EXPECT_EQ(lbfgs_minimize(std::ref(p), std::vector<double>{3.0 + 1e-6}),
            std::vector<double>{3.0 + 1e-6});
  EXPECT_EQ(p.calls.size(), 1u);

  int evaluations = 0;
  Objective empty = [&](const std::vector<double>&, std::vector<double>&) {
    evaluations++;
    return 1.0;
  };
  EXPECT_TRUE(lbfgs_minimize(empty, std::vector<double>()).empty());
  EXPECT_EQ(evaluations, 1);
}

TEST(Lbfgs, FirstTrialIsTheNegativeGradient) {
  // f(x) = 0.1 x0^2 + 0.1 x1^2: gradient (0.2 x0, 0.2 x1); from (1, -2) the
  // first trial point is x0 - grad = (0.8, -1.6), accepted at once.
  std::vector<std::vector<double>> points;
  Objective f = [&](const std::vector<double>& x, std::vector<double>& g) {
    points.push_back(x);
    g[0] = 0.2 * x[0];
    g[1] = 0.2 * x[1];
    return 0.1 * x[0] * x[0] + 0.1 * x[1] * x[1];
  };
  lbfgs_minimize(f, {1.0, -2.0});
  ASSERT_GE(points.size(), 2u);
  EXPECT_EQ(points[1], (std::vector<double>{1.0 - 0.2, -2.0 + 0.4}));
}

TEST(Lbfgs, IterationLimitIsReadAtEveryRun) {
  // f(x) = exp(-x): the gradient only vanishes at infinity, so the run goes
  // on until the limit; one more iteration moves further right.
  Objective f = [](const std::vector<double>& x, std::vector<double>& g) {
    g[0] = -exp(-x[0]);
    return exp(-x[0]);
  };
  const int saved = LBFGS_MAX_ITER;
  LBFGS_MAX_ITER = 0;
  const std::vector<double> x0 = lbfgs_minimize(f, {0.0});
  LBFGS_MAX_ITER = 3;
  const std::vector<double> x3 = lbfgs_minimize(f, {0.0});
  LBFGS_MAX_ITER = 4;
  const std::vector<double> x4 = lbfgs_minimize(f, {0.0});
  LBFGS_MAX_ITER = saved;
  EXPECT_EQ(x0[0], 0.0);
  EXPECT_GT(x3[0], 0.0);
  EXPECT_GT(x4[0], x3[0]);
  EXPECT_GT(exp(-x4[0]), 1e-4) << "stopped by the limit, not by convergence";
}

TEST(Lbfgs, StalledLineSearchEndsTheRunWithoutNan) {
  // f(x) = x has a constant gradient: after the first step y = 0, so y.s = 0
  // and the next direction would be NaN.
  int evaluations = 0;
  Objective linear = [&](const std::vector<double>& x, std::vector<double>& g) {
    evaluations++;
    g[0] = 1.0;
    return x[0];
  };
  const std::vector<double> x = lbfgs_minimize(linear, {0.0});
  EXPECT_EQ(x, std::vector<double>{-1.0});
  EXPECT_EQ(evaluations, 2);

  // Rosenbrock: pairs of negative curvature lead to an ascent direction,
  // the line search halves until x no longer moves. The result stays finite
  // and no worse than the start.
  Objective rosen = [](const std::vector<double>& p, std::vector<double>& g) {
    const double a = 1 - p[0], b = p[1] - p[0] * p[0];
    g[0] = -2 * a - 400 * p[0] * b;
    g[1] = 200 * b;
    return a * a + 100 * b * b;
  };
  const std::vector<double> r = lbfgs_minimize(rosen, {-1.2, 1.0});
  ASSERT_TRUE(std::isfinite(r[0]) && std::isfinite(r[1]));
  // The same point as the plain algorithm whose line search halves on until
  // t is 0 and which stops at the first pair with y.s == 0.
  EXPECT_EQ(r, ref::lbfgs(rosen, {-1.2, 1.0}));
  std::vector<double> g(2);
  EXPECT_LT(rosen(r, g), 24.2);
  EXPECT_GE(sqrt(g[0] * g[0] + g[1] * g[1]), 1e-4) << "ended by the stall";
}

TEST(Lbfgs, RunMatchesThePlainAlgorithmBitForBit) {
  // Every point evaluated, in order, must be the one the stated
  // arithmetic gives: direction, step scaling, decrease test and history.
  struct Case {
    int dim, rows;
    double mu, start;
    uint64_t seed;
  } cases[] = {
      {3, 20, 1.0, 0.0, 1},    {6, 40, 0.1, 0.5, 2},   {12, 60, 0.05, 0.0, 3},
      {5, 8, 0.01, -1.0, 4},   {20, 100, 0.2, 0.3, 5}, {30, 50, 0.001, 0.0, 6},
      {40, 200, 0.002, 1.0, 7},
  };
  size_t longest = 0;
  for (const Case& c : cases) {
    ref::SoftplusProblem lib(c.dim, c.rows, c.mu, c.seed);
    ref::SoftplusProblem plain(c.dim, c.rows, c.mu, c.seed);
    const std::vector<double> x0(c.dim, c.start);
    const std::vector<double> x = lbfgs_minimize(std::ref(lib), x0);
    const std::vector<double> expected = ref::lbfgs(std::ref(plain), x0);
    EXPECT_EQ(x, expected) << "seed " << c.seed;
    EXPECT_EQ(lib.calls, plain.calls) << "seed " << c.seed;
    longest = std::max(longest, lib.calls.size());
  }
  EXPECT_GT(longest, 100u) << "one run is long enough to overwrite history slots";
}

TEST(BacktrackingLineSearch, AcceptsAValueExactlyOnTheBound) {
  // From x0 = 0 (f0 = 0) along dx = 1 with grad0 = -g: the objective is
  // above any bound for steps longer than t_star, exactly on the bound
  // (t_star * 0.1) * (dx . grad0) at t_star, and below it after. The test is
  // strict, so t_star is accepted. In the second case that bound is
  // subnormal, where t_star * (0.1 * (dx . grad0)) rounds differently.
  struct Case {
    double g, t_star;
  } cases[] = {
      {3.0, 0.25},
      {1.7 * std::ldexp(1.0, -1000), std::ldexp(1.0, -20)},
  };
  for (const Case& c : cases) {
    const double d = -c.g;
    int evaluations = 0;
    Objective f = [&](const std::vector<double>& x, std::vector<double>& g) {
      evaluations++;
      g[0] = 0;
      if (x[0] > c.t_star) return 1.0;
      if (x[0] == c.t_star) return (x[0] * 0.1) * d;
      return -1.0;
    };
    const Vec x0(1, 0.0), grad0(1, -c.g), dx(1, 1.0);
    Vec x(1), g1(1);
    backtracking_line_search(f, x0, grad0, 0.0, dx, x, g1);
    EXPECT_EQ(x[0], c.t_star) << c.g;
    EXPECT_EQ(evaluations, 1 - std::ilogb(c.t_star)) << c.g;
  }
}

TEST(Lbfgs, IllConditionedQuadraticConverges) {
  // f = sum_i c_i (x_i - i)^2 with c from 1e-2 to 1e2.
  const double c[] = {0.01, 0.3, 1, 7, 100};
  Objective f = [&](const std::vector<double>& x, std::vector<double>& g) {
    double v = 0;
    for (int i = 0; i < 5; i++) {
      v += c[i] * (x[i] - i) * (x[i] - i);
      g[i] = 2 * c[i] * (x[i] - i);
    }
    return v;
  };
  const std::vector<double> x = lbfgs_minimize(f, std::vector<double>(5, 0.0));
  std::vector<double> g(5);
  f(x, g);
  double norm2 = 0;
  for (double gi : g) norm2 += gi * gi;
  EXPECT_LT(sqrt(norm2), 1e-4);
}

TEST(ApproximateHg, MatchesThePlainRecursionBitForBit) {
  // Pairs stored the way the drivers store them (iteration k in slot
  // k mod 10); every history length from 1 to 23 is applied to a gradient.
  SplitMix64 g(77);
  auto uniform = [&g]() { return (g.next() >> 11) * (1.0 / 9007199254740992.0) * 2 - 1; };
  const int dim = 4;
  Vec s[LBFGS_HISTORY], y[LBFGS_HISTORY];
  std::vector<double> rs[LBFGS_HISTORY], ry[LBFGS_HISTORY];
  double z[LBFGS_HISTORY];
  for (int iter = 1; iter <= 23; iter++) {
    const int j = (iter - 1) % LBFGS_HISTORY;
    std::vector<double> sv(dim), yv(dim), gv(dim);
    for (int i = 0; i < dim; i++) {
      sv[i] = uniform();
      yv[i] = sv[i] * (1.5 + uniform()) + 0.1 * uniform();
      gv[i] = 3 * uniform();
    }
    s[j] = Vec(sv);
    y[j] = Vec(yv);
    rs[j] = sv;
    ry[j] = yv;
    z[j] = 1.0 / dot_product(y[j], s[j]);
    EXPECT_EQ(approximate_Hg(iter, Vec(gv), s, y, z).STLVec(), ref::hg(iter, gv, rs, ry, z))
        << "iter " << iter;
  }
}

TEST(ApproximateHg, NoHistoryGivesTheGradient) {
  Vec s[LBFGS_HISTORY], y[LBFGS_HISTORY];
  double z[LBFGS_HISTORY] = {0};
  const Vec g(std::vector<double>{1, -2});
  EXPECT_EQ(approximate_Hg(0, g, s, y, z).STLVec(), g.STLVec());
}

TEST(ApproximateHg, OnePairOnAQuadraticGivesTheNewtonStep) {
  // f = 0.5 * 4 x^2: y = 4 s, so H g = g / 4 exactly.
  Vec s[LBFGS_HISTORY], y[LBFGS_HISTORY];
  double z[LBFGS_HISTORY];
  s[0] = Vec(1, 0.5);
  y[0] = Vec(1, 2.0);
  z[0] = 1.0 / dot_product(y[0], s[0]);
  EXPECT_DOUBLE_EQ(approximate_Hg(1, Vec(1, 8.0), s, y, z)[0], 2.0);
}

TEST(ApproximateHg, UsesOnlyTheTenNewestPairs) {
  // With k = 11 the pair of iteration 0 (slot 0) has been overwritten by
  // iteration 10, so slot contents of iteration 0 must not matter.
  Vec s[LBFGS_HISTORY], y[LBFGS_HISTORY];
  double z[LBFGS_HISTORY];
  for (int j = 0; j < LBFGS_HISTORY; j++) {
    s[j] = Vec(std::vector<double>{1.0 + j, 0.5});
    y[j] = Vec(std::vector<double>{2.0, 1.0 + 0.1 * j});
    z[j] = 1.0 / dot_product(y[j], s[j]);
  }
  const Vec g(std::vector<double>{0.3, -0.7});
  const Vec r11 = approximate_Hg(11, g, s, y, z);
  // Same pairs, but rotated so that "oldest" starts at slot 1 for k = 11:
  // iter = 10 reads slots 0..9 in order 0 = oldest, k = 11 reads 1..9, 0.
  Vec s2[LBFGS_HISTORY], y2[LBFGS_HISTORY];
  double z2[LBFGS_HISTORY];
  for (int i = 0; i < LBFGS_HISTORY; i++) {
    const int from = (i + 1) % LBFGS_HISTORY;
    s2[i] = s[from];
    y2[i] = y[from];
    z2[i] = z[from];
  }
  const Vec r10 = approximate_Hg(10, g, s2, y2, z2);
  EXPECT_EQ(r11.STLVec(), r10.STLVec());
}

TEST(LbfgsSearch, InterleavedSearchesEachMatchThePlainAlgorithm) {
  // Searches driven in turn, one evaluation of each per round as fits that
  // share their passes drive them, stay independent: each asks for the
  // points of its own plain run and ends at its result, the short ones
  // dropping out while the long ones go on. One starts converged.
  struct Case {
    int dim, rows;
    double mu, start;
    uint64_t seed;
  } cases[] = {{3, 20, 1.0, 0.0, 11}, {12, 60, 0.05, 0.0, 12}, {30, 50, 0.001, 0.0, 13},
               {4, 10, 0.5, 0.2, 14}};
  std::vector<ref::SoftplusProblem> lib, plain;
  std::vector<std::unique_ptr<LbfgsSearch>> searches;
  for (const Case& c : cases) {
    lib.emplace_back(c.dim, c.rows, c.mu, c.seed);
    plain.emplace_back(c.dim, c.rows, c.mu, c.seed);
    searches.push_back(std::make_unique<LbfgsSearch>(std::vector<double>(c.dim, c.start)));
  }
  Parabola converged;
  LbfgsSearch at_minimum({3.0});
  std::vector<bool> going(searches.size(), true);
  bool minimum_going = true;
  for (bool any = true; any;) {
    any = false;
    for (size_t k = 0; k < searches.size(); ++k) {
      if (!going[k]) continue;
      going[k] = searches[k]->tell(lib[k](searches[k]->point(), searches[k]->gradient()));
      any = any || going[k];
    }
    if (minimum_going) {
      minimum_going = at_minimum.tell(converged(at_minimum.point(), at_minimum.gradient()));
    }
  }
  std::set<size_t> lengths;
  for (size_t k = 0; k < searches.size(); ++k) {
    const Case& c = cases[k];
    const std::vector<double> expected =
        ref::lbfgs(std::ref(plain[k]), std::vector<double>(c.dim, c.start));
    EXPECT_EQ(searches[k]->result(), expected) << "seed " << c.seed;
    EXPECT_EQ(lib[k].calls, plain[k].calls) << "seed " << c.seed;
    EXPECT_FALSE(searches[k]->tell(0.0)) << "an ended search stays ended";
    lengths.insert(lib[k].calls.size());
  }
  EXPECT_EQ(lengths.size(), searches.size()) << "the searches end at different rounds";
  EXPECT_EQ(at_minimum.result(), std::vector<double>{3.0});
  EXPECT_EQ(converged.calls.size(), 1u);
}
