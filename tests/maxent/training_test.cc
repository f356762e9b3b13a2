#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "maxent/maxent.h"
#include "problems.h"

namespace {

double norm(const std::vector<double>& v) {
  double s = 0;
  for (double x : v) s += x * x;
  return sqrt(s);
}

ME_Model prepared(const std::vector<ME_Sample>& samples, double l2) {
  ME_Model m;
  for (const ME_Sample& s : samples) m.add_training_sample(s);
  m.use_l2_regularizer(l2);
  EXPECT_TRUE(m.prepare_training());
  return m;
}

// The objective's log-likelihood computed the plain way, straight from the
// encoded samples and _feature2mef, in the stated order.
double reference_loglikelihood(const ME_Model& m, std::vector<double>& model_exp) {
  const int n = (int)m._training_samples.size();
  model_exp.assign(m._fb.Size(), 0.0);
  double logl = 0;
  for (const ME_Model::Sample& s : m._training_samples) {
    std::vector<double> score(m._num_classes, 0.0);
    for (int f : s.indicator_features) {
      for (int k : m._feature2mef[f]) score[m._fb.Feature(k).label()] += m._weights[k];
    }
    for (const auto& fv : s.real_features) {
      for (int k : m._feature2mef[fv.first]) {
        score[m._fb.Feature(k).label()] += m._weights[k] * fv.second;
      }
    }
    double pmax = score[0];
    for (double v : score) pmax = std::max(pmax, v);
    const double offset = std::max(0.0, pmax - 700);
    std::vector<double> p(m._num_classes);
    double sum = 0;
    for (int l = 0; l < m._num_classes; l++) {
      double prod = exp(score[l] - offset);
      if (m._reference_model != nullptr) prod = s.ref_dist[l] * prod;
      p[l] = prod;
      sum += prod;
    }
    for (int l = 0; l < m._num_classes; l++) p[l] /= sum;
    logl += log(p[s.label]);
    for (int f : s.indicator_features) {
      for (int k : m._feature2mef[f]) model_exp[k] += p[m._fb.Feature(k).label()];
    }
    for (const auto& fv : s.real_features) {
      for (int k : m._feature2mef[fv.first]) {
        model_exp[k] += p[m._fb.Feature(k).label()] * fv.second;
      }
    }
  }
  for (double& v : model_exp) v /= n;
  logl /= n;
  if (m._l2_coef > 0) {
    for (double w : m._weights) logl -= w * w * m._l2_coef;
  }
  return logl;
}

}  // namespace

TEST(Training, TwoOppositeSamplesStayAtZero) {
  ME_Model m;
  for (const char* label : {"treated", "untreated"}) {
    ME_Sample s(label);
    s.add_feature("x", 1.0);
    m.add_training_sample(s);
  }
  ASSERT_TRUE(m.prepare_training());
  EXPECT_EQ(m._fb.Size(), 2);
  EXPECT_EQ(m._empirical_expectation, (std::vector<double>{0.5, 0.5}));
  std::vector<double> grad(2, 9.0);
  EXPECT_DOUBLE_EQ(m.FunctionGradient({0, 0}, grad), log(2.0));
  EXPECT_EQ(grad, (std::vector<double>{0, 0}));
  m.perform_QUASI_NEWTON();
  EXPECT_EQ(m._weights, (std::vector<double>{0, 0}));
  ME_Sample probe;
  probe.add_feature("x", 1.0);
  EXPECT_EQ(m.classify(probe), (std::vector<double>{0.5, 0.5}));
  EXPECT_EQ(probe.label, "treated");
}

TEST(Training, ZeroWeightsGiveMinusLogKAndPredictClassZero) {
  const std::vector<ME_Sample> samples = random_problem(60, 2, 1, 4, 7);
  ME_Model m = prepared(samples, 0);
  ASSERT_EQ(m.num_classes(), 4);
  EXPECT_NEAR(m.update_model_expectation(), -log(4.0), 1e-15);
  int class0 = 0;
  for (const ME_Model::Sample& s : m._training_samples) class0 += s.label == 0;
  EXPECT_DOUBLE_EQ(m._train_error_rate, 1 - class0 / 60.0);
}

