// Loading time of the follower network: a generated file of E edges over
// min(E / 10, 1,800,000) nodes, with targets drawn from a heavy-tailed
// distribution, or a given network file.
//   bench_network_load [--edges=N | --file=PATH] [--threads=T] [benchmark options]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "input/network.h"
#include "util/parallel.h"

namespace {

// Defaults, which main overwrites from the command line before the benchmarks run.
long long g_edges = 2000000;
std::string g_file;
int g_threads = 0;

// Writes a header of node and edge counts, then one line per node: its index, its number of
// targets k, and k pairs of a target and the value 1. The caller has to remove both the file and
// the folder made for it.
std::string write_network(long long edges) {
  char dir[] = "/tmp/infpsm-net-bench-XXXXXX";
  if (!mkdtemp(dir)) std::abort();
  const std::string path = std::string(dir) + "/network.txt";
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) std::abort();
  // The floor of 1 matters below 10 edges, where edges / 10 is 0 and no node would carry them.
  const long long nodes =
      std::max(1LL, std::min(edges / 10, static_cast<long long>(kMaxEdgeSource)));
  std::mt19937_64 rng(12345);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::fprintf(f, "%lld %lld\n", nodes, edges);
  long long left = edges;
  for (long long i = 0; i < nodes; ++i) {
    // Shares what is left over the nodes still to come; the last one divides by 1 and takes the
    // rest, so the lines add up to the header's count. 25 edges over 2 nodes go as 12 and 13.
    const long long k = left / (nodes - i);
    left -= k;
    std::fprintf(f, "%lld %lld", i, k);
    for (long long j = 0; j < k; ++j) {
      const double u = unit(rng);
      // Cubing u crowds the targets at low indices: u = 0.5 over 1000 nodes gives 125, so about
      // half the edges point at the first eighth of the nodes.
      std::fprintf(f, " %lld %d", static_cast<long long>(nodes * u * u * u), 1);
    }
    std::fputc('\n', f);
  }
  std::fclose(f);
  return path;
}

void BM_ReadNetwork(benchmark::State& state) {
  const std::string path = g_file.empty() ? write_network(g_edges) : g_file;
  int64_t edges = 0;
  for (auto _ : state) {
    // The loader's progress lines go to /dev/null, the report stays on stdout.
    std::fflush(stdout);
    // Keeps a copy of the real stdout, the only way back to it once dup2 has replaced descriptor
    // 1.
    const int saved = dup(1);
    const int sink = open("/dev/null", O_WRONLY);
    dup2(sink, 1);
    NetworkData net;
    std::string error;
    NetworkReadOptions options;
    options.threads = parallel::usable_threads(g_threads);
    const bool ok = net.ReadNetwork(path.c_str(), error, options);
    // Flushed while descriptor 1 is still the sink; text left in the buffer would otherwise come
    // out in the report.
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    close(sink);
    if (!ok) state.SkipWithError(error.c_str());
    edges = static_cast<int64_t>(net.list_sources.size());
    benchmark::DoNotOptimize(net.list_sources.data());
  }
  state.counters["edges"] = static_cast<double>(edges);
  state.counters["threads"] = parallel::usable_threads(g_threads);
  // Only a generated file is removed, never one given with --file. The file goes first, since a
  // folder must be empty to be removed.
  if (g_file.empty()) {
    std::remove(path.c_str());
    std::remove(path.substr(0, path.rfind('/')).c_str());
  }
}
BENCHMARK(BM_ReadNetwork)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--edges=", 8) == 0) {
      g_edges = std::atoll(argv[i] + 8);
    } else if (std::strncmp(argv[i], "--file=", 7) == 0) {
      g_file = argv[i] + 7;
    } else if (std::strncmp(argv[i], "--threads=", 10) == 0) {
      g_threads = std::atoi(argv[i] + 10);
    } else {
      // Keeps argv[0] too, as benchmark::Initialize expects the program name in front.
      rest.push_back(argv[i]);
    }
  }
  parallel::set_threads(parallel::usable_threads(g_threads));
  int n = static_cast<int>(rest.size());
  benchmark::Initialize(&n, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
