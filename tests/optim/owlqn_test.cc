#include "optim/owlqn.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "reference.h"

TEST(Sign, ZeroAndNanAreZero) {
  EXPECT_EQ(sign(2.5), 1);
  EXPECT_EQ(sign(-1e-300), -1);
  EXPECT_EQ(sign(0.0), 0);
  EXPECT_EQ(sign(-0.0), 0);
  EXPECT_EQ(sign(std::numeric_limits<double>::quiet_NaN()), 0);
}

TEST(PseudoGradient, Cases) {
  struct Case {
    double x, grad, C, expected;
  } cases[] = {
      {0.0, 0.3, 0.5, 0.0},   {0.0, 0.8, 0.5, 0.3},  {0.0, -0.8, 0.5, -0.3},
      {-2.0, 0.8, 0.5, 0.3},  {2.0, 0.8, 0.5, 1.3},  {0.0, 0.5, 0.5, 0.0},
      {0.0, 0.7, 0.0, 0.7},   {1.0, -0.2, 0.0, -0.2},
  };
  for (const Case& c : cases) {
    const Vec r = pseudo_gradient(Vec(1, c.x), Vec(1, c.grad), c.C);
    EXPECT_DOUBLE_EQ(r[0], c.expected)
        << "x=" << c.x << " grad=" << c.grad << " C=" << c.C;
  }
}

TEST(RegularizedFuncGrad, AddsTheL1TermOnly) {
  Objective f = [](const std::vector<double>& x, std::vector<double>& g) {
    g[0] = 2 * x[0];
    g[1] = 2 * x[1];
    return x[0] * x[0] + x[1] * x[1];
  };
  Vec grad(2);
  const double v =
      regularized_func_grad(f, 0.5, Vec(std::vector<double>{1, -2}), grad);
  EXPECT_EQ(v, 5.0 + 1.5);
  EXPECT_EQ(grad.STLVec(), (std::vector<double>{2, -4}));
}

TEST(ConstrainedLineSearch, NoCoordinateCrossesZero) {
  // f = (x0 + 1)^2 + (x1 - 1)^2 pulls x0 below 0; from x0 = 0.5 the full
  // step of -2 would cross zero, so the trial point stops at x0 = 0. The
  // zero coordinate x1 may only move along -pg (here upwards).
  Objective f = [](const std::vector<double>& x, std::vector<double>& g) {
    g[0] = 2 * (x[0] + 1);
    g[1] = 2 * (x[1] - 1);
    return (x[0] + 1) * (x[0] + 1) + (x[1] - 1) * (x[1] - 1);
  };
  const double C = 0.1;
  const Vec x0(std::vector<double>{0.5, 0.0});
  Vec g0(2);
  const double f0 = regularized_func_grad(f, C, x0, g0);
  const Vec pg = pseudo_gradient(x0, g0, C);
  const Vec dx(std::vector<double>{-2.0, 1.0});
  Vec x(2), g1(2);
  constrained_line_search(f, C, x0, pg, f0, dx, x, g1);
  EXPECT_EQ(x[0], 0.0);
  EXPECT_EQ(x[1], 1.0);
}

TEST(Owlqn, LargePenaltyKeepsZeroStart) {
  int evaluations = 0;
  Objective f = [&](const std::vector<double>& x, std::vector<double>& g) {
    evaluations++;
    g[0] = 2 * (x[0] - 0.2);
    g[1] = 2 * (x[1] + 0.1);
    return (x[0] - 0.2) * (x[0] - 0.2) + (x[1] + 0.1) * (x[1] + 0.1);
  };
  EXPECT_EQ(owlqn_minimize(f, {0, 0}, 1.0), (std::vector<double>{0, 0}));
  EXPECT_EQ(evaluations, 1);
}

TEST(Owlqn, SoftThresholdOfASeparableQuadratic) {
  // min (x0 - 2)^2 + (x1 - 0.1)^2 + 0.5 (|x0| + |x1|):
  // x0 = 2 - 0.25 = 1.75, x1 = 0 because |2 * 0.1| < 0.5.
  Objective f = [](const std::vector<double>& x, std::vector<double>& g) {
    g[0] = 2 * (x[0] - 2);
    g[1] = 2 * (x[1] - 0.1);
    return (x[0] - 2) * (x[0] - 2) + (x[1] - 0.1) * (x[1] - 0.1);
  };
  const std::vector<double> x = owlqn_minimize(f, {0, 0}, 0.5);
  EXPECT_NEAR(x[0], 1.75, 1e-5);
  EXPECT_EQ(x[1], 0.0);
}

TEST(ConstrainedLineSearch, SufficientDecreaseUsesTheProjectedStepAndATenth) {
  // F = (x - 1)^2 + 0.1 |x| from x0 = 3 (F = 4.3, pg = 4.1) along dx = -3.5:
  // the full step is projected to x = 0, F = 1, against the bound
  // 4.3 + 0.1 * ((0 - 3) * 4.1) = 3.07, so it is accepted at once. A bound
  // formed with the unprojected step, or with a larger constant (0.5 gives
  // -1.85), would reject it and settle on x = 1.25.
  int evaluations = 0;
  Objective f = [&](const std::vector<double>& x, std::vector<double>& g) {
    evaluations++;
    g[0] = 2 * (x[0] - 1);
    return (x[0] - 1) * (x[0] - 1);
  };
  const double C = 0.1;
  const Vec x0(1, 3.0);
  Vec g0(1);
  const double f0 = regularized_func_grad(f, C, x0, g0);
  const Vec pg = pseudo_gradient(x0, g0, C);
  ASSERT_EQ(f0, 4.3);
  ASSERT_DOUBLE_EQ(pg[0], 4.1);
  Vec x(1), g1(1);
  evaluations = 0;
  const double fa = constrained_line_search(f, C, x0, pg, f0, Vec(1, -3.5), x, g1);
  EXPECT_EQ(x[0], 0.0);
  EXPECT_EQ(fa, 1.0);
  EXPECT_EQ(g1[0], -2.0);
  EXPECT_EQ(evaluations, 1);
}

TEST(Owlqn, RunMatchesThePlainAlgorithmBitForBit) {
  // Every point evaluated, in order, against the stated arithmetic:
  // pseudo-gradient, direction projection, orthant projection of each trial
  // and the decrease test on the projected displacement.
  struct Case {
    int dim, rows;
    double mu, C;
    uint64_t seed;
  } cases[] = {
      {4, 20, 0.5, 0.05, 1},  {8, 40, 0.1, 0.5, 2},   {12, 60, 0.05, 2.0, 3},
      {6, 30, 0.2, 0.0, 4},   {20, 100, 0.2, 1.0, 5}, {30, 50, 0.001, 0.3, 6},
      {40, 200, 0.002, 3.0, 7},
  };
  size_t longest = 0;
  for (const Case& c : cases) {
    ref::SoftplusProblem lib(c.dim, c.rows, c.mu, c.seed);
    ref::SoftplusProblem plain(c.dim, c.rows, c.mu, c.seed);
    const std::vector<double> x0(c.dim, 0.0);
    const std::vector<double> x = owlqn_minimize(std::ref(lib), x0, c.C);
    const std::vector<double> expected = ref::owlqn(std::ref(plain), x0, c.C);
    EXPECT_EQ(x, expected) << "seed " << c.seed;
    EXPECT_EQ(lib.calls, plain.calls) << "seed " << c.seed;
    longest = std::max(longest, lib.calls.size());
  }
  EXPECT_GT(longest, 100u) << "one run is long enough to overwrite history slots";
}
