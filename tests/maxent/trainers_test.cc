#include <algorithm>
#include <cmath>
#include <cstdio>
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

// Stochastic gradient descent written out step by step in the stated
// order on a prepared model (its samples, ME features and settings), with
// the project's shuffle. Returns the weights and the text written.
struct SgdRun {
  std::vector<double> weights;
  std::string text;
};

SgdRun reference_sgd(const ME_Model& m) {
  const int n = (int)m._training_samples.size();
  const int d = m._fb.Size();
  const int classes = m._num_classes;
  const double C = m._l1_coef;
  std::vector<double> w(d, 0.0), q(d, 0.0);
  std::vector<int> order(n);
  for (int i = 0; i < n; i++) order[i] = i;
  int k = 0;
  double u = 0.0;
  std::ostringstream text;
  text << "performing SGD\n";
  text << "eta0 = " << m._sgd_eta0 << " alpha = " << m._sgd_alpha << "\n";
  SplitMix64 rng(SGD_SHUFFLE_SEED);
  for (int e = 0; e < m._sgd_epochs; e++) {
    shuffle_order(order, rng);
    double logl = 0.0;
    int correct = 0, seen = 0;
    for (int j = 0; j < n; j++) {
      const ME_Model::Sample& s = m._training_samples[order[j]];
      std::vector<double> score(classes, 0.0);
      for (int f : s.indicator_features) {
        for (int id : m._feature2mef[f]) score[m._fb.Feature(id).label()] += w[id];
      }
      for (const auto& fv : s.real_features) {
        for (int id : m._feature2mef[fv.first]) {
          score[m._fb.Feature(id).label()] += w[id] * fv.second;
        }
      }
      double largest = score[0];
      for (double v : score) largest = std::max(largest, v);
      const double shift = std::max(0.0, largest - 700);
      std::vector<double> p(classes);
      double sum = 0.0;
      for (int l = 0; l < classes; l++) {
        p[l] = exp(score[l] - shift);
        sum = sum + p[l];
      }
      int best = -1;
      for (int l = 0; l < classes; l++) {
        p[l] = p[l] / sum;
        if (best == -1 || p[l] > p[best]) best = l;
      }
      const double eta = m._sgd_eta0 * pow(m._sgd_alpha, (double)k / (double)n);
      u = eta * C + u;
      logl += log(p[s.label]);
      if (best == s.label) correct++;
      auto step = [&](int id, double g) {
        w[id] = w[id] - eta * g;
        const double z = w[id];
        if (w[id] > 0) {
          w[id] = std::max(0.0, w[id] - (u + q[id]));
        } else if (w[id] < 0) {
          w[id] = std::min(0.0, w[id] + (u - q[id]));
        }
        q[id] = q[id] + (w[id] - z);
      };
      for (int f : s.indicator_features) {
        for (int id : m._feature2mef[f]) {
          const int l = m._fb.Feature(id).label();
          step(id, p[l] - (l == s.label ? 1.0 : 0.0));
        }
      }
      for (const auto& fv : s.real_features) {
        for (int id : m._feature2mef[fv.first]) {
          const int l = m._fb.Feature(id).label();
          step(id, (p[l] - (l == s.label ? 1.0 : 0.0)) * fv.second);
        }
      }
      seen++;
      k++;
    }
    double obj = logl / n;
    if (C > 0) {
      double norm1 = 0.0;
      for (double x : w) norm1 = norm1 + fabs(x);
      obj = obj - C * norm1;
    }
    const double err = 1 - (double)correct / (double)seen;
    char line[128];
    snprintf(line, sizeof line, "%3d  obj(err) = %f (%6.4f)", e + 1, obj, err);
    text << line << "\n";
  }
  return SgdRun{w, text.str()};
}

// GIS written out from the stated loop, on a copy of a prepared model
// whose own expectation update is used. Returns the text it writes.
std::string reference_gis(ME_Model m, int iterations) {
  std::ostringstream text;
  int C = 1;
  std::vector<double> previous;
  double previous_logl = -999999;
  for (int iter = 0; iter < iterations; iter++) {
    const double logl = m.update_model_expectation();
    char line[128];
    snprintf(line, sizeof line, "iter = %2d  C = %d  f = %10.7f  train_err = %7.5f", iter, C,
             logl, m._train_error_rate);
    text << line;
    if (logl < previous_logl) {
      C = C + 1;
      m._weights = previous;
      iter = iter - 1;
      continue;
    }
    if (C > 1 && iter % 10 == 0) C = C - 1;
    previous_logl = logl;
    previous = m._weights;
    for (size_t i = 0; i < m._weights.size(); i++) {
      m._weights[i] += log(m._empirical_expectation[i] / m._model_expectation[i]) / (double)C;
    }
  }
  return text.str();
}