TEST(Training, ObjectiveMatchesThePlainComputationBitForBit) {
  // The first `big` weights lie in [-scale, scale], the others in [-1, 1].
  // With one large weight and a large coefficient the first L2 term
  // dominates the objective, so the order of its products shows in the last
  // bits instead of vanishing in a long sum.
  struct Case {
    int rows, real, indicators, classes;
    double l2, scale;
    size_t big;
  } cases[] = {
      {80, 4, 3, 3, 0.0, 1.0, 0},   {80, 4, 3, 3, 0.7, 1.0, 0},
      {80, 4, 3, 3, 37.3, 30.0, 1}, {80, 4, 3, 3, 5.3, 12.0, 1},
      {60, 2, 0, 2, 9.1, 20.0, 1},  {40, 1, 1, 3, 9.1, 20.0, 2},
  };
  for (const Case& c : cases) {
    const std::vector<ME_Sample> samples =
        random_problem(c.rows, c.real, c.indicators, c.classes, 11);
    ME_Model m = prepared(samples, c.l2);
    TestRandom r(5);
    std::vector<double> w(m._fb.Size());
    for (size_t j = 0; j < w.size(); j++) {
      w[j] = (j < c.big ? c.scale : 1.0) * (2 * r.uniform() - 1);
    }
    std::vector<double> grad(w.size());
    const double f = m.FunctionGradient(w, grad);
    std::vector<double> expected_me;
    const double expected = reference_loglikelihood(m, expected_me);
    ASSERT_TRUE(std::isfinite(expected)) << "l2 " << c.l2;
    EXPECT_EQ(f, -expected) << "l2 " << c.l2;
    EXPECT_EQ(m._model_expectation, expected_me) << "l2 " << c.l2;
    for (size_t j = 0; j < w.size(); j++) {
      const double c2 = 2 * m._l2_coef;
      const double g = m._l2_coef != 0
                           ? -(m._empirical_expectation[j] - expected_me[j] - c2 * w[j])
                           : -(m._empirical_expectation[j] - expected_me[j]);
      EXPECT_EQ(grad[j], g) << "weight " << j << " l2 " << c.l2;
    }
  }
}

TEST(Training, GradientMatchesFiniteDifferences) {
  for (double l2 : {0.0, 2.0}) {
    const std::vector<ME_Sample> samples = random_problem(50, 3, 2, 3, 3);
    ME_Model m = prepared(samples, l2);
    TestRandom r(9);
    std::vector<double> w(m._fb.Size());
    for (double& x : w) x = 2 * r.uniform() - 1;
    std::vector<double> grad(w.size()), scratch(w.size());
    m.FunctionGradient(w, grad);
    const double h = 1e-6;
    for (size_t j = 0; j < w.size(); j++) {
      std::vector<double> up = w, down = w;
      up[j] += h;
      down[j] -= h;
      const double numeric =
          (m.FunctionGradient(up, scratch) - m.FunctionGradient(down, scratch)) / (2 * h);
      EXPECT_NEAR(grad[j], numeric, 1e-7) << "weight " << j << " l2 " << l2;
    }
  }
}

TEST(Training, LbfgsReachesASmallGradientOnARandomL2Problem) {
  const std::vector<ME_Sample> samples = random_problem(500, 6, 0, 2, 21);
  ME_Model m;
  for (const ME_Sample& s : samples) m.add_training_sample(s);
  m.use_l2_regularizer(1.0);
  m.train();
  ASSERT_EQ((int)m._weights.size(), m._fb.Size());
  std::vector<double> grad(m._weights.size());
  const std::vector<double> w = m._weights;
  const double f = m.FunctionGradient(w, grad);
  EXPECT_LT(norm(grad), 1e-4);
  // A minimum: no coordinate step improves on it.
  std::vector<double> scratch(w.size());
  for (size_t j = 0; j < w.size(); j++) {
    for (double step : {-1e-3, 1e-3}) {
      std::vector<double> v = w;
      v[j] += step;
      EXPECT_GE(m.FunctionGradient(v, scratch), f);
    }
  }
  // The learnt model tells the classes apart better than chance.
  EXPECT_LT(m._train_error_rate, 0.4);
}

TEST(Training, SameInputGivesIdenticalWeights) {
  const std::vector<ME_Sample> samples = random_problem(300, 6, 2, 2, 4);
  ME_Model a, b;
  for (const ME_Sample& s : samples) {
    a.add_training_sample(s);
    b.add_training_sample(s);
  }
  a.use_l2_regularizer(1.0);
  b.use_l2_regularizer(1.0);
  a.train();
  b.train(samples);
  EXPECT_EQ(a._weights, b._weights);
}

TEST(Training, HeldOutSamplesAllRightGiveErrorZero) {
  ME_Model m;
  m.use_l2_regularizer(0.01);
  m.set_heldout(2);
  for (int i = 0; i < 8; i++) {
    ME_Sample s(i % 2 ? "b" : "a");
    s.add_feature(i % 2 ? "y" : "x", 1.0);
    m.add_training_sample(s);
  }
  m.train();
  ASSERT_EQ(m._heldout_samples.size(), 2u);
  const double logl = m.heldout_likelihood();
  EXPECT_EQ(m._heldout_error_rate, 0.0);
  EXPECT_LT(logl, 0.0);
  EXPECT_GT(logl, log(0.5));
}

