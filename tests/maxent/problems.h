#ifndef INFPSM_TESTS_MAXENT_PROBLEMS_H
#define INFPSM_TESTS_MAXENT_PROBLEMS_H

#include <cmath>
#include <string>
#include <vector>

#include "maxent/maxent.h"
#include "optim/sgd.h"

// Reproducible uniform numbers in [0, 1).
class TestRandom {
 public:
  explicit TestRandom(uint64_t seed) : _g(seed) {}
  double uniform() { return (_g.next() >> 11) * (1.0 / 9007199254740992.0); }
  int below(int n) { return static_cast<int>(_g.next() % (uint64_t)n); }

 private:
  SplitMix64 _g;
};

// Rows of `real` features in [0, 1] (names "r0", "r1", ...) and `indicators`
// optional indicator features ("i0", ...); the label is drawn from a
// logistic model over the first two real features, so the problem is
// learnable but not separable. Labels are "c0".."c<classes-1>".
inline std::vector<ME_Sample> random_problem(int rows, int real, int indicators,
                                             int classes, uint64_t seed) {
  TestRandom r(seed);
  std::vector<ME_Sample> out;
  for (int i = 0; i < rows; i++) {
    ME_Sample s;
    std::vector<double> x(real);
    for (int j = 0; j < real; j++) {
      x[j] = r.uniform();
      s.add_feature("r" + std::to_string(j), x[j]);
    }
    for (int j = 0; j < indicators; j++) {
      if (r.uniform() < 0.3) s.indicator_features.push_back("i" + std::to_string(j));
    }
    const double z = (real > 0 ? 3 * x[0] : 0) - (real > 1 ? 2 * x[1] : 0);
    const double p = 1 / (1 + exp(-z + 0.5));
    int label = r.uniform() < p ? 1 : 0;
    if (classes > 2 && r.uniform() < 0.4) label = 2 + r.below(classes - 2);
    s.set_label("c" + std::to_string(label));
    out.push_back(s);
  }
  return out;
}

#endif
