#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "maxent/maxent.h"
#include "problems.h"

namespace {

int zeros(const std::vector<double>& w) {
  int n = 0;
  for (double x : w) n += x == 0;
  return n;
}

// Weights of the two strong features r0 and r1 (the label depends on them).
std::vector<double> strong_weights(const ME_Model& m) {
  std::vector<double> out;
  for (const char* name : {"r0", "r1"}) {
    for (int k : m._feature2mef[m._feature_names.Id(name)]) out.push_back(m._weights[k]);
  }
  return out;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

// F(w) = -L(w) + C |w|_1 at the model's current weights.
double l1_objective(ME_Model& m, double C) {
  std::vector<double> grad(m._weights.size());
  const std::vector<double> w = m._weights;
  double f = m.FunctionGradient(w, grad);
  for (double x : w) f += C * fabs(x);
  return f;
}

}  // namespace

TEST(Owlqn, LargeL1KeepsEveryWeightAtZero) {
  ME_Model m;
  m.use_l1_regularizer(10.0);
  m.train(random_problem(400, 6, 0, 2, 5));
  ASSERT_EQ(m._weights.size(), 12u);
  EXPECT_EQ(zeros(m._weights), 12);
}

TEST(Owlqn, ModerateL1GivesASparseModelThatBeatsZero) {
  ME_Model m;
  m.use_l1_regularizer(0.02);
  m.train(random_problem(400, 6, 0, 2, 5));
  EXPECT_GE(zeros(m._weights), 4);
  for (double w : strong_weights(m)) EXPECT_NE(w, 0.0);
  EXPECT_EQ(m._l1_coef, 0.02) << "the L1 coefficient is not divided by N";
  const double trained = l1_objective(m, 0.02);
  m._weights.assign(m._weights.size(), 0.0);
  EXPECT_LT(trained, l1_objective(m, 0.02));
}

TEST(Sgd, L1DrivesWeakWeightsToExactlyZero) {
  const std::vector<ME_Sample> samples = random_problem(400, 6, 0, 2, 5);
  ME_Model plain, sparse;
  plain.use_SGD();
  sparse.use_SGD();
  sparse.use_l1_regularizer(0.02);
  testing::internal::CaptureStderr();
  plain.train(samples);
  sparse.train(samples);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(zeros(plain._weights), 0);
  EXPECT_GE(zeros(sparse._weights), 4);
  for (double w : strong_weights(sparse)) EXPECT_NE(w, 0.0);
  EXPECT_LT(sparse._train_error_rate + plain._train_error_rate, 2.0);
}

TEST(Sgd, ReportsEveryEpochOnStandardError) {
  ME_Model m;
  m.use_SGD(3, 1.0, 0.85);
  testing::internal::CaptureStderr();
  m.train(random_problem(50, 2, 1, 2, 3));
  const std::vector<std::string> out = lines(testing::internal::GetCapturedStderr());
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out[0], "performing SGD");
  EXPECT_EQ(out[1], "eta0 = 1 alpha = 0.85");
  for (int e = 0; e < 3; e++) {
    const std::string& line = out[2 + e];
    EXPECT_EQ(line.substr(0, 16), "  " + std::to_string(e + 1) + "  obj(err) = ") << line;
    // Ends right after the parenthesised error, which has four decimals.
    ASSERT_GE(line.size(), 8u);
    EXPECT_EQ(line.substr(line.size() - 8, 2), "(0") << line;
    EXPECT_EQ(line.back(), ')') << line;
  }
}

TEST(Sgd, HeldOutEvaluationJoinsTheEpochLine) {
  ME_Model m;
  m.use_SGD(2, 0.5, 1.0);
  m.set_heldout(10);
  testing::internal::CaptureStderr();
  m.train(random_problem(60, 2, 0, 2, 3));
  const std::vector<std::string> out = lines(testing::internal::GetCapturedStderr());
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[1], "eta0 = 0.5 alpha = 1");
  EXPECT_NE(out[2].find(")  heldout_logl(err) = -"), std::string::npos) << out[2];
  EXPECT_EQ(m._heldout_samples.size(), 10u);
}