TEST(Training, ReferenceModelWithHeavyL2ReproducesTheReference) {
  const std::vector<ME_Sample> samples = random_problem(200, 3, 0, 2, 8);
  ME_Model ref;
  ref.use_l2_regularizer(1.0);
  ref.train(samples);
  ME_Model m;
  m.set_reference_model(ref);
  m.use_l2_regularizer(1e6);  // keeps this model's own weights near 0
  m.train(samples);
  ASSERT_EQ(m.num_classes(), ref.num_classes());
  for (const ME_Model::Sample& s : m._training_samples) {
    ASSERT_EQ((int)s.ref_dist.size(), m.num_classes());
  }
  for (int i = 0; i < 10; i++) {
    ME_Sample a = samples[i], b = samples[i];
    const std::vector<double> pm = m.classify(a);
    const std::vector<double> pr = ref.classify(b);
    for (int c = 0; c < m.num_classes(); c++) {
      EXPECT_NEAR(pm[c], pr[ref.get_class_id(m.get_class_label(c))], 1e-3);
    }
    EXPECT_EQ(a.label, b.label);
  }
}

// Rows without any feature (an instance file of two-field rows) leave the
// model with no weights; every trainer must cope with the empty feature rows.
TEST(Training, SamplesWithoutFeaturesTrainToTheClassPrior) {
  for (bool sgd : {false, true}) {
    ME_Model m;
    for (const char* label : {"treated", "untreated", "untreated"}) m.add_training_sample(ME_Sample(label));
    if (sgd) m.use_SGD(2);
    m.train();
    EXPECT_EQ(m._fb.Size(), 0);
    ME_Sample probe;
    EXPECT_EQ(m.classify(probe), (std::vector<double>{0.5, 0.5})) << (sgd ? "sgd" : "lbfgs");
  }
}

// A second train() starts from the state the first one left: the ME
// features of the first training stay, the L2 coefficient is divided by the
// new sample count once more, and the new objective is minimised.
TEST(Training, SecondTrainKeepsTheFeaturesAndDividesTheCoefficientAgain) {
  const std::vector<ME_Sample> first = random_problem(40, 2, 0, 2, 13);
  std::vector<ME_Sample> second = random_problem(30, 2, 0, 2, 14);
  for (ME_Sample& s : second) s.add_feature("late", 0.5);
  ME_Model m;
  m.use_l2_regularizer(1.0);
  m.train(first);
  ASSERT_EQ(m._fb.Size(), 4);
  EXPECT_EQ(m._l2_coef, 1.0 / 40);
  const std::vector<int> first_ids = m._feature2mef[m._feature_names.Id("r0")];

  m.train(second);
  EXPECT_EQ(m._l2_coef, (1.0 / 40) / 30);
  ASSERT_EQ(m._fb.Size(), 6) << "the two new ME features follow the four old ones";
  EXPECT_EQ(m._feature2mef[m._feature_names.Id("r0")], first_ids);
  EXPECT_EQ(m._feature2mef[m._feature_names.Id("late")], (std::vector<int>{4, 5}));
  ASSERT_EQ(m._weights.size(), 6u);
  EXPECT_EQ(m._training_samples.size(), 30u);
  // The second run minimised the objective of the second samples.
  std::vector<double> grad(6);
  const std::vector<double> w = m._weights;
  m.FunctionGradient(w, grad);
  EXPECT_LT(norm(grad), 1e-4);
  std::vector<double> expected_me;
  EXPECT_EQ(m.FunctionGradient(w, grad), -reference_loglikelihood(m, expected_me));
}

// Samples held out by an earlier train() stay held out, even when the
// classes of the later training samples no longer reach their labels.
TEST(Training, HeldOutLabelBeyondTheTrainedClassesCountsAsWrong) {
  auto samples = [](std::initializer_list<const char*> labels) {
    std::vector<ME_Sample> out;
    for (const char* l : labels) {
      ME_Sample s(l);
      s.add_feature("f", 1.0);
      out.push_back(s);
    }
    return out;
  };
  for (bool sgd : {false, true}) {
    ME_Model m;
    m.set_heldout(1);
    if (sgd) m.use_SGD(1);
    testing::internal::CaptureStderr();
    m.train(samples({"x", "y", "x", "y", "z"}));  // z (class 2) held out
    m.train(samples({"x", "y", "x", "y"}));       // two classes, y held out
    const std::string out = testing::internal::GetCapturedStderr();
    ASSERT_EQ(m.num_classes(), 2);
    ASSERT_EQ(m._heldout_samples.size(), 2u);
    EXPECT_EQ(m._heldout_samples[0].label, 2);
    const double logl = m.heldout_likelihood();
    EXPECT_EQ(logl, -HUGE_VAL);
    // z is wrong; y is predicted from x, y, x, where x is the more likely.
    EXPECT_EQ(m._heldout_error_rate, 1.0);
    if (sgd) {
      EXPECT_NE(out.find("  heldout_logl(err) = -inf (1.0000)\n"), std::string::npos) << out;
    }
  }
}
