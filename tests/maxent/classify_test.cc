#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "maxent/maxent.h"

namespace {

// A model whose weights put the given scores on classes "a" and "b" for a
// sample {x: 1.0}.
void load_scores(ME_Model& m, double score_a, double score_b) {
  const ME_Model_Data table[] = {
      {"a", "x", score_a}, {"b", "x", score_b}, {"///", "", 0}};
  ASSERT_TRUE(m.load_from_array(table));
}

ME_Sample with_x(double value = 1.0) {
  ME_Sample s;
  s.add_feature("x", value);
  return s;
}

}  // namespace

namespace {

// The two probabilities of scores a and b computed straight from the formula:
// shift m = max(0, largest - 700), factors exp(s - m), sum from class 0 up,
// then each factor divided by the sum. Only when both factors are exactly 0
// (where that would give 0/0), or a factor overflowed because largest - 700
// rounded far below the largest score, is the shift the largest score
// instead.
std::pair<double, double> formula_probabilities(double a, double b) {
  const double largest = a > b ? a : b;
  double m = std::max(0.0, largest - 700);
  double fa = exp(a - m), fb = exp(b - m);
  if ((fa == 0 && fb == 0) || std::isinf(fa) || std::isinf(fb)) {
    m = largest;
    fa = exp(a - m);
    fb = exp(b - m);
  }
  double sum = 0.0;
  sum = sum + fa;
  sum = sum + fb;
  return {fa / sum, fb / sum};
}

}  // namespace

TEST(Classify, ScoresToProbabilities) {
  const double e = exp(1.0);
  struct Case {
    double a, b, pa, pb;
    const char* label;
  } cases[] = {
      {3, 3, 0.5, 0.5, "a"},         // a tie goes to class id 0
      {1000, 0, 1.0, 0.0, "a"},      // shifted by 300 against overflow
      {0, 1, 1 / (1 + e), e / (1 + e), "b"},
      // Underflow: the factor of b is 0, b gets probability 0.
      {0, -1000, 1.0, 0.0, "a"},
      // Both factors underflow to 0 (exp(-800) is 0): shifted by the
      // largest score, the distribution is that of the differences.
      {-800, -801, e / (1 + e), 1 / (1 + e), "a"},
      // Both factors subnormal but not 0: the formula's arithmetic stands,
      // with the digits the subnormal factors have (0.2672..., not the
      // 0.2689... of the differences).
      {-741, -740, 0.26724137931034481, 0.73275862068965514, "b"},
      // One factor subnormal, the other 0: the second class gets 0.
      {-720, -800, 1.0, 0.0, "a"},
      // 1.5 * 2^60 - 700 rounds to 1.5 * 2^60 - 768, whose factor exp(768)
      // overflows: shifted by the largest score instead of giving NaN.
      {0x1.8p60, 0, 1.0, 0.0, "a"},
      {0, 0x1.8p62, 0.0, 1.0, "b"},
  };
  for (const Case& c : cases) {
    ME_Model m;
    load_scores(m, c.a, c.b);
    ME_Sample s = with_x();
    const std::vector<double> p = m.classify(s);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_NEAR(p[0], c.pa, 1e-15) << c.a << " " << c.b;
    EXPECT_NEAR(p[1], c.pb, 1e-15) << c.a << " " << c.b;
    EXPECT_EQ(s.label, c.label) << c.a << " " << c.b;
  }
}

TEST(Classify, ProbabilitiesFollowTheFormulaBitForBit) {
  // Around the 700 shift, in the subnormal range and where every factor
  // underflows: each probability must be exactly what the formula's order
  // of operations gives.
  const double cases[][2] = {
      {1000, 300.5}, {1000, 0},     {650, 0.3},    {700.25, 699.5},
      {-741, -740},  {-720, -719},  {-720, -800},  {-800, -801.5},
      {-1e4, -1e4 + 3},             {2.5, -3.75},  {0x1.8p60, 0x1.8p60 - 256},
      {0x1.8p62 - 1024, 0x1.8p62},  {0x1.8p61, 1},
  };
  for (const auto& c : cases) {
    ME_Model m;
    load_scores(m, c[0], c[1]);
    ME_Sample s = with_x();
    const std::vector<double> p = m.classify(s);
    const std::pair<double, double> expected = formula_probabilities(c[0], c[1]);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0], expected.first) << c[0] << " " << c[1];
    EXPECT_EQ(p[1], expected.second) << c[0] << " " << c[1];
  }
}

TEST(Classify, BothBestClassRulesAgreeOnATie) {
  ME_Model m;
  load_scores(m, 3, 3);
  ME_Model::Sample s;
  s.real_features.push_back({m._feature_names.Id("x"), 1.0});
  std::vector<double> membp(2, 0.0);
  EXPECT_EQ(m.conditional_probability(s, membp), 0);
  EXPECT_EQ(m.classify(s, membp), 0);
  EXPECT_EQ(membp, (std::vector<double>{0.5, 0.5}));
}

