// Ordering a group by score, as the matching does for every fit: the radix
// sort SortRowsByScore uses from 10,000 rows on against the comparison sort
// it replaced (std::sort by score, then row index), on scores like a fit's
// (probabilities, most of them distinct) and on heavily tied ones (rows of
// equal features get equal scores). Items are rows (ns per row = 1e9 / rate).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "analysis/matching.h"
#include "util/splitmix64.h"

namespace {

// A group in ascending row index, as the matching builds it; `distinct`
// scores (0: all distinct) of a logistic model of a normal-ish draw.
std::vector<ScoredRow> make_group(std::size_t n, std::size_t distinct, std::uint64_t seed) {
  SplitMix64 rng(99 + seed);
  auto uniform = [&rng]() { return (rng.next() >> 11) * (1.0 / 9007199254740992.0); };
  std::vector<double> values(distinct == 0 ? n : distinct);
  for (double& v : values) {
    const double z = 3 * (uniform() + uniform() + uniform() - 1.5);
    v = 1 / (1 + std::exp(-z));
  }
  std::vector<ScoredRow> group(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t k = distinct == 0 ? i : static_cast<std::size_t>(rng.next() % distinct);
    group[i] = {static_cast<int>(2 * i), values[k]};
  }
  return group;
}

void sort_rows(benchmark::State& state, bool radix) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  // Several groups in turn, so that the branch predictor cannot learn one
  // small group's comparisons by heart.
  const std::size_t count = std::max<std::size_t>(2, std::min<std::size_t>(32, 2000000 / n));
  std::vector<std::vector<ScoredRow>> inputs;
  for (std::size_t k = 0; k < count; ++k) {
    inputs.push_back(make_group(n, static_cast<std::size_t>(state.range(1)), k));
  }
  std::vector<ScoredRow> group, scratch;
  std::size_t next = 0;
  for (auto _ : state) {
    state.PauseTiming();
    group = inputs[next];
    next = (next + 1) % count;
    state.ResumeTiming();
    if (radix) {
      SortRowsByScore(group, scratch);
    } else {
      std::sort(group.begin(), group.end(), [](const ScoredRow& a, const ScoredRow& b) {
        if (a.second < b.second) return true;
        if (b.second < a.second) return false;
        return a.first < b.first;
      });
    }
    benchmark::DoNotOptimize(group.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void sizes(benchmark::internal::Benchmark* b) {
  for (int n : {100, 300, 1000, 3000, 10000, 100000, 1000000}) {
    b->Args({n, 0});
    b->Args({n, 500});
  }
}

void BM_SortRowsByScore(benchmark::State& state) { sort_rows(state, true); }
BENCHMARK(BM_SortRowsByScore)->Apply(sizes)->Unit(benchmark::kMicrosecond);

void BM_StdSortByScoreThenRow(benchmark::State& state) { sort_rows(state, false); }
BENCHMARK(BM_StdSortByScoreThenRow)->Apply(sizes)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
