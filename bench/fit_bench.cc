// The propensity fit per row: one objective-and-gradient evaluation of the
// dense two-class, six-feature fit beside the exp and log calls every row
// must make (two exp, one log), and the general classifier on the same rows.
// BM_DenseEvaluate runs the pass this CPU runs (its label names it: avx512,
// avx2 or scalar), BM_DenseEvaluateScalar the scalar one.
// Items are rows, so the rates read as rows per second (ns per row = 1e9 /
// rate).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "maxent/dense_fit.h"
#include "maxent/maxent.h"
#include "optim/sgd.h"

namespace {

constexpr int kF = 6;

struct Problem {
  std::vector<double> x;
  std::vector<std::uint8_t> group;
};

// Features in [0, 1] like the run's normalised counts and flags; the group
// follows a logistic model of them, so the fit has something to find.
Problem make_problem(std::size_t rows) {
  SplitMix64 rng(12345);
  auto uniform = [&rng]() { return (rng.next() >> 11) * (1.0 / 9007199254740992.0); };
  Problem p;
  p.x.resize(rows * kF);
  p.group.resize(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    double z = -1.0;
    for (int j = 0; j < kF; ++j) {
      const double v = j >= 4 ? (uniform() < 0.3 ? 1.0 : 0.0) : uniform() * uniform();
      p.x[i * kF + j] = v;
      z += (j % 2 ? -1.0 : 1.5) * v;
    }
    p.group[i] = uniform() < 1 / (1 + exp(-z)) ? 1 : 0;
  }
  return p;
}

// Weights of the size an evaluation in the middle of a fit sees.
std::vector<double> mid_weights() {
  std::vector<double> w(2 * kF);
  for (int k = 0; k < 2 * kF; ++k) w[k] = 0.3 * ((k % 5) - 2);
  return w;
}

// One evaluation on the pass this CPU runs (the run's), and on the scalar
// pass the vector ones must match; with the rows' blocks laid out, as the
// run lays them when its budget has the room, or without (the columns made
// from the rows in registers).
void evaluate_rows(benchmark::State& state, DenseFit::Pass pass, bool blocks = true) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  const Problem p = make_problem(n);
  DenseFit fit;
  fit.use_pass(pass);
  state.SetLabel(DenseFit::PassName(pass));
  std::vector<double> scores(n);
  std::vector<double> laid;
  if (blocks) DenseFit::LayBlocks(p.x.data(), n, kF, laid);
  // Sets the rows up.
  fit.fit(p.x.data(), blocks ? laid.data() : nullptr, n, kF, p.group.data(), scores.data());
  const std::vector<double> w = mid_weights();
  std::vector<double> grad(w.size());
  for (auto _ : state) benchmark::DoNotOptimize(fit.evaluate(w, grad, scores.data()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_DenseEvaluate(benchmark::State& state) { evaluate_rows(state, DenseFit::BestPass()); }
BENCHMARK(BM_DenseEvaluate)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

void BM_DenseEvaluateInPlace(benchmark::State& state) {
  evaluate_rows(state, DenseFit::BestPass(), false);
}
BENCHMARK(BM_DenseEvaluateInPlace)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_DenseEvaluateScalar(benchmark::State& state) {
  evaluate_rows(state, DenseFit::Pass::kScalar);
}
BENCHMARK(BM_DenseEvaluateScalar)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The floor: the libm calls alone, on the scores the evaluation above sees.
void BM_ExpExpLog(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  const Problem p = make_problem(n);
  const std::vector<double> w = mid_weights();
  std::vector<double> s0(n), s1(n);
  for (std::size_t i = 0; i < n; ++i) {
    double a = 0, b = 0;
    for (int j = 0; j < kF; ++j) {
      a += w[j] * p.x[i * kF + j];
      b += w[kF + j] * p.x[i * kF + j];
    }
    s0[i] = a;
    s1[i] = b;
  }
  for (auto _ : state) {
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const double f0 = exp(s0[i]);
      const double f1 = exp(s1[i]);
      sum += log(f0 / (f0 + f1));
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ExpExpLog)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

void BM_GeneralFunctionGradient(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  const Problem p = make_problem(n);
  ME_Model m;
  const char* names[kF] = {"0", "1", "2", "3", "4", "5"};
  ME_Sample row;
  for (std::size_t i = 0; i < n; ++i) {
    row.real_features.clear();
    for (int j = 0; j < kF; ++j) row.add_feature(names[j], p.x[i * kF + j]);
    row.set_label(p.group[i] == p.group[0] ? "a" : "b");
    m.add_training_sample(row);
  }
  m.use_l2_regularizer(1.0);
  if (!m.prepare_training()) {
    state.SkipWithError("training refused");
    return;
  }
  const std::vector<double> w = mid_weights();
  std::vector<double> grad(w.size());
  for (auto _ : state) benchmark::DoNotOptimize(m.FunctionGradient(w, grad));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_GeneralFunctionGradient)->Arg(100000)->Unit(benchmark::kMicrosecond);

// A whole fit, training and scores, as one threshold of the run makes it.
void BM_DenseFit(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  const Problem p = make_problem(n);
  DenseFit fit;
  std::vector<double> scores(n);
  for (auto _ : state) {
    fit.fit(p.x.data(), n, kF, p.group.data(), scores.data());
    benchmark::DoNotOptimize(scores.data());
  }
  state.counters["evaluations"] = fit.evaluations();
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_DenseFit)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The fits of one window of the run: a threshold sweep, fit k telling rows
// of more than k exposures from the others, all on the same rows and
// blocks; one after the other as separate fits (BM_SweepFitsApart) or all
// together (BM_SweepFitsTogether, the rows read once per round of
// evaluations). Items are rows times fits.
struct Sweep {
  Problem rows;
  std::vector<double> blocks;
  std::vector<std::vector<std::uint8_t>> groups;
  std::vector<std::vector<double>> scores;
};

Sweep make_sweep(std::size_t n, int fits) {
  Sweep s;
  s.rows = make_problem(n);
  DenseFit::LayBlocks(s.rows.x.data(), n, kF, s.blocks);
  SplitMix64 rng(777);
  std::vector<int> exposure(n);
  for (std::size_t i = 0; i < n; ++i) {
    // More exposures for rows of group 1, as a cascade reaches the users
    // its model favours; thresholds 0 .. fits-1 all split the rows.
    exposure[i] = static_cast<int>(rng.next() % static_cast<std::uint64_t>(fits)) +
                  (s.rows.group[i] == 1 ? 1 : 0);
  }
  for (int k = 0; k < fits; ++k) {
    s.groups.emplace_back(n);
    for (std::size_t i = 0; i < n; ++i) s.groups.back()[i] = exposure[i] > k ? 1 : 0;
    s.scores.emplace_back(n);
  }
  return s;
}

void BM_SweepFitsApart(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  const int count = static_cast<int>(state.range(1));
  Sweep s = make_sweep(n, count);
  std::vector<DenseFit> fits(static_cast<std::size_t>(count));
  int evaluations = 0;
  for (auto _ : state) {
    evaluations = 0;
    for (int k = 0; k < count; ++k) {
      fits[k].fit(s.rows.x.data(), s.blocks.data(), n, kF, s.groups[k].data(), s.scores[k].data());
      evaluations += fits[k].evaluations();
    }
    benchmark::DoNotOptimize(s.scores.data());
  }
  state.counters["evaluations"] = evaluations;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0) * count);
}
BENCHMARK(BM_SweepFitsApart)->Args({5000, 8})->Args({100000, 8})->Unit(benchmark::kMillisecond);

void BM_SweepFitsTogether(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  const int count = static_cast<int>(state.range(1));
  Sweep s = make_sweep(n, count);
  std::vector<DenseFit> fits(static_cast<std::size_t>(count));
  std::vector<DenseFit*> fit_ptrs;
  std::vector<const std::uint8_t*> groups;
  std::vector<double*> scores;
  for (int k = 0; k < count; ++k) {
    fit_ptrs.push_back(&fits[k]);
    groups.push_back(s.groups[k].data());
    scores.push_back(s.scores[k].data());
  }
  int evaluations = 0;
  for (auto _ : state) {
    DenseFit::FitTogether(fit_ptrs.data(), fit_ptrs.size(), s.rows.x.data(), s.blocks.data(), n,
                          kF, groups.data(), scores.data());
    benchmark::DoNotOptimize(s.scores.data());
  }
  for (const DenseFit& fit : fits) evaluations += fit.evaluations();
  state.counters["evaluations"] = evaluations;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0) * count);
}
BENCHMARK(BM_SweepFitsTogether)->Args({100000, 8})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
