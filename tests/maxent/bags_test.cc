/*
 * Checks the containers and sample types that the maximum entropy model is built on, without
 * training a model. The two string bags and the feature bag hand out dense ids from 0 in order of
 * first insertion, answer -1 for an unknown key and start again at 0 after Clear. Packed features
 * are compared through their integer body, and samples through ordering and appending. The death
 * tests pin the text of the failed checks as well as the abort.
 */
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "maxent/maxent.h"

TEST(StringBag, IdsFollowFirstPutAndTraversalIsByText) {
  ME_Model::StringBag bag;
  EXPECT_EQ(bag.Put("b"), 0);
  EXPECT_EQ(bag.Put("a"), 1);
  EXPECT_EQ(bag.Put("b"), 0);
  EXPECT_EQ(bag.Size(), 2);
  EXPECT_EQ(bag.Str(1), "a");
  EXPECT_EQ(bag.Id("c"), -1);
  // Iteration yields (text, id) pairs in text order, so "a" with id 1 comes before "b" with id 0.
  std::vector<std::pair<std::string, int>> seen(bag.begin(), bag.end());
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, int>>{{"a", 1}, {"b", 0}}));
  bag.Clear();
  EXPECT_EQ(bag.Size(), 0);
  EXPECT_EQ(bag.Put("z"), 0);
}

TEST(MiniStringBag, RestartsAtZeroAfterClearAndOrdersBytesUnsigned) {
  ME_Model::MiniStringBag bag;
  EXPECT_EQ(bag.Put("x"), 0);
  EXPECT_EQ(bag.Put("y"), 1);
  bag.Clear();
  EXPECT_EQ(bag.Size(), 0);
  EXPECT_EQ(bag.Id("x"), -1);
  // "y" had id 1 before Clear; getting 0 now shows that no old id survives.
  EXPECT_EQ(bag.Put("y"), 0);
  // "\xe9" (a byte above 127) sorts after "z"; a text sorts before its
  // extensions.
  bag.Put("\xe9");
  bag.Put("z");
  bag.Put("yy");
  std::vector<std::string> order;
  for (ME_Model::MiniStringBag::map_type_const_iter i = bag.begin(); i != bag.end(); ++i) {
    order.push_back(i->first);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"y", "yy", "z", "\xe9"}));
}

TEST(MEFeature, PacksClassIntoLowByte) {
  const ME_Model::ME_Feature f(3, 2);
  // The second argument sits above the low eight bits: 2 * 256 + 3 = 515.
  EXPECT_EQ(f.body(), 515u);
  EXPECT_EQ(f.label(), 3);
  // Both fields at their maximum fill all 32 bits, so neither may spill into the other.
  const ME_Model::ME_Feature largest(255, 0xffffff);
  EXPECT_EQ(largest.body(), 0xffffffffu);
  EXPECT_EQ(largest.label(), 255);
  EXPECT_TRUE(ME_Model::ME_Feature(1, 7) == ME_Model::ME_Feature(1, 7));
  EXPECT_FALSE(ME_Model::ME_Feature(1, 7) == ME_Model::ME_Feature(7, 1));
}

TEST(MEFeatureBag, IdsFollowFirstPut) {
  ME_Model::ME_FeatureBag fb;
  EXPECT_EQ(fb.Put(ME_Model::ME_Feature(1, 5)), 0);
  EXPECT_EQ(fb.Put(ME_Model::ME_Feature(0, 5)), 1);
  EXPECT_EQ(fb.Put(ME_Model::ME_Feature(1, 5)), 0);
  EXPECT_EQ(fb.Size(), 2);
  EXPECT_EQ(fb.Id(ME_Model::ME_Feature(0, 5)), 1);
  // Lookup needs the whole pair: 5 occurs with classes 1 and 0, but not with 2.
  EXPECT_EQ(fb.Id(ME_Model::ME_Feature(2, 5)), -1);
  EXPECT_EQ(fb.Feature(1).body(), ME_Model::ME_Feature(0, 5).body());
  fb.Clear();
  EXPECT_EQ(fb.Size(), 0);
  EXPECT_EQ(fb.Put(ME_Model::ME_Feature(0, 5)), 0);
}

TEST(BagsDeathTest, ConsistencyChecksNameTheirExpression) {
  EXPECT_DEATH(ME_Model::ME_Feature(256, 0), "l >= 0 && l <= MAX_LABEL_TYPES");
  EXPECT_DEATH(ME_Model::ME_Feature(-1, 0), "l >= 0 && l <= MAX_LABEL_TYPES");
  EXPECT_DEATH(ME_Model::ME_Feature(0, 0x1000000), "f >= 0 && f <= 0xffffff");
  ME_Model::ME_FeatureBag fb;
  // The expected text is a regular expression, hence the escaped parentheses. In an empty bag even
  // id 0 is out of range.
  EXPECT_DEATH(fb.Feature(0), "id >= 0 && id < \\(int\\)id2mef.size\\(\\)");
  ME_Model::StringBag bag;
  EXPECT_DEATH(bag.Str(0), "id >= 0 && id < \\(int\\)id2str.size\\(\\)");
}

TEST(Sample, OrderingComparesIndicatorListsUpToTheShorter) {
  struct Case {
    std::vector<int> a, b;
    bool a_before_b, b_before_a;
  } cases[] = {
      {{1, 3}, {1}, false, false},   // the shorter list runs out: equivalent
      {{1, 2}, {1, 3}, true, false},
      {{}, {}, false, false},
      {{}, {4}, false, false},
      {{2}, {1, 9}, false, true},
      {{5, 1, 1}, {5, 1, 2}, true, false},
  };
  // Each pair is compared both ways, since a single false could mean either equivalent or greater.
  for (const Case& c : cases) {
    ME_Model::Sample a, b;
    a.indicator_features = c.a;
    b.indicator_features = c.b;
    EXPECT_EQ(a < b, c.a_before_b) << ::testing::PrintToString(c.a) << " vs "
                                   << ::testing::PrintToString(c.b);
    EXPECT_EQ(b < a, c.b_before_a) << ::testing::PrintToString(c.b) << " vs "
                                   << ::testing::PrintToString(c.a);
  }
}

TEST(MESample, AddFeatureAppendsWithoutMerging) {
  ME_Sample s;
  EXPECT_EQ(s.label, "");
  s.add_feature("x");
  s.add_feature("x", 2.0);
  ASSERT_EQ(s.real_features.size(), 2u);
  // Leaving out the value stores 1.0, and the second "x" stays a separate entry instead of adding
  // up to 3.0.
  EXPECT_EQ(s.real_features[0], std::make_pair(std::string("x"), 1.0));
  EXPECT_EQ(s.real_features[1], std::make_pair(std::string("x"), 2.0));
  EXPECT_TRUE(s.indicator_features.empty());
  s.set_label("y");
  ME_Sample copy = s;
  EXPECT_EQ(copy.label, "y");
  EXPECT_EQ(copy.real_features, s.real_features);
}
