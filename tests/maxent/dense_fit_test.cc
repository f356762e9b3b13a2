#include "maxent/dense_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "maxent/maxent.h"
#include "optim/lbfgs.h"
#include "problems.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// n rows of f features, row-major, and a group byte per row.
struct Rows {
  int f = 0;
  std::vector<double> x;
  std::vector<std::uint8_t> group;
  std::size_t n() const { return group.size(); }
};

std::uint64_t Bits(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

std::string Show(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g [%016llx]", v, static_cast<unsigned long long>(Bits(v)));
  return text;
}

// Empty when a and b hold the same doubles bit for bit (NaN equals NaN only
// with the same bits); otherwise where and how they first differ.
std::string BitDiff(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) {
    return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The sign and payload of a NaN that an invalid operation makes (inf -
    // inf, 0 * inf) are left open by IEEE 754, and compilers pick operand
    // orders that differ there (clang and g++ do); no count, line or text
    // of the run depends on them, as every use of a NaN compares false.
    if (std::isnan(a[i]) && std::isnan(b[i])) continue;
    if (Bits(a[i]) != Bits(b[i])) {
      return "entry " + std::to_string(i) + ": " + Show(a[i]) + " vs " + Show(b[i]);
    }
  }
  return "";
}

// How the run hands rows to the general classifier: features "0".."f-1" in
// order, one label per group value.
std::string Label(std::uint8_t g) {
  if (g == 0) return "untreated";
  if (g == 1) return "treated";
  return "g" + std::to_string(g);
}

std::vector<ME_Sample> Samples(const Rows& r) {
  std::vector<ME_Sample> out;
  for (std::size_t i = 0; i < r.n(); ++i) {
    ME_Sample s(Label(r.group[i]));
    for (int j = 0; j < r.f; ++j) s.add_feature(std::to_string(j), r.x[i * r.f + j]);
    out.push_back(s);
  }
  return out;
}

// Weight k of the general model must be class k / f, feature name k % f,
// with class 0 the label of row 0: checked from the model's own bags.
void ExpectFeatureLayout(const ME_Model& m, const Rows& r) {
  ASSERT_EQ(m.get_class_label(0), Label(r.group[0]));
  std::vector<std::string> names(static_cast<std::size_t>(m._feature_names.Size()));
  for (const auto& entry : m._feature_names) names[static_cast<std::size_t>(entry.second)] = entry.first;
  ASSERT_EQ(m._fb.Size(), static_cast<int>(m._weights.size()));
  for (int k = 0; k < m._fb.Size(); ++k) {
    const ME_Model::ME_Feature mef = m._fb.Feature(k);
    const std::size_t name_id = mef.body() >> 8;
    ASSERT_LT(name_id, names.size());
    EXPECT_EQ(mef.label(), k / r.f) << "ME feature " << k;
    EXPECT_EQ(names[name_id], std::to_string(k % r.f)) << "ME feature " << k;
  }
}

// Fits r with `dense` and with the general classifier; everything the run
// reads from the fit must agree bit for bit.
void ExpectSameAsGeneral(const Rows& r, DenseFit& dense) {
  const std::vector<double> x_before = r.x;
  std::vector<double> scores(r.n(), -1.0);
  dense.fit(r.x.data(), r.n(), r.f, r.group.data(), scores.data());
  EXPECT_EQ(BitDiff(r.x, x_before), "") << "the rows were written to";

  std::vector<ME_Sample> samples = Samples(r);
  ME_Model model;
  for (const ME_Sample& s : samples) model.add_training_sample(s);
  model.use_l2_regularizer(1.0);
  model.train();
  ExpectFeatureLayout(model, r);

  ASSERT_EQ(dense.num_classes(), model.num_classes());
  EXPECT_EQ(static_cast<int>(dense.weights().size()), dense.num_classes() * r.f);
  EXPECT_EQ(BitDiff(dense.weights(), model._weights), "") << "weights";
  EXPECT_GE(dense.evaluations(), 1);

  std::vector<double> general(r.n());
  for (std::size_t i = 0; i < r.n(); ++i) {
    const std::vector<double> p = model.classify(samples[i]);
    ASSERT_EQ(static_cast<int>(p.size()), model.num_classes());
    general[i] = p[0];
  }
  EXPECT_EQ(BitDiff(scores, general), "") << "scores";
}

// Values of one kind, drawn from r.
enum class Kind { kUnit, kSigned, kSmallInts, kWide };

double Draw(TestRandom& rng, Kind kind) {
  switch (kind) {
    case Kind::kUnit: return rng.uniform();
    case Kind::kSigned: return 2 * rng.uniform() - 1;
    case Kind::kSmallInts: return rng.below(4);  // many ties
    case Kind::kWide: {
      const double v = std::pow(10.0, 8 * rng.uniform() - 4);
      return rng.below(2) ? v : -v;
    }
  }
  return 0;
}

// Groups follow a logistic model of feature 0, so both classes occur and
// are not separable; row 0 is moved into `row0_group`.
Rows RandomRows(std::size_t n, int f, Kind kind, std::uint64_t seed, std::uint8_t row0_group) {
  TestRandom rng(seed);
  Rows r;
  r.f = f;
  for (std::size_t i = 0; i < n; ++i) {
    for (int j = 0; j < f; ++j) r.x.push_back(Draw(rng, kind));
    const double z = f > 0 ? 2 * r.x[i * f] : 0;
    r.group.push_back(rng.uniform() < 1 / (1 + std::exp(-z + 0.3)) ? 1 : 0);
  }
  if (n > 0) r.group[0] = row0_group;
  return r;
}

TEST(DenseFit, RandomRowsMatchTheGeneralClassifier) {
  struct Case {
    std::size_t n;
    int f;
    Kind kind;
  } cases[] = {
      {1, 6, Kind::kUnit},         {2, 6, Kind::kUnit},        {3, 6, Kind::kSigned},
      {7, 6, Kind::kSmallInts},    {63, 6, Kind::kUnit},       {64, 6, Kind::kSigned},
      {65, 6, Kind::kUnit},        {127, 6, Kind::kSmallInts}, {128, 6, Kind::kUnit},
      {129, 6, Kind::kSigned},     {130, 6, Kind::kWide},      {1000, 6, Kind::kUnit},
      {3000, 6, Kind::kSigned},    {1, 1, Kind::kUnit},        {64, 1, Kind::kSigned},
      {65, 1, Kind::kSmallInts},   {1, 3, Kind::kSigned},      {63, 3, Kind::kUnit},
      {129, 3, Kind::kWide},       {500, 3, Kind::kSigned},    {2, 7, Kind::kUnit},
      {64, 7, Kind::kSigned},      {65, 7, Kind::kUnit},       {129, 7, Kind::kSmallInts},
      {1000, 7, Kind::kUnit},      {65, 2, Kind::kSigned},     {200, 12, Kind::kUnit},
      {1, 0, Kind::kUnit},         {64, 0, Kind::kUnit},       {129, 0, Kind::kUnit},
  };
  std::uint64_t seed = 1;
  for (const Case& c : cases) {
    for (std::uint8_t row0 : {0, 1}) {
      SCOPED_TRACE("n=" + std::to_string(c.n) + " f=" + std::to_string(c.f) +
                   " kind=" + std::to_string(static_cast<int>(c.kind)) +
                   " row0_group=" + std::to_string(row0) + " seed=" + std::to_string(seed));
      const Rows r = RandomRows(c.n, c.f, c.kind, seed++, row0);
      DenseFit dense;
      ExpectSameAsGeneral(r, dense);
    }
  }
}

// Rows built value by value: every row i gets value(i, j) for feature j and
// group(i).
Rows Build(std::size_t n, int f, const std::function<double(std::size_t, int)>& value,
           const std::function<std::uint8_t(std::size_t)>& group) {
  Rows r;
  r.f = f;
  for (std::size_t i = 0; i < n; ++i) {
    for (int j = 0; j < f; ++j) r.x.push_back(value(i, j));
    r.group.push_back(group(i));
  }
  return r;
}

std::uint8_t Alternate(std::size_t i) { return static_cast<std::uint8_t>(i % 3 == 1); }

TEST(DenseFit, DegenerateRowsMatchTheGeneralClassifier) {
  auto unit = [](std::size_t i, int j) { return ((i * 7 + static_cast<std::size_t>(j) * 3) % 11) / 10.0; };
  struct Case {
    const char* name;
    Rows rows;
  } cases[] = {
      {"one_class_f6", Build(70, 6, unit, [](std::size_t) { return std::uint8_t{1}; })},
      {"one_class_f3", Build(5, 3, unit, [](std::size_t) { return std::uint8_t{0}; })},
      {"one_class_one_row_f0", Build(1, 0, unit, Alternate)},
      {"one_class_f0", Build(65, 0, unit, [](std::size_t) { return std::uint8_t{0}; })},
      {"zero_features_two_classes", Build(130, 0, unit, Alternate)},
      {"all_equal_features_f6", Build(100, 6, [](std::size_t, int) { return 0.5; }, Alternate)},
      {"all_equal_features_f3", Build(65, 3, [](std::size_t, int) { return -2.0; }, Alternate)},
      {"all_zero_features", Build(65, 6, [](std::size_t, int) { return 0.0; }, Alternate)},
      {"negative_zero_features", Build(64, 6, [](std::size_t, int) { return -0.0; }, Alternate)},
      {"all_negative_f6",
       Build(129, 6, [&](std::size_t i, int j) { return -1 - 3 * unit(i, j); }, Alternate)},
      {"separable_f6",
       Build(66, 6, [](std::size_t i, int j) { return (i % 3 == 1 ? 1.0 : -1.0) * (1 + j); }, Alternate)},
      {"huge_1e10_f6",
       Build(65, 6, [&](std::size_t i, int j) { return 1e10 * (unit(i, j) - 0.45); }, Alternate)},
      {"huge_1e10_f7", Build(64, 7, [&](std::size_t i, int j) { return 1e10 * unit(i, j); }, Alternate)},
      {"huge_1e300_f6",
       Build(65, 6, [&](std::size_t i, int j) { return 1e300 * (unit(i, j) - 0.45); }, Alternate)},
      {"huge_1e300_f3", Build(10, 3, [&](std::size_t i, int j) { return 1e300 * unit(i, j); }, Alternate)},
      {"max_double_one_row",
       Build(3, 6, [](std::size_t i, int j) { return i == 1 && j == 2 ? 1.7976931348623157e308 : 0.25; },
             Alternate)},
      {"subnormal_f6",
       Build(65, 6, [&](std::size_t i, int j) { return 4.9406564584124654e-324 * ((i + j) % 5); }, Alternate)},
      {"tiny_f3", Build(129, 3, [&](std::size_t i, int j) { return 1e-310 * (unit(i, j) - 0.5); }, Alternate)},
      {"tiny_1e-300_f6", Build(64, 6, [&](std::size_t i, int j) { return 1e-300 * unit(i, j); }, Alternate)},
      {"nan_feature_f6",
       Build(65, 6, [&](std::size_t i, int j) { return i == 10 && j == 2 ? kNaN : unit(i, j); }, Alternate)},
      {"nan_feature_f3",
       Build(20, 3, [&](std::size_t i, int j) { return i == 0 && j == 0 ? kNaN : unit(i, j); }, Alternate)},
      {"inf_feature_f6",
       Build(65, 6, [&](std::size_t i, int j) { return i == 64 && j == 5 ? kInf : unit(i, j); }, Alternate)},
      {"minus_inf_feature_f7",
       Build(30, 7, [&](std::size_t i, int j) { return i == 3 && j == 0 ? -kInf : unit(i, j); }, Alternate)},
      // Group bytes other than 0 and 1; row 0's group is class 0.
      {"other_group_bytes",
       Build(65, 6, unit, [](std::size_t i) { return static_cast<std::uint8_t>(i % 4 == 2 ? 7 : 200); })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DenseFit dense;
    ExpectSameAsGeneral(c.rows, dense);
  }
}

// Single evaluations at chosen points, including ones whose scores pass 700
// (the shift against overflow) and ones where every class underflows (the
// shift by the largest score), against FunctionGradient of a prepared
// general model; P(class 0 | row) against classify at the same weights.
TEST(DenseFit, EvaluateMatchesFunctionGradient) {
  struct Case {
    const char* name;
    Rows rows;
  } cases[] = {
      {"two_classes_f6", RandomRows(129, 6, Kind::kUnit, 101, 0)},
      {"two_classes_f6_row0_treated", RandomRows(65, 6, Kind::kSigned, 102, 1)},
      {"two_classes_f3", RandomRows(64, 3, Kind::kUnit, 103, 0)},
      {"two_classes_f7", RandomRows(63, 7, Kind::kUnit, 104, 1)},
      {"one_class_f6", Build(70, 6, [](std::size_t i, int j) { return 0.5 + 0.1 * ((i + j) % 5); },
                             [](std::size_t) { return std::uint8_t{0}; })},
      {"one_class_f1", Build(9, 1, [](std::size_t i, int) { return 1.0 + i; },
                             [](std::size_t) { return std::uint8_t{1}; })},
      {"zero_features", Build(65, 0, nullptr, Alternate)},
      // At the all-zero start a value that is not finite makes its row's
      // score NaN, which the pass without exp or log must not skip.
      {"inf_feature_f6",
       Build(65, 6, [](std::size_t i, int j) { return i == 64 && j == 5 ? kInf : 0.1 * ((i + j) % 7); },
             Alternate)},
      {"nan_feature_f3",
       Build(20, 3, [](std::size_t i, int j) { return i == 3 && j == 0 ? kNaN : 0.1 * ((i + j) % 7); },
             Alternate)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Rows& r = c.rows;
    DenseFit dense;
    std::vector<double> scores(r.n());
    dense.fit(r.x.data(), r.n(), r.f, r.group.data(), scores.data());

    std::vector<ME_Sample> samples = Samples(r);
    ME_Model model;
    for (const ME_Sample& s : samples) model.add_training_sample(s);
    model.use_l2_regularizer(1.0);
    ASSERT_TRUE(model.prepare_training());
    ASSERT_EQ(model.num_classes(), dense.num_classes());
    const std::size_t dim = dense.weights().size();
    ASSERT_EQ(static_cast<std::size_t>(model._fb.Size()), dim);

    TestRandom rng(7);
    std::vector<std::vector<double>> points = {std::vector<double>(dim, 0.0), dense.weights(),
                                               std::vector<double>(dim, 1e4),
                                               std::vector<double>(dim, -1e4)};
    std::vector<double> random(dim), split(dim), with_nan(dim, 0.25), beyond(dim);
    for (std::size_t k = 0; k < dim; ++k) {
      random[k] = 4 * rng.uniform() - 2;
      split[k] = k < static_cast<std::size_t>(r.f) ? 900.0 : -900.0;
      beyond[k] = k < static_cast<std::size_t>(r.f) ? 0x1.8p60 : 0.0;  // the shift falls short
    }
    if (dim > 0) with_nan[dim - 1] = kNaN;
    points.push_back(random);
    points.push_back(split);
    points.push_back(with_nan);
    points.push_back(beyond);

    for (std::size_t p = 0; p < points.size(); ++p) {
      SCOPED_TRACE("point " + std::to_string(p));
      const std::vector<double>& w = points[p];
      std::vector<double> dense_grad(dim, -7.0), general_grad(dim, -7.0);
      std::vector<double> p0(r.n(), -7.0);
      const double dense_value = dense.evaluate(w, dense_grad, p0.data());
      const double general_value = model.FunctionGradient(w, general_grad);
      // A NaN's sign is left open (see BitDiff); any other value bit for bit.
      EXPECT_EQ(BitDiff({dense_value}, {general_value}), "") << "objective";
      EXPECT_EQ(BitDiff(dense_grad, general_grad), "") << "gradient";
      std::vector<double> general_p0(r.n());
      for (std::size_t i = 0; i < r.n(); ++i) general_p0[i] = model.classify(samples[i])[0];
      EXPECT_EQ(BitDiff(p0, general_p0), "") << "P(class 0)";
    }

    // The optimiser asks the general model for as many evaluations as the
    // dense fit reports, and both end at the same weights.
    // (classify relabelled `samples` with its predictions: build them anew.)
    ME_Model counted;
    for (const ME_Sample& s : Samples(r)) counted.add_training_sample(s);
    counted.use_l2_regularizer(1.0);
    ASSERT_TRUE(counted.prepare_training());
    int calls = 0;
    const std::vector<double> w = lbfgs_minimize(
        [&](const std::vector<double>& at, std::vector<double>& grad) {
          ++calls;
          return counted.FunctionGradient(at, grad);
        },
        std::vector<double>(dim, 0.0));
    EXPECT_EQ(dense.evaluations(), calls);
    EXPECT_EQ(BitDiff(dense.weights(), w), "");
  }
}

// One DenseFit kept across fits of other sizes, feature counts and class
// counts gives what a fresh one gives, and what the general classifier gives.
TEST(DenseFit, ReusedFitMatchesAFreshOne) {
  const std::vector<Rows> sequence = {
      RandomRows(3000, 6, Kind::kUnit, 201, 0),
      RandomRows(1, 6, Kind::kUnit, 202, 1),
      RandomRows(129, 3, Kind::kSigned, 203, 1),
      Build(65, 0, nullptr, Alternate),
      Build(64, 6, [](std::size_t i, int j) { return 0.1 * ((i * j) % 7); },
            [](std::size_t) { return std::uint8_t{1}; }),
      RandomRows(65, 7, Kind::kSmallInts, 204, 0),
      RandomRows(63, 6, Kind::kSigned, 205, 0),
      RandomRows(500, 6, Kind::kWide, 206, 1),
      RandomRows(2, 1, Kind::kUnit, 207, 0),
  };
  DenseFit shared;
  for (std::size_t s = 0; s < sequence.size(); ++s) {
    SCOPED_TRACE("fit " + std::to_string(s));
    const Rows& r = sequence[s];
    std::vector<double> reused_scores(r.n(), -1.0), fresh_scores(r.n(), -2.0);
    shared.fit(r.x.data(), r.n(), r.f, r.group.data(), reused_scores.data());
    DenseFit fresh;
    fresh.fit(r.x.data(), r.n(), r.f, r.group.data(), fresh_scores.data());
    EXPECT_EQ(shared.num_classes(), fresh.num_classes());
    EXPECT_EQ(shared.evaluations(), fresh.evaluations());
    EXPECT_EQ(BitDiff(shared.weights(), fresh.weights()), "") << "weights";
    EXPECT_EQ(BitDiff(reused_scores, fresh_scores), "") << "scores";

    // evaluate reads the rows of the newest fit, not an earlier one's.
    const std::size_t dim = fresh.weights().size();
    std::vector<double> w(dim, 0.5), g1(dim), g2(dim), p1(r.n()), p2(r.n());
    const double v1 = shared.evaluate(w, g1, p1.data());
    const double v2 = fresh.evaluate(w, g2, p2.data());
    EXPECT_EQ(Bits(v1), Bits(v2));
    EXPECT_EQ(BitDiff(g1, g2), "");
    EXPECT_EQ(BitDiff(p1, p2), "");

    ExpectSameAsGeneral(r, shared);
  }
}

// The vector passes of the run's fit (two classes, six features) against
// the scalar one, bit for bit: single evaluations at points whose scores
// pass 700 (the shift), underflow in both classes (the shift by the
// largest score), or meet NaN and infinities, on row counts around the
// 8-row groups, the scalar pass's 64-row blocks and the AVX-512 pass's
// 128-row spans; then whole fits. On a CPU without a
// vector unit the vector passes fall back and the comparison is trivially
// met.
TEST(DenseFit, VectorPassesMatchTheScalarPass) {
  const DenseFit::Pass vector_passes[] = {DenseFit::Pass::kAvx2, DenseFit::Pass::kAvx512};
  auto unit = [](std::size_t i, int j) { return ((i * 7 + static_cast<std::size_t>(j) * 3) % 11) / 10.0; };
  struct Case {
    const char* name;
    Rows rows;
  } cases[] = {
      {"two_rows", Build(2, 6, unit, Alternate)},
      {"unit_7", RandomRows(7, 6, Kind::kUnit, 302, 1)},
      {"signed_9", RandomRows(9, 6, Kind::kSigned, 303, 0)},
      {"ints_63", RandomRows(63, 6, Kind::kSmallInts, 304, 1)},
      {"unit_64", RandomRows(64, 6, Kind::kUnit, 305, 0)},
      {"wide_65", RandomRows(65, 6, Kind::kWide, 306, 1)},
      {"signed_203", RandomRows(203, 6, Kind::kSigned, 307, 0)},
      {"unit_127", RandomRows(127, 6, Kind::kUnit, 309, 0)},
      {"signed_128", RandomRows(128, 6, Kind::kSigned, 310, 1)},
      {"wide_129", RandomRows(129, 6, Kind::kWide, 311, 0)},
      {"ints_261", RandomRows(261, 6, Kind::kSmallInts, 312, 1)},
      {"unit_1000", RandomRows(1000, 6, Kind::kUnit, 308, 1)},
      {"huge_1e300_71",
       Build(71, 6, [&](std::size_t i, int j) { return 1e300 * (unit(i, j) - 0.45); }, Alternate)},
      {"subnormal_13",
       Build(13, 6, [&](std::size_t i, int j) { return 4.9406564584124654e-324 * ((i + j) % 5); }, Alternate)},
      // At the points of equal weights rows 133 to 135 underflow in both
      // classes (the redone lanes) among rows that do not, in the second span.
      {"underflow_in_span_150",
       Build(150, 6, [&](std::size_t i, int j) { return i >= 133 && i <= 135 ? -1e3 : unit(i, j); },
             Alternate)},
      {"negative_zero_10", Build(10, 6, [](std::size_t, int) { return -0.0; }, Alternate)},
      {"nan_and_inf_77",
       Build(77, 6,
             [&](std::size_t i, int j) {
               return i == 10 && j == 2 ? kNaN : i == 69 && j == 5 ? kInf : i == 70 && j == 0 ? -kInf : unit(i, j);
             },
             Alternate)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Rows& r = c.rows;
    DenseFit scalar;
    scalar.use_pass(DenseFit::Pass::kScalar);
    std::vector<double> scalar_scores(r.n());
    scalar.fit(r.x.data(), r.n(), r.f, r.group.data(), scalar_scores.data());
    ASSERT_EQ(scalar.num_classes(), 2);

    TestRandom rng(11);
    std::vector<std::vector<double>> points = {
        std::vector<double>(12, 0.0), std::vector<double>(12, 1e4), std::vector<double>(12, -1e4),
        std::vector<double>(12, 800.0), scalar.weights()};
    std::vector<double> random(12), split(12), apart(12), with_nan(12, 0.25), beyond(12);
    for (int k = 0; k < 12; ++k) {
      random[k] = 40 * rng.uniform() - 20;
      split[k] = k < 6 ? 900.0 : -900.0;
      apart[k] = k < 6 ? -2e3 : -1e4;  // both classes underflow, by different amounts
      // Scores up to 6 * 1.5 * 2^60, where the shift can fall short and a
      // factor overflow (the lanes redone with the other shift).
      beyond[k] = k < 6 ? 0x1.8p60 : 0.0;
    }
    with_nan[7] = kNaN;
    points.insert(points.end(), {random, split, apart, with_nan, beyond});

    // The rows' blocks laid out beside them, or the columns made from the
    // rows themselves (which must read nothing past the last row).
    std::vector<double> blocks;
    DenseFit::LayBlocks(r.x.data(), r.n(), r.f, blocks);
    ASSERT_EQ(blocks.size() * sizeof(double), DenseFit::BlockBytes(r.n(), r.f));
    for (DenseFit::Pass p : vector_passes) {
      for (const bool laid : {false, true}) {
        SCOPED_TRACE(std::string(DenseFit::PassName(p)) + (laid ? " from blocks" : " in place"));
        DenseFit vector;
        vector.use_pass(p);
        std::vector<double> vector_scores(r.n());
        vector.fit(r.x.data(), laid ? blocks.data() : nullptr, r.n(), r.f, r.group.data(),
                   vector_scores.data());
        EXPECT_EQ(vector.evaluations(), scalar.evaluations());
        EXPECT_EQ(BitDiff(vector.weights(), scalar.weights()), "") << "weights";
        EXPECT_EQ(BitDiff(vector_scores, scalar_scores), "") << "scores";
        for (std::size_t k = 0; k < points.size(); ++k) {
          SCOPED_TRACE("point " + std::to_string(k));
          std::vector<double> gv(12, -7.0), gs(12, -7.0), pv(r.n(), -7.0), ps(r.n(), -7.0);
          const double fv = vector.evaluate(points[k], gv, pv.data());
          const double fs = scalar.evaluate(points[k], gs, ps.data());
          if (!std::isnan(fv) || !std::isnan(fs)) {
            EXPECT_EQ(Bits(fv), Bits(fs)) << Show(fv) << " vs " << Show(fs);
          }
          EXPECT_EQ(BitDiff(gv, gs), "") << "gradient";
          EXPECT_EQ(BitDiff(pv, ps), "") << "P(class 0)";
        }
      }
    }
  }
}

TEST(DenseFit, FitsTogetherMatchFitsApart) {
  // Thresholds of a sweep on one table, as the run fits them together: each
  // must end exactly as its own fit, whichever pass, with blocks or without,
  // and however the rows fall into pieces (2,048 rows each): one piece, a
  // piece and a few rows, several pieces and a short one. The thresholds
  // converge after different numbers of evaluations, so fits drop out
  // while the others go on; one threshold leaves a single class. The fits
  // share their start when every value is finite, and must not where one
  // is not.
  struct Case {
    const char* name;
    std::size_t n;
    Kind kind;
    bool one_infinite;
  } cases[] = {
      {"unit_300", 300, Kind::kUnit, false},
      {"signed_2100", 2100, Kind::kSigned, false},
      {"ints_6200", 6200, Kind::kSmallInts, false},
      {"signed_2100_one_inf", 2100, Kind::kSigned, true},
  };
  const DenseFit::Pass passes[] = {DenseFit::Pass::kScalar, DenseFit::Pass::kAvx2,
                                   DenseFit::Pass::kAvx512};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rows base = RandomRows(c.n, 6, c.kind, 401, 0);
    if (c.one_infinite) base.x[6 * 1500 + 3] = std::numeric_limits<double>::infinity();
    TestRandom rng(402);
    std::vector<int> exposure(c.n);
    for (std::size_t i = 0; i < c.n; ++i) {
      exposure[i] = static_cast<int>(rng.below(5)) + (base.group[i] ? 2 : 0);
    }
    // Thresholds 0..6 split the rows; at 7 every row is in one group.
    const int kThresholds = 8;
    std::vector<std::vector<std::uint8_t>> groups(kThresholds, std::vector<std::uint8_t>(c.n));
    for (int t = 0; t < kThresholds; ++t) {
      for (std::size_t i = 0; i < c.n; ++i) groups[t][i] = exposure[i] > t ? 1 : 0;
    }
    std::vector<double> blocks;
    DenseFit::LayBlocks(base.x.data(), c.n, 6, blocks);
    std::set<int> evaluation_counts;
    for (DenseFit::Pass p : passes) {
      for (const bool laid : {false, true}) {
        SCOPED_TRACE(std::string(DenseFit::PassName(p)) + (laid ? " from blocks" : " in place"));
        const double* b = laid ? blocks.data() : nullptr;
        std::vector<DenseFit> apart(kThresholds), together(kThresholds);
        std::vector<std::vector<double>> apart_scores(kThresholds, std::vector<double>(c.n)),
            together_scores(kThresholds, std::vector<double>(c.n, -1.0));
        std::vector<DenseFit*> fits;
        std::vector<const std::uint8_t*> group_ptrs;
        std::vector<double*> score_ptrs;
        for (int t = 0; t < kThresholds; ++t) {
          apart[t].use_pass(p);
          apart[t].fit(base.x.data(), b, c.n, 6, groups[t].data(), apart_scores[t].data());
          together[t].use_pass(p);
          fits.push_back(&together[t]);
          group_ptrs.push_back(groups[t].data());
          score_ptrs.push_back(together_scores[t].data());
        }
        DenseFit::FitTogether(fits.data(), fits.size(), base.x.data(), b, c.n, 6,
                              group_ptrs.data(), score_ptrs.data());
        for (int t = 0; t < kThresholds; ++t) {
          SCOPED_TRACE("threshold " + std::to_string(t));
          EXPECT_EQ(together[t].num_classes(), apart[t].num_classes());
          EXPECT_EQ(together[t].evaluations(), apart[t].evaluations());
          EXPECT_EQ(BitDiff(together[t].weights(), apart[t].weights()), "") << "weights";
          EXPECT_EQ(BitDiff(together_scores[t], apart_scores[t]), "") << "scores";
          evaluation_counts.insert(apart[t].evaluations());
        }
        EXPECT_EQ(apart[kThresholds - 1].num_classes(), 1);
      }
    }
    if (!c.one_infinite) {
      EXPECT_GT(evaluation_counts.size(), 1u) << "the fits end after different evaluations";
    }
  }
}

}  // namespace
