// Training cost of the propensity model: rows of six real features in
// [0, 1] and two classes, as the run trains for every threshold.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "maxent/maxent.h"
#include "optim/sgd.h"

namespace {

// The seed is fixed, so equal row counts give equal rows and timings stay comparable. The label is
// drawn from a logistic model with intercept -1 and weights 1.5 on even and -1 on odd features:
// with every feature at 0.5, z = -1 + 2.25 - 1.5 = -0.25, a treated chance of about 0.44.
std::vector<ME_Sample> make_rows(int rows) {
  SplitMix64 rng(12345);
  auto uniform = [&rng]() { return (rng.next() >> 11) * (1.0 / 9007199254740992.0); };
  const char* names[6] = {"0", "1", "2", "3", "4", "5"};
  std::vector<ME_Sample> out(rows);
  for (int i = 0; i < rows; i++) {
    double z = -1.0;
    for (int j = 0; j < 6; j++) {
      const double v = uniform();
      out[i].add_feature(names[j], v);
      z += (j % 2 ? -1.0 : 1.5) * v;
    }
    out[i].set_label(uniform() < 1 / (1 + exp(-z)) ? "treated" : "untreated");
  }
  return out;
}

// The model is built inside the timed loop, so the time covers copying the samples in as well as
// training, and no iteration starts from weights an earlier one left.
void BM_TrainLbfgs(benchmark::State& state) {
  const std::vector<ME_Sample> rows = make_rows(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    ME_Model m;
    for (const ME_Sample& s : rows) m.add_training_sample(s);
    m.use_l2_regularizer(1.0);
    m.train();
    benchmark::DoNotOptimize(m._weights.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TrainLbfgs)->Arg(100000)->Unit(benchmark::kMillisecond);

// Samples are added and prepared once, outside the loop, so only the evaluation is timed.
void BM_FunctionGradient(benchmark::State& state) {
  const std::vector<ME_Sample> rows = make_rows(static_cast<int>(state.range(0)));
  ME_Model m;
  for (const ME_Sample& s : rows) m.add_training_sample(s);
  m.use_l2_regularizer(1.0);
  if (!m.prepare_training()) {
    state.SkipWithError("training refused");
    return;
  }
  std::vector<double> x(m._fb.Size(), 0.1), grad(x.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(m.FunctionGradient(x, grad));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FunctionGradient)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
