/*
 * Checks the helpers behind stochastic gradient training with an L1 penalty: the penalty step on
 * one weight, the norm, and the seeded generator that drives the shuffle. Expected values are
 * worked by hand, except that the shuffle is tested by its properties.
 */
#include "optim/sgd.h"

#include <algorithm>
#include <numeric>

#include <gtest/gtest.h>

TEST(ApplyL1Penalty, Cases) {
  // q holds the signed change the penalty has made so far. In the second row 0.1 of u = 0.2 is
  // already applied, so 0.3 drops by 0.1 and q reaches -0.2.
  struct Case {
    double weight, u, q, expected_weight, expected_q;
  } cases[] = {
      {0.3, 0.5, 0.0, 0.0, -0.3},   // clipped at 0, never crossing
      {0.3, 0.2, -0.1, 0.2, -0.2},  // only the part not yet applied
      {-1.0, 0.25, 0.0, -0.75, 0.25},
      {-0.1, 0.5, 0.2, 0.0, 0.3},
      {0.0, 0.7, -0.3, 0.0, -0.3},  // zero weights are left alone
      {0.4, 0.0, 0.0, 0.4, 0.0},    // no penalty without C
  };
  for (const Case& c : cases) {
    std::vector<double> w{c.weight}, q{c.q};
    apply_l1_penalty(0, c.u, w, q);
    EXPECT_DOUBLE_EQ(w[0], c.expected_weight) << c.weight << " u=" << c.u;
    EXPECT_DOUBLE_EQ(q[0], c.expected_q) << c.weight << " u=" << c.u;
  }
}

TEST(ApplyL1Penalty, ClippedWeightStaysZeroLater) {
  std::vector<double> w{0.3}, q{0.0};
  apply_l1_penalty(0, 0.5, w, q);
  // The larger u finds a zero weight, so q must not move either.
  apply_l1_penalty(0, 0.7, w, q);
  EXPECT_EQ(w[0], 0.0);
  EXPECT_DOUBLE_EQ(q[0], -0.3);
}

TEST(L1Norm, SumsAbsoluteValues) {
  EXPECT_EQ(l1norm({}), 0.0);
  // These are binary fractions, so the sum is exact.
  EXPECT_EQ(l1norm({1.5, -2.0, 0.0, -0.25}), 3.75);
}

TEST(ShuffleOrder, IsAReproduciblePermutation) {
  std::vector<int> a(100), b(100);
  std::iota(a.begin(), a.end(), 0);
  std::iota(b.begin(), b.end(), 0);
  SplitMix64 ra(SGD_SHUFFLE_SEED), rb(SGD_SHUFFLE_SEED);
  shuffle_order(a, ra);
  shuffle_order(b, rb);
  EXPECT_EQ(a, b);
  std::vector<int> sorted = a;
  std::sort(sorted.begin(), sorted.end());
  std::vector<int> identity(100);
  std::iota(identity.begin(), identity.end(), 0);
  // Sorting back to 0..99 proves no index was lost or repeated.
  EXPECT_EQ(sorted, identity);
  EXPECT_NE(a, identity);
  // A second epoch continues the sequence: a different permutation.
  std::vector<int> c = a;
  // ra has advanced, unlike a freshly seeded generator.
  shuffle_order(c, ra);
  EXPECT_NE(c, a);
}

TEST(SplitMix64, KnownSequence) {
  // Reference values of splitmix64 seeded with 0.
  SplitMix64 r(0);
  EXPECT_EQ(r.next(), 0xe220a8397b1dcdafULL);
  EXPECT_EQ(r.next(), 0x6e789e6aa1b965f4ULL);
}
