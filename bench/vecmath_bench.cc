// exp and log over arrays, as the fit calls them: each vector path this CPU
// runs beside the library's scalar calls, on the fit's arguments (exp of
// score differences, log of probabilities). Items are values, so
// ns per value = 1e9 / rate.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "util/splitmix64.h"
#include "vecmath/internal.h"

namespace {

using vecmath::Path;

constexpr std::size_t kValues = 4096;  // fits in L1 with the results

// Kind 0: exp on [-40, 40]; kind 1: exp on [-750, 710] (a quarter of it
// the library's own large-argument branches); kind 2: log on (0, 1];
// kind 3: log of probabilities near 1, [1 - 2^-4, 1).
std::vector<double> Arguments(int kind) {
  SplitMix64 random(static_cast<std::uint64_t>(kind) + 1);
  std::vector<double> x(kValues);
  for (double& v : x) {
    const double u = static_cast<double>(random.next() >> 11) * 0x1p-53;
    switch (kind) {
      case 0:
        v = -40 + 80 * u;
        break;
      case 1:
        v = -750 + 1460 * u;
        break;
      case 2:
        v = 1 - u;
        break;
      default:
        v = 1 - 0x1p-4 * u;
        break;
    }
  }
  return x;
}

void BM_Vecmath(benchmark::State& state) {
  const Path path = static_cast<Path>(state.range(0));
  const int kind = static_cast<int>(state.range(1));
  if (!vecmath::internal::Supported(path)) {
    state.SkipWithError("this CPU cannot run the path");
    return;
  }
  const std::vector<double> x = Arguments(kind);
  std::vector<double> y(kValues);
  for (auto _ : state) {
    (kind < 2 ? vecmath::internal::ExpOn : vecmath::internal::LogOn)(path, x.data(), y.data(),
                                                                     kValues);
    benchmark::DoNotOptimize(y.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kValues));
  static const char* const kKinds[] = {"exp[-40,40]", "exp[-750,710]", "log(0,1]", "log[1-2^-4,1)"};
  state.SetLabel(std::string(vecmath::PathName(path)) + " " + kKinds[kind]);
}

BENCHMARK(BM_Vecmath)
    ->ArgsProduct({{static_cast<int>(Path::kLibrary), static_cast<int>(Path::kAvx2),
                    static_cast<int>(Path::kAvx512)},
                   {0, 1, 2, 3}});

}  // namespace

BENCHMARK_MAIN();