// Samples whose feature values well above 1 make full GIS steps overshoot.
ME_Model overshooting_gis_problem() {
  ME_Model m;
  for (int i = 0; i < 20; i++) {
    ME_Sample s(i % 3 ? "a" : "b");
    s.add_feature("x", i % 3 ? 4.0 : 1.0);
    s.add_feature("y", 3.0);
    m.add_training_sample(s);
  }
  EXPECT_TRUE(m.prepare_training());
  return m;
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
  // SGD itself leaves the error rate alone; measure both models, and the
  // sparse one must still have learnt the problem.
  double l1_plain = 0, l1_sparse = 0;
  for (double w : plain._weights) l1_plain += fabs(w);
  for (double w : sparse._weights) l1_sparse += fabs(w);
  EXPECT_LT(l1_sparse, l1_plain);
  const double logl_plain = plain.update_model_expectation();
  EXPECT_LT(plain._train_error_rate, 0.4);
  const double logl_sparse = sparse.update_model_expectation();
  EXPECT_LT(sparse._train_error_rate, 0.4);
  EXPECT_GT(logl_sparse, log(0.5));
  EXPECT_GT(logl_plain, logl_sparse) << "the penalty costs likelihood";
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
  // And the numbers are those of the plain algorithm.
  const SgdRun expected = reference_sgd(m);
  std::string joined;
  for (const std::string& line : out) joined += line + "\n";
  EXPECT_EQ(joined, expected.text);
  EXPECT_EQ(m._weights, expected.weights);
}

TEST(Sgd, RunMatchesThePlainAlgorithmBitForBit) {
  // Weights and every line written, against the step-by-step rendering:
  // the rate eta0 * alpha^(k/N) in double precision (with alpha 0.5 and two
  // samples it is 1, 0.707..., 0.5, 0.353...), the cumulative penalty, and
  // the epoch objective with one L1 term.
  std::vector<ME_Sample> two(2);
  two[0].set_label("a");
  two[0].add_feature("x", 1.0);
  two[0].add_feature("y", 0.5);
  two[1].set_label("b");
  two[1].add_feature("x", 0.3);
  two[1].indicator_features.push_back("flag");
  struct Case {
    std::vector<ME_Sample> samples;
    int epochs;
    double eta0, alpha, C;
  } cases[] = {
      {two, 2, 1.0, 0.5, 0.0},
      {two, 3, 1.0, 0.5, 0.1},
      {random_problem(50, 2, 1, 2, 3), 3, 1.0, 0.85, 0.0},
      {random_problem(120, 4, 2, 3, 9), 4, 0.7, 0.9, 0.01},
  };
  for (const Case& c : cases) {
    ME_Model m;
    m.use_SGD(c.epochs, c.eta0, c.alpha);
    m.use_l1_regularizer(c.C);
    testing::internal::CaptureStderr();
    m.train(c.samples);
    const std::string out = testing::internal::GetCapturedStderr();
    const SgdRun expected = reference_sgd(m);
    EXPECT_EQ(out, expected.text);
    EXPECT_EQ(m._weights, expected.weights) << out;
  }
}

TEST(Sgd, OneSampleEpochReportsWhetherItWasPredictedBeforeItsUpdate) {
  // First training: one class, always right. Second training of the same
  // model on a sample of a new class: at the zero start both classes have
  // 0.5 and the tie goes to class 0, so the sample was predicted wrongly.
  ME_Model m;
  m.use_SGD(1);
  ME_Sample a("a"), b("b");
  a.add_feature("x", 1.0);
  b.add_feature("x", 1.0);
  testing::internal::CaptureStderr();
  m.train(std::vector<ME_Sample>{a});
  const std::vector<std::string> first = lines(testing::internal::GetCapturedStderr());
  testing::internal::CaptureStderr();
  m.train(std::vector<ME_Sample>{b});
  const std::vector<std::string> second = lines(testing::internal::GetCapturedStderr());
  ASSERT_EQ(first.size(), 3u);
  ASSERT_EQ(second.size(), 3u);
  EXPECT_EQ(first[2], "  1  obj(err) = 0.000000 (0.0000)");
  EXPECT_EQ(second[2], "  1  obj(err) = -0.693147 (1.0000)");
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

TEST(Gis, LongRunMatchesThePlainLoop) {
  // Past iteration 10 with C above 1: rejected steps raise C, and C falls
  // back only at accepted iterations 0, 10, 20, ...
  ME_Model m = overshooting_gis_problem();
  const std::string expected = reference_gis(m, 25);
  ASSERT_NE(expected.find("iter =  5  C = 3"), std::string::npos) << expected;
  ASSERT_NE(expected.find("iter = 10  C = 3"), std::string::npos) << expected;
  ASSERT_NE(expected.find("iter = 11  C = 2"), std::string::npos) << expected;
  m.set_GIS_iterations(25);
  testing::internal::CaptureStderr();
  m.perform_GIS(0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
}
