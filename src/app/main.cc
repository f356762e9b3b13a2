// infpsm: the run. Loads the network, the user map and the profiles, then
// streams the adoption log and appends one line per post to the six result
// files.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/resume.h"
#include "input/adoption.h"
#include "input/inputs.h"
#include "maxent/dense_fit.h"
#include "output/journal.h"
#include "output/result_files.h"
#include "run/guard.h"
#include "run/memory_budget.h"
#include "run/run.h"
#include "run/run_record.h"
#include "run/schedule.h"
#include "run/settings.h"
#include "util/errors.h"
#include "util/parallel.h"
#include "util/standard_output.h"
#include "vecmath/vecmath.h"

#ifdef INFPSM_HAVE_MPI
#include "cluster/cluster.h"
#endif

namespace {

#ifdef INFPSM_HAVE_MPI
using Team = Cluster;
#else
// The processes that make the run: here just this one, so every step's
// outcome is its own.
class Team {
 public:
  Team(int*, char***) {}
  bool leader() const { return true; }
  int ranks() const { return 1; }
  int settle(int status, std::string&) { return status; }
  RunStatus run(RunContext& run, PostReader& log, long posts, long skip, std::string& error) {
    return prob(run, log, posts, error, skip);
  }
  int stop_signal() const { return ::stop_signal(); }
  int finish(int status) { return status; }
  void leave() {}
};
#endif

// The run's progress line, ended before a message follows it.
Progress* g_progress_line = nullptr;

// Only the leader prints on standard error.
void report(const Team& team, const std::string& message) {
  if (!team.leader()) return;
  if (g_progress_line) g_progress_line->finish();
  std::fflush(stdout);
  std::fprintf(stderr, "infpsm: %s\n", message.c_str());
}

int fail(Team& team, const std::string& message, int status) {
  report(team, message);
  return team.finish(status);
}

void note(const Team& team, const std::string& message) {
  if (!team.leader()) return;
  std::fflush(stdout);
  std::fprintf(stderr, "infpsm: %s\n", message.c_str());
}

void warn(const Team& team, const std::string& message) { note(team, "warning: " + message); }

int flush_or_fail(Team& team) {
  std::string error;
  const int status = team.settle(StandardOutputWritten(error) ? 0 : kExitBadOutput, error);
  if (status != 0) return fail(team, error, status);
  return team.finish(0);
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that goes away (`infpsm ... | head`) makes the next write to
  // standard output fail, which the run reports as lost output (status 4),
  // instead of ending the process silently.
  std::signal(SIGPIPE, SIG_IGN);
  ReturnLargeBuffersToTheSystem();
  Team team(&argc, &argv);
  switch (help_or_version(argc, argv)) {
    case 1:
      std::fputs(help_text().c_str(), stdout);
      return flush_or_fail(team);
    case 2:
      if (flag_given(argc, argv, "--no-vector-math")) vecmath::UseLibrary();
      std::fputs(version_text(vecmath::PathName(vecmath::ActivePath())).c_str(), stdout);
      return flush_or_fail(team);
  }
  begin_run_record(argc, argv);
  RunSettings settings;
  setDefault(settings);
  std::printf("set default value for parameters done\n");
  std::string error;
  std::vector<std::string> warnings;
  const int config = loadConfig(argc, argv, settings, &error, &warnings);
  if (config == 0) {
    team.leave();
    showUsage();
  }
  // Every step ends with the outcome of every process: a failure anywhere
  // stops all of them with one message. Only the leader writes the output
  // folder, so only the leader checks it.
  int status = 0;
  const auto step = [&](bool ok, int failure) {
    status = team.settle(ok ? 0 : failure, error);
    return status == 0;
  };
  if (!step(config > 0, kExitUsage)) return fail(team, error, status);
  // Loaded once the output folder and the journal have been checked.
  Inputs inputs;
  RunContext run(settings, inputs);
  g_progress_line = &run.progress;
  // An output that is an input, or two outputs that are one file, would
  // destroy what the run reads or writes: refused before anything is.
  if (!step(!team.leader() || check_output_paths(settings, error), kExitUsage)) {
    return fail(team, error, status);
  }
  for (const std::string& w : warnings) warn(team, w);
  if (!settings.vector_math) {
    vecmath::UseLibrary();
    DenseFit::UseScalarPass();
  }
  std::printf("load configuration done\n");
  parallel::set_threads(settings.thread_count > 0 ? settings.thread_count
                                                 : parallel::hardware_threads());
  // A result folder that cannot take the results fails before minutes of
  // loading; this creates nothing.
  if (!step(!team.leader() || check_result_files(run.outputs, error), kExitBadOutput)) {
    return fail(team, error, status);
  }
  // One run at a time in a folder, from its first look at the journal to
  // its end.
  if (!step(!team.leader() || lock_output_folder(settings, error), kExitBadOutput)) {
    return fail(team, error, status);
  }
  // What the journal's checks say on the way, said by the leader.
  const Notes notes = [&team](const std::string& message) { note(team, message); };
  status = team.settle(team.leader() ? check_journal(run, notes, error) : 0, error);
  if (status == kNothingToDo) return flush_or_fail(team);
  if (status != 0) return fail(team, error, status);

  const InputWarnings input_warning = [&team](const std::string& w) { warn(team, w); };
  // The ranks of a job compare what they read, not only how much of it.
  const bool checksums = team.ranks() > 1;
  if (!load_inputs(settings.input_files(checksums), inputs, input_warning,
                   [&step](bool ok) { return step(ok, kExitBadInput); }, error)) {
    return fail(team, error, status);
  }

  // Every input error is found before the first result file is touched, and
  // an unwritable result file before the first post is analysed. The log is
  // opened once and read twice.
  PostReader log(adoption_index_limit(inputs.network), checksums);
  long posts = 0;
  if (!step(validate_adoption_log(run, log, &posts, error), kExitBadInput)) {
    return fail(team, error, status);
  }
  // Every process that analyses posts writes their pairs and saved rows'
  // users, both of which name users by their external ids.
  if (!settings.pairs_file.empty() || !settings.save_rows_dir.empty()) prepare_external_ids(run);
  long skip = 0;
  status = team.settle(team.leader() ? prepare_outputs(run, notes, posts, &skip, error) : 0,
                       error);
  if (status != 0) return fail(team, error, status);
  // The record of the run, rewritten with its end whichever way it ends; a
  // run that analyses no post leaves none, as it leaves no journal.
  const auto record = [&](RecordState state, const std::string& failure, std::string& why) {
    return !team.leader() || posts == skip ||
           write_run_record(settings, state, posts, std::max<long>(skip, run.last_committed + 1),
                            skip, team.ranks(), failure, why);
  };
  if (!step(record(RecordState::kRunning, "", error), kExitBadOutput)) {
    return fail(team, error, status);
  }

  const RunStatus run_status = team.run(run, log, posts, skip, error);
  std::string record_error;
  switch (run_status) {
    case RunStatus::kOk:
      // Only the leader writes it, but every process learns the outcome, so
      // that all of them end the same way.
      if (!step(record(RecordState::kDone, "", error), kExitBadOutput)) {
        return fail(team, error, status);
      }
      break;
    case RunStatus::kBadInput:
    case RunStatus::kBadOutput:
      // The run's own failure is the message; a record that cannot be
      // written then adds nothing to it.
      record(RecordState::kFailed, error, record_error);
      return fail(team, error,
                  run_status == RunStatus::kBadInput ? kExitBadInput : kExitBadOutput);
    case RunStatus::kInterrupted: {
      record(RecordState::kInterrupted, "", record_error);
      const int post = run.last_committed;
      const std::string where = post >= 0 ? "after post " + std::to_string(post)
                                          : std::string("before the first post");
      report(team, "interrupted " + where + "; rerun with --resume to continue");
      return team.finish(128 + team.stop_signal());
    }
  }
  return flush_or_fail(team);
}
