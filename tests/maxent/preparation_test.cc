/*
 * Checks how ME_Model turns string-labelled samples into integer-coded ones and readies them for
 * training. Samples go in through add_training_sample, which hands out class and feature ids;
 * prepare_training then counts the classes, splits off held-out samples, scales the L2
 * coefficient, sorts the samples and numbers the (class, feature) pairs. Ids depend on the order
 * of first appearance, so reordering the samples in a test changes its expected numbers. The tests
 * read, and in places set, the model's underscore members directly, so they are tied to its
 * internal layout.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "maxent/maxent.h"

namespace {

// Both feature lists keep the order written in the test, which matters because that order decides
// the ids.
ME_Sample sample(const std::string& label,
                 const std::vector<std::pair<std::string, double>>& real,
                 const std::vector<std::string>& indicators = {}) {
  ME_Sample s(label);
  s.real_features = real;
  s.indicator_features = indicators;
  return s;
}

std::vector<int> labels_of(const std::vector<ME_Model::Sample>& samples) {
  std::vector<int> out;
  for (const ME_Model::Sample& s : samples) out.push_back(s.label);
  return out;
}

}  // namespace

TEST(AddTrainingSample, ClassIdsFollowFirstLabelAndFeatureIdsAreShared) {
  ME_Model m;
  m.add_training_sample(sample("treated", {{"x", 1}}, {"flag"}));
  m.add_training_sample(sample("untreated", {{"y", 2}, {"x", 3}}));
  m.add_training_sample(sample("treated", {{"y", 4}}));
  EXPECT_EQ(labels_of(m._training_samples), (std::vector<int>{0, 1, 0}));
  // Indicator names enter before real-valued ones within a sample.
  EXPECT_EQ(m._feature_names.Id("flag"), 0);
  EXPECT_EQ(m._feature_names.Id("x"), 1);
  EXPECT_EQ(m._feature_names.Id("y"), 2);
  // Pairs stay in the order they were added, not in id order: y (id 2) was listed before x (id 1).
  EXPECT_EQ(m._training_samples[1].real_features,
            (std::vector<std::pair<int, double>>{{2, 2.0}, {1, 3.0}}));
  EXPECT_EQ(m._training_samples[0].indicator_features, std::vector<int>{0});
}

TEST(AddTrainingSampleDeathTest, LabelLimitEndsTheProcessWithStatus1) {
  // The loop offers 257 distinct labels. Since the second half shows that 256 are accepted, it is
  // the last one, l256, that must end the process. The empty pattern accepts whatever is written
  // to standard error.
  EXPECT_EXIT(
      {
        ME_Model m;
        for (int i = 0; i <= 256; i++) {
          m.add_training_sample(sample("l" + std::to_string(i), {{"x", 1}}));
        }
      },
      ::testing::ExitedWithCode(1), "");
  // 256 labels are still fine.
  ME_Model m;
  for (int i = 0; i < 256; i++) {
    m.add_training_sample(sample("l" + std::to_string(i), {{"x", 1}}));
  }
  EXPECT_EQ(m._training_samples.back().label, 255);
}

TEST(MakeFeatureBag, EveryOccurringPairGetsAFeatureEvenWithValueZero) {
  ME_Model m;
  m.add_training_sample(sample("a", {{"0", 0.5}}));
  m.add_training_sample(sample("b", {{"0", 0.3}, {"1", 0.0}}));
  m.add_training_sample(sample("a", {{"2", 1.0}}));
  ASSERT_TRUE(m.prepare_training());
  // Two classes and three features could form six pairs, but only the four that occur are
  // numbered; (0, 1) and (1, 2) get no id. Feature "1" counts although its only value is 0.0.
  ASSERT_EQ(m._fb.Size(), 4);
  // ME-feature ids follow first occurrence along the samples.
  EXPECT_EQ(m._fb.Id(ME_Model::ME_Feature(0, 0)), 0);
  EXPECT_EQ(m._fb.Id(ME_Model::ME_Feature(1, 0)), 1);
  EXPECT_EQ(m._fb.Id(ME_Model::ME_Feature(1, 1)), 2);
  EXPECT_EQ(m._fb.Id(ME_Model::ME_Feature(0, 2)), 3);
  // Per feature, its ME features in class order.
  EXPECT_EQ(m._feature2mef, (std::vector<std::vector<int>>{{0, 1}, {2}, {3}}));
}

TEST(MakeFeatureBag, CutoffCountsOccurrencesNotSamples) {
  ME_Model m;
  m.add_training_sample(sample("a", {{"once", 0.2}, {"twice", 1}, {"twice", 2}}));
  m.add_training_sample(sample("b", {{"once", 0.7}}, {"flag", "flag"}));
  // Set by hand because make_feature_bag is called here without prepare_training, which normally
  // counts the classes.
  m._num_classes = 2;
  // A pair must occur more often than the cutoff to be kept. "twice" and "flag" each occur two
  // times within one sample and pass a cutoff of 1.
  EXPECT_EQ(m.make_feature_bag(1), 2);  // largest indicator count
  EXPECT_EQ(m._fb.Size(), 2);
  EXPECT_GE(m._fb.Id(ME_Model::ME_Feature(0, m._feature_names.Id("twice"))), 0);
  EXPECT_GE(m._fb.Id(ME_Model::ME_Feature(1, m._feature_names.Id("flag"))), 0);
  // "once" occurs twice overall, but once under each class. Counts are kept per pair, so both
  // pairs are dropped, and Id gives -1 for a pair that is absent.
  EXPECT_EQ(m._fb.Id(ME_Model::ME_Feature(0, m._feature_names.Id("once"))), -1);
  EXPECT_EQ(m._fb.Id(ME_Model::ME_Feature(1, m._feature_names.Id("once"))), -1);
}

TEST(SetRefDist, ReindexesToThisModelAndReplacesZeros) {
  static const ME_Model_Data table[] = {
      {"b", "f", 0.1}, {"c", "f", 0.2}, {"///", "", 0}};
  ME_Model ref;
  ASSERT_TRUE(ref.load_from_array(table));
  ME_Model m;
  m._class_labels.Put("a");
  m._class_labels.Put("b");
  m._class_labels.Put("c");
  m._num_classes = 3;
  m.set_reference_model(ref);
  ME_Model::Sample s;
  s.ref_dist = {0.7, 0.0};  // indexed by the reference model: b, c
  m.set_ref_dist(s);
  // Class a is unknown to the reference and c has probability 0 there, so both become 0.001, while
  // b moves from index 0 to 1. The result sums to 0.702: it is not normalised again.
  EXPECT_EQ(s.ref_dist, (std::vector<double>{0.001, 0.7, 0.001}));
}

TEST(Clear, SameSamplesGetTheSameIdsAgain) {
  ME_Model m;
  const std::vector<ME_Sample> samples = {sample("u", {{"q", 1}}, {"k"}),
                                          sample("t", {{"p", 2}})};
  for (const ME_Sample& s : samples) m.add_training_sample(s);
  ASSERT_TRUE(m.prepare_training());
  const std::vector<double> ee = m._empirical_expectation;
  m.clear();
  EXPECT_TRUE(m._training_samples.empty());
  EXPECT_EQ(m._fb.Size(), 0);
  EXPECT_EQ(m._feature_names.Size(), 0);
  for (const ME_Sample& s : samples) m.add_training_sample(s);
  EXPECT_EQ(labels_of(m._training_samples), (std::vector<int>{0, 1}));
  EXPECT_EQ(m._feature_names.Id("k"), 0);
  EXPECT_EQ(m._feature_names.Id("q"), 1);
  EXPECT_EQ(m._feature_names.Id("p"), 2);
  m._l2_coef = 0;
  ASSERT_TRUE(m.prepare_training());
  // Exact equality is intended: the same samples in the same order repeat the same arithmetic.
  EXPECT_EQ(m._empirical_expectation, ee);
}

TEST(PrepareTraining, RefusedCasesChangeNothing) {
  struct Case {
    const char* name;
    double l1, l2;
    int samples, heldout;
  } cases[] = {
      {"L1 and L2 together", 0.5, 1.0, 3, 0},
      {"no samples", 0, 1.0, 0, 0},
      {"held-out count equal to the samples", 0, 0, 3, 3},
      {"held-out count above the samples", 0, 0, 3, 7},
  };
  for (const Case& c : cases) {
    ME_Model m;
    m.use_l1_regularizer(c.l1);
    m.use_l2_regularizer(c.l2);
    m.set_heldout(c.heldout);
    for (int i = 0; i < c.samples; i++) {
      m.add_training_sample(sample(i % 2 ? "a" : "b", {{"x", 1.0 + i}}));
    }
    EXPECT_FALSE(m.prepare_training()) << c.name;
    // A return value of 0 does not tell refusal from success, as a completed training returns 0
    // too; the empty weights are what show that nothing was trained.
    EXPECT_EQ(m.train(), 0) << c.name;
    EXPECT_TRUE(m._weights.empty()) << c.name;
    EXPECT_EQ(m._fb.Size(), 0) << c.name;
    EXPECT_EQ(m.num_classes(), 0) << c.name;
    // The division by the sample count must come after the checks, or a refused call would already
    // have shrunk the coefficient.
    EXPECT_EQ(m._l2_coef, c.l2) << c.name;
    EXPECT_EQ((int)m._training_samples.size(), c.samples) << c.name;
    EXPECT_TRUE(m._heldout_samples.empty()) << c.name;
  }
}

TEST(PrepareTraining, HeldOutSamplesAreTheLastAddedLastFirst) {
  ME_Model m;
  m.set_heldout(2);
  for (const char* label : {"A", "B", "C", "D"}) {
    m.add_training_sample(sample(label, {{"x", 1}}));
  }
  ASSERT_TRUE(m.prepare_training());
  EXPECT_EQ(labels_of(m._training_samples), (std::vector<int>{0, 1}));
  // Held-out samples are taken off the back one at a time: D (3), then C (2).
  EXPECT_EQ(labels_of(m._heldout_samples), (std::vector<int>{3, 2}));
  // Classes counted before the split: a held-out label is still a class.
  EXPECT_EQ(m.num_classes(), 4);
}

TEST(PrepareTraining, ScalesL2ByTheTrainingCountAfterTheSplit) {
  ME_Model m;
  m.use_l2_regularizer(1.0);
  m.set_heldout(1);
  for (int i = 0; i < 5; i++) m.add_training_sample(sample(i % 2 ? "a" : "b", {{"x", 1}}));
  ASSERT_TRUE(m.train() == 0 && !m._weights.empty());
  // Five samples less one held out leave four, so 1.0 / 4 = 0.25; dividing before the split would
  // give 0.2.
  EXPECT_EQ(m._l2_coef, 0.25);
}

TEST(PrepareTraining, SortIsStableAndInBoundsUnderThePrefixOrdering) {
  // The label tells the order of addition; indicator names are chosen so
  // that their ids are 0 = "a", 1 = "b", 2 = "c".
  const std::vector<std::vector<std::string>> lists = {
      {"a", "b", "c"}, {"b"}, {"a", "c"}, {"c"}, {"b"}, {"a", "b"}, {}, {"a"}, {"b", "a"},
  };
  ME_Model m;
  for (size_t i = 0; i < lists.size(); i++) {
    // Each sample has its own label, so its class id equals its position of addition and can be
    // used to follow it through the sort.
    m.add_training_sample(sample("s" + std::to_string(i), {}, lists[i]));
  }
  ASSERT_TRUE(m.prepare_training());
  std::vector<int> order = labels_of(m._training_samples);
  // The ordering is not a strict weak order ([] and [a] are equivalent to
  // lists that are not equivalent to each other), so "sorted" has no single
  // meaning; what holds is that the result is a permutation and identical
  // lists keep the order of addition.
  for (size_t i = 0; i < order.size(); i++) {
    for (size_t j = i + 1; j < order.size(); j++) {
      if (m._training_samples[i].indicator_features ==
          m._training_samples[j].indicator_features) {
        // For example, the two {"b"} lists were added as 1 and 4, so 1 must still come before 4.
        EXPECT_LT(order[i], order[j]);
      }
    }
  }
  std::vector<int> sorted = order;
  std::sort(sorted.begin(), sorted.end());
  // Seeing each id from 0 to 8 once shows that the sort neither lost nor duplicated a sample.
  EXPECT_EQ(sorted, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(PrepareTraining, StrictlyOrderedListsComeOutSortedAndTiesKeepAdditionOrder) {
  const std::vector<std::string> first = {"k2", "k0", "k1", "k0", "k2", "k1"};
  ME_Model m;
  // Feature ids: give k0, k1, k2 the ids 0, 1, 2 first.
  m._feature_names.Put("k0");
  m._feature_names.Put("k1");
  m._feature_names.Put("k2");
  for (size_t i = 0; i < first.size(); i++) {
    // The value of "v" records the position of addition, since the labels only alternate between
    // two classes and cannot identify a sample.
    m.add_training_sample(sample(i % 2 ? "odd" : "even", {{"v", (double)i}}, {first[i]}));
  }
  ASSERT_TRUE(m.prepare_training());
  std::vector<double> added_as;
  for (const ME_Model::Sample& s : m._training_samples) added_as.push_back(s.real_features[0].second);
  // k0 was added at positions 1 and 3, k1 at 2 and 5, k2 at 0 and 4. Without the Put calls above,
  // k2 would be seen first, get the lowest id and lead the result.
  EXPECT_EQ(added_as, (std::vector<double>{1, 3, 2, 5, 0, 4}));
}
