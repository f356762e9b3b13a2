// infpsm: the run. Loads the network, the user map and the profiles, then
// streams the adoption log and appends one line per post to the six result
// files.
#include <cstdio>
#include <string>

#include "driver/adoption.h"
#include "driver/network.h"
#include "driver/result_files.h"
#include "driver/run.h"
#include "driver/settings.h"
#include "driver/user.h"
#include "util/parallel.h"

#ifdef INFPSM_HAVE_MPI
#include "driver/cluster.h"
#endif

namespace {

constexpr int kExitCommandLine = 2;
constexpr int kExitBadInput = 3;
constexpr int kExitBadOutput = 4;

#ifdef INFPSM_HAVE_MPI
using Team = Cluster;
#else
// The processes that make the run: here just this one, so every step's
// outcome is its own.
class Team {
 public:
  Team(int*, char***) {}
  bool leader() const { return true; }
  int settle(int status, std::string&) { return status; }
  RunStatus run(PostReader& log, long posts, std::string& error) { return prob(log, posts, error); }
  int finish(int status) { return status; }
  void leave() {}
};
#endif

int fail(Team& team, const std::string& message, int status) {
  if (team.leader()) {
    std::fflush(stdout);
    std::fprintf(stderr, "infpsm: %s\n", message.c_str());
  }
  return team.finish(status);
}

void warn(const Team& team, const std::string& message) {
  if (!team.leader()) return;
  std::fflush(stdout);
  std::fprintf(stderr, "infpsm: warning: %s\n", message.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  Team team(&argc, &argv);
  setDefault();
  std::printf("set default value for parameters done\n");
  std::string error;
  const int config = loadConfig(argc, argv, &error);
  if (config == 0) {
    team.leave();
    showUsage();
  }
  // Every step ends with the outcome of every process: a failure anywhere
  // stops all of them with one message.
  int status = 0;
  const auto step = [&](bool ok, int failure) {
    status = team.settle(ok ? 0 : failure, error);
    return status == 0;
  };
  if (!step(config > 0, kExitCommandLine)) return fail(team, error, status);
  std::printf("load configuration done\n");
  parallel::set_threads(thread_count > 0 ? thread_count : parallel::hardware_threads());
  // A result folder that cannot take the results fails before minutes of
  // loading; this creates nothing. Only the leader writes them.
  if (!step(!team.leader() || check_result_files(error), kExitBadOutput)) {
    return fail(team, error, status);
  }

  if (!step(load_network(error), kExitBadInput)) return fail(team, error, status);
  std::string warning;
  if (!step(load_user_map(error, &warning), kExitBadInput)) return fail(team, error, status);
  if (!warning.empty()) warn(team, warning);
  long unmatched = 0;
  if (!step(load_user_profile(error, &unmatched), kExitBadInput)) {
    return fail(team, error, status);
  }
  if (unmatched > 0) {
    warn(team, std::to_string(unmatched) +
                   " profile records name an external id that is not in the user map; they "
                   "were skipped");
  }
  std::printf("load user map and profile done\n");

  // Every input error is found before the first result file is touched, and
  // an unwritable result file before the first post is analysed. The log is
  // opened once and read twice.
  PostReader log(adoption_index_limit());
  long posts = 0;
  if (!step(validate_adoption_log(log, &posts, error), kExitBadInput)) {
    return fail(team, error, status);
  }
  if (!step(!team.leader() || check_result_files(error), kExitBadOutput)) {
    return fail(team, error, status);
  }

  switch (team.run(log, posts, error)) {
    case RunStatus::kOk:
      break;
    case RunStatus::kBadInput:
      return fail(team, error, kExitBadInput);
    case RunStatus::kBadOutput:
      return fail(team, error, kExitBadOutput);
  }
  if (!step(flush_standard_output(error), kExitBadOutput)) return fail(team, error, status);
  return team.finish(0);
}
