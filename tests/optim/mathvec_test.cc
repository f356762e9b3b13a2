#include "optim/mathvec.h"

#include <cmath>
#include <limits>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

TEST(Vec, DefaultIsEmptyAndAssignmentTakesSize) {
  Vec v;
  EXPECT_EQ(v.Size(), 0u);
  v = Vec(4, 1.5);
  ASSERT_EQ(v.Size(), 4u);
  EXPECT_EQ(v[3], 1.5);
  EXPECT_EQ(dot_product(Vec(), Vec()), 0.0);
}

TEST(Vec, ArithmeticIsElementWise) {
  const Vec a(std::vector<double>{1, -2, 3});
  const Vec b(std::vector<double>{0.5, 4, -1});
  EXPECT_EQ((a + b).STLVec(), (std::vector<double>{1.5, 2, 2}));
  EXPECT_EQ((a - b).STLVec(), (std::vector<double>{0.5, -6, 4}));
  EXPECT_EQ((a * -1.0).STLVec(), (std::vector<double>{-1, 2, -3}));
  EXPECT_EQ((0.5 * a).STLVec(), (std::vector<double>{0.5, -1, 1.5}));
  EXPECT_EQ(dot_product(a, b), 0.5 - 8 - 3);
  Vec c = a;
  c += b;
  c *= 2;
  EXPECT_EQ(c.STLVec(), (std::vector<double>{3, 4, 4}));
}

TEST(Vec, ProjectKeepsOnlyStrictlySameSign) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double value, reference, expected;
  } cases[] = {
      {2.0, -1.0, 0.0}, {2.0, 3.0, 2.0}, {-2.0, -3.0, -2.0}, {5.0, 0.0, 0.0},
      {0.0, 1.0, 0.0},  {-1.0, 1.0, 0.0},
  };
  for (const Case& c : cases) {
    Vec v(1, c.value);
    v.Project(Vec(1, c.reference));
    EXPECT_EQ(v[0], c.expected) << c.value << " against " << c.reference;
  }
  Vec v(1, nan);
  v.Project(Vec(1, 1.0));
  EXPECT_TRUE(std::isnan(v[0])) << "a NaN product fails the test";
}

TEST(VecDeathTest, SizeMismatchesAreCaught) {
  const Vec a(3), b(4);
  EXPECT_DEATH(a + b, "a.Size\\(\\) == b.Size\\(\\)");
  EXPECT_DEATH(a - b, "a.Size\\(\\) == b.Size\\(\\)");
  Vec c(3);
  EXPECT_DEATH(c += b, "b.Size\\(\\) == _v.size\\(\\)");
}

// A number must not turn into a Vec silently: `v += 0.5` would otherwise
// compile as `v += Vec(0)` and fail only at run time.
static_assert(!std::is_convertible<double, Vec>::value, "Vec from a number");
static_assert(!std::is_convertible<size_t, Vec>::value, "Vec from a count");
static_assert(!std::is_convertible<std::vector<double>, Vec>::value,
              "Vec from an array");

TEST(Vec, DotProductAddsInIncreasingIndexOrder) {
  // Each case gives a different sum when added in another order.
  struct Case {
    std::vector<double> a, b;
    double expected;
  } cases[] = {
      // 1 + 1e16 rounds back to 1e16, which -1e16 cancels; from the other
      // end -1e16 + 1e16 = 0, then + 1.
      {{1, 1e16, -1e16}, {1, 1, 1}, 0.0},
      {{1e16, -1e16, 1}, {1, 1, 1}, 1.0},
      // 2^53 + 1 + 1: both ones are lost one at a time.
      {{9007199254740992.0, 1, 1}, {1, 1, 1}, 9007199254740992.0},
      {{0.5, 0.5, 9007199254740992.0}, {2, 2, 1}, 9007199254740994.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dot_product(Vec(c.a), Vec(c.b)), c.expected) << c.a[0] << " " << c.a[2];
  }
}
