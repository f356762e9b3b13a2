// Whole-process time and peak memory of one infpsm run on a generated data
// set (100,000 users, 2,000,000 edges, 500 posts by default).
//   bench_run [--users=N] [--edges=E] [--posts=P] [benchmark options]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Kept as text because they go unchanged onto the generator's command line.
std::string g_users = "100000";
std::string g_edges = "2000000";
std::string g_posts = "500";

// Runs a program with its output sent to /dev/null; returns its exit status
// and fills its resource usage.
int spawn(const std::vector<std::string>& args, struct rusage* usage) {
  // The pointers borrow from args, which outlives the call; posix_spawn needs the null entry to
  // find the end.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Applies in the child only, so this process keeps its stdout for the report, and the child's
  // stderr still shows.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  // wait4 gives the usage of this one child. RUSAGE_CHILDREN would report the largest child so
  // far, and the generator's peak could hide the run's.
  if (wait4(pid, &status, 0, usage) < 0) return -1;
  // A child ended by a signal has no exit status and counts as -1, so callers need only test for
  // nonzero.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The data set is generated before the timed loop, so its cost stays out of the result. The output
// folder lies inside the temporary one, and a single remove_all clears both.
void BM_RunEndToEnd(benchmark::State& state) {
  char pattern[] = "/tmp/infpsm-run-bench-XXXXXX";
  if (!mkdtemp(pattern)) {
    state.SkipWithError("cannot create a temporary folder");
    return;
  }
  const std::string dir = pattern;
  struct rusage usage;
  if (spawn({INFPSM_GEN_BINARY, "--out", dir, "--users", g_users, "--edges", g_edges, "--posts",
             g_posts, "--seed", "1"},
            &usage) != 0) {
    state.SkipWithError("infpsm-gen failed");
    return;
  }
  const std::string out = dir + "/out";
  std::filesystem::create_directory(out);
  long peak_kb = 0;
  for (auto _ : state) {
    const int status =
        spawn({INFPSM_BINARY, "-g", dir + "/network_sample.txt", "-a", dir + "/adoptions.txt",
               "-u", dir + "/user_profile.txt", "-u2", dir + "/user_profile2.txt", "-m",
               dir + "/usermapfile.txt", "-o", out},
              &usage);
    if (status != 0) state.SkipWithError("infpsm failed");
    // Linux gives ru_maxrss in kilobytes, hence the division by 1024 for peak_MB below.
    peak_kb = std::max(peak_kb, usage.ru_maxrss);
  }
  state.counters["peak_MB"] = static_cast<double>(peak_kb) / 1024.0;
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}
// Real time, because the work happens in a child process whose CPU time the benchmark's own CPU
// clock does not count.
BENCHMARK(BM_RunEndToEnd)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--users=", 8) == 0) {
      g_users = argv[i] + 8;
    } else if (std::strncmp(argv[i], "--edges=", 8) == 0) {
      g_edges = argv[i] + 8;
    } else if (std::strncmp(argv[i], "--posts=", 8) == 0) {
      g_posts = argv[i] + 8;
    } else {
      rest.push_back(argv[i]);
    }
  }
  int n = static_cast<int>(rest.size());
  benchmark::Initialize(&n, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