TEST(Classify, UnknownFeaturesGiveTheUniformDistribution) {
  ME_Model m;
  const ME_Model_Data table[] = {{"p", "x", 2.0}, {"q", "y", -1.0},
                                 {"r", "x", 0.5}, {"///", "", 0}};
  ASSERT_TRUE(m.load_from_array(table));
  ME_Sample s;
  s.add_feature("never seen", 4.0);
  s.indicator_features.push_back("nor this");
  s.set_label("q");
  const std::vector<double> p = m.classify(s);
  EXPECT_EQ(p, std::vector<double>(3, 1.0 / 3));
  EXPECT_EQ(s.label, "p");
}

TEST(Classify, IndicatorAndRealFeaturesBothCount) {
  ME_Model m;
  const ME_Model_Data table[] = {{"a", "flag", 1.0}, {"b", "v", 0.5}, {"///", "", 0}};
  ASSERT_TRUE(m.load_from_array(table));
  ME_Sample s;
  s.indicator_features.push_back("flag");
  s.add_feature("v", 4.0);  // b scores 2.0, a scores 1.0
  const std::vector<double> p = m.classify(s);
  EXPECT_DOUBLE_EQ(p[1] / p[0], exp(1.0));
  EXPECT_EQ(s.label, "b");
}

TEST(Classify, ModelWithoutClassesGivesAnEmptyResult) {
  ME_Model fresh;
  ME_Sample s = with_x();
  s.set_label("truth");
  EXPECT_TRUE(fresh.classify(s).empty());
  EXPECT_EQ(s.label, "");
  ME_Model::Sample encoded;
  std::vector<double> none;
  EXPECT_EQ(fresh.conditional_probability(encoded, none), -1);
  EXPECT_EQ(fresh.classify(encoded, none), -1);

  // Samples added but never trained: still no classes.
  ME_Model untrained;
  untrained.add_training_sample(ME_Sample("a"));
  ME_Sample t = with_x();
  EXPECT_TRUE(untrained.classify(t).empty());

  // A trained model that was cleared has lost its labels.
  ME_Model cleared;
  load_scores(cleared, 1, 2);
  cleared.clear();
  ME_Sample u = with_x();
  EXPECT_TRUE(cleared.classify(u).empty());
  EXPECT_EQ(u.label, "");
}

TEST(Classify, FeatureNamesAddedAfterTrainingContributeNothing) {
  ME_Model m;
  for (int i = 0; i < 6; i++) {
    ME_Sample s(i % 2 ? "a" : "b");
    s.add_feature("x", i % 2 ? 1.0 : 0.2);
    m.add_training_sample(s);
  }
  m.train();
  ME_Sample plain = with_x();
  const std::vector<double> expected = m.classify(plain);

  ME_Sample later("a");
  later.add_feature("added later", 3.0);
  later.indicator_features.push_back("also later");
  m.add_training_sample(later);
  ASSERT_GT(m._feature_names.Size(), (int)m._feature2mef.size());
  ME_Sample s = with_x();
  s.add_feature("added later", 7.0);
  s.indicator_features.push_back("also later");
  EXPECT_EQ(m.classify(s), expected);
}

TEST(Classify, LabelsAndIdsRoundTrip) {
  ME_Model m;
  for (const char* l : {"treated", "untreated", "treated", "other"}) {
    ME_Sample s(l);
    s.add_feature("x", 1.0);
    m.add_training_sample(s);
  }
  m.train();
  ASSERT_EQ(m.num_classes(), 3);
  EXPECT_EQ(m.get_class_label(0), "treated");
  EXPECT_EQ(m.get_class_label(1), "untreated");
  EXPECT_EQ(m.get_class_label(2), "other");
  EXPECT_EQ(m.get_class_id("untreated"), 1);
  EXPECT_EQ(m.get_class_id("never"), -1);
}

TEST(Classify, ReferenceModelSetsThePriorOfEveryClass) {
  ME_Model ref;
  const ME_Model_Data ref_table[] = {{"a", "x", 1.0}, {"b", "x", 0.0}, {"///", "", 0}};
  ASSERT_TRUE(ref.load_from_array(ref_table));
  // This model knows the classes in the other order and not the feature x.
  ME_Model m;
  const ME_Model_Data table[] = {{"b", "y", 0.0}, {"a", "y", 0.0}, {"///", "", 0}};
  ASSERT_TRUE(m.load_from_array(table));
  m.set_reference_model(ref);
  ME_Sample s = with_x();
  const std::vector<double> p = m.classify(s);
  const double e = exp(1.0);
  ASSERT_EQ(p.size(), 2u);
  EXPECT_NEAR(p[0], 1 / (1 + e), 1e-15);  // b
  EXPECT_NEAR(p[1], e / (1 + e), 1e-15);  // a
  EXPECT_EQ(s.label, "a");
}

TEST(ClassifyDeathTest, WrongProbabilityArraySizeIsCaught) {
  ME_Model m;
  load_scores(m, 1, 2);
  ME_Model::Sample s;
  std::vector<double> membp(3, 0.0);
  EXPECT_DEATH(m.classify(s, membp), "_num_classes == \\(int\\)membp.size\\(\\)");
}