TEST(Sgd, IsReproducible) {
  const std::vector<ME_Sample> samples = random_problem(100, 3, 2, 3, 12);
  ME_Model a, b;
  a.use_SGD(4);
  b.use_SGD(4);
  testing::internal::CaptureStderr();
  a.train(samples);
  b.train(samples);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(a._weights, b._weights);
}

TEST(SgdDeathTest, L2CoefficientEndsTheProcessWithOnlyTheErrorLine) {
  EXPECT_EXIT(
      {
        ME_Model m;
        m.use_SGD();
        m.use_l2_regularizer(0.5);
        m.train(random_problem(10, 2, 0, 2, 1));
      },
      ::testing::ExitedWithCode(1),
      "^error: L2 regularization is currently not supported in SGD mode.\n$");
}

TEST(Gis, StatusTextsAndARejectedStep) {
  // Feature values well above 1 make the first full GIS step overshoot.
  ME_Model m;
  for (int i = 0; i < 20; i++) {
    ME_Sample s(i % 3 ? "a" : "b");
    s.add_feature("x", i % 3 ? 4.0 : 1.0);
    s.add_feature("y", 3.0);
    m.add_training_sample(s);
  }
  ASSERT_TRUE(m.prepare_training());
  m.set_GIS_iterations(3);
  testing::internal::CaptureStderr();
  m.perform_GIS(0);
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out,
            "iter =  0  C = 1  f = -0.6931472  train_err = 0.65000"
            "iter =  1  C = 1  f = -1.3591708  train_err = 0.35000"
            // rejected: same iteration again, C one larger, weights restored
            "iter =  1  C = 2  f = -0.6931472  train_err = 0.65000"
            "iter =  2  C = 2  f = -0.7279490  train_err = 0.35000"
            "iter =  2  C = 3  f = -0.6931472  train_err = 0.65000");
}

TEST(Gis, HalfOfEachClassStartsAtMinusLn2AndLearns) {
  ME_Model m;
  for (int i = 0; i < 40; i++) {
    ME_Sample s(i % 2 ? "no" : "yes");
    s.add_feature("f", i % 2 ? 0.1 : 0.9);
    s.add_feature("g", i % 2 ? 0.9 : 0.1);
    m.add_training_sample(s);
  }
  ASSERT_TRUE(m.prepare_training());
  m.set_GIS_iterations(50);
  testing::internal::CaptureStderr();
  m.perform_GIS(0);
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out.substr(0, 54), "iter =  0  C = 1  f = -0.6931472  train_err = 0.50000i");
  EXPECT_EQ(out.find("heldout"), std::string::npos);
  EXPECT_GT(m.update_model_expectation(), -0.2);
  EXPECT_EQ(m._train_error_rate, 0.0);
}

TEST(Gis, FirstEvaluationBelowTheInitialBoundIsAccepted) {
  ME_Model m;
  m.use_l2_regularizer(4.0);  // 1.0 once divided by the four samples
  for (int i = 0; i < 4; i++) {
    ME_Sample s(i % 2 ? "a" : "b");
    s.add_feature("x", 1.0);
    m.add_training_sample(s);
  }
  ASSERT_TRUE(m.prepare_training());
  // The L2 term alone puts the first log-likelihood near -2e6, below the
  // initial bound of -999999, with no previous weights to go back to.
  m._weights = {1000, 1000};
  m.set_GIS_iterations(2);
  testing::internal::CaptureStderr();
  m.perform_GIS(0);
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(m._weights, (std::vector<double>{1000, 1000}));
  EXPECT_EQ(out,
            "iter =  0  C = 1  f = -2000000.6931472  train_err = 0.50000"
            "iter =  1  C = 1  f = -2000000.6931472  train_err = 0.50000");
}

TEST(Gis, RefusesAModelThatWasNotPrepared) {
  ME_Model m;
  m.add_training_sample(ME_Sample("a"));
  testing::internal::CaptureStderr();
  EXPECT_EQ(m.perform_GIS(0), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ME_Model: perform_GIS needs a model prepared for training\n");
  EXPECT_TRUE(m._weights.empty());
}
