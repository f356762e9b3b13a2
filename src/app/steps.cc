#include "app/steps.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/resume.h"
#include "maxent/dense_fit.h"
#include "output/result_files.h"
#include "run/guard.h"
#include "run/post_analysis.h"
#include "util/errors.h"
#include "util/parallel.h"
#include "util/standard_output.h"
#include "vecmath/vecmath.h"

#ifndef INFPSM_HAVE_MPI
RunStatus Team::run(RunContext& run, PostReader& log, long posts, long skip,
                    std::string& error) {
  return prob(run, log, posts, error, skip);
}
#endif

Program::Program(Team& team, int argc, char** argv)
    : team_(team), argc_(argc), argv_(argv), record_(argc, argv) {}

void Program::note(const std::string& message) const {
  if (!team_.leader()) return;
  std::fflush(stdout);
  std::fprintf(stderr, "infpsm: %s\n", message.c_str());
}

bool Program::fail(const std::string& message, int status) {
  note(message);
  status_ = team_.finish(status);
  return false;
}

bool Program::end() {
  const int status = team_.settle(StandardOutputWritten(error_) ? 0 : kExitBadOutput, error_);
  if (status != 0) return fail(error_, status);
  status_ = team_.finish(0);
  return false;
}

bool Program::step(bool ok, int failure) {
  const int status = team_.settle(ok ? 0 : failure, error_);
  return status == 0 || fail(error_, status);
}

bool Program::parse(RunSettings& settings) {
  switch (help_or_version(argc_, argv_)) {
    case 1:
      std::fputs(help_text().c_str(), stdout);
      return end();
    case 2:
      if (flag_given(argc_, argv_, "--no-vector-math")) vecmath::UseLibrary();
      std::fputs(version_text(vecmath::PathName(vecmath::ActivePath())).c_str(), stdout);
      return end();
  }
  setDefault(settings);
  std::printf("set default value for parameters done\n");
  std::vector<std::string> warnings;
  const int config = loadConfig(argc_, argv_, settings, &error_, &warnings);
  if (config == 0) {
    team_.leave();
    showUsage();
  }
  if (!step(config > 0, kExitUsage)) return false;
  // An output that is an input, or two outputs that are one file, would
  // destroy what the run reads or writes: refused before anything is. Only
  // the leader writes the output folder, so only the leader checks it.
  if (!step(!team_.leader() || check_output_paths(settings, error_), kExitUsage)) return false;
  for (const std::string& w : warnings) note("warning: " + w);
  if (!settings.vector_math) {
    vecmath::UseLibrary();
    DenseFit::UseScalarPass();
  }
  std::printf("load configuration done\n");
  parallel::set_threads(parallel::usable_threads(settings.thread_count));
  return true;
}

bool Program::check(RunContext& run) {
  // A result folder that cannot take the results fails before minutes of
  // loading; this creates nothing.
  if (!step(!team_.leader() || check_result_files(run.outputs, error_), kExitBadOutput)) {
    return false;
  }
  // One run at a time in a folder, from its first look at the journal to
  // its end.
  if (!step(!team_.leader() || lock_.take(run.settings, error_), kExitBadOutput)) {
    return false;
  }
  // What the journal's checks say on the way, said by the leader.
  const Notes notes = [this](const std::string& message) { note(message); };
  const int status =
      team_.settle(team_.leader() ? check_journal(run, notes, error_) : 0, error_);
  if (status == kNothingToDo) return end();
  return status == 0 || fail(error_, status);
}

bool Program::load(const RunSettings& settings, Inputs& inputs) {
  const InputWarnings warn = [this](const std::string& w) { note("warning: " + w); };
  // Every loader's outcome is settled with the other processes (a failure
  // ends the program there), so a false here has been reported.
  return load_inputs(settings.input_files(compares_inputs()), inputs, warn,
                     [this](bool ok) { return step(ok, kExitBadInput); }, error_);
}

bool Program::validate(RunContext& run, PostReader& log, long* posts) {
  const InputWarnings warn = [this](const std::string& w) { note("warning: " + w); };
  if (!step(validate_adoption_log(run, log, posts, error_, warn), kExitBadInput)) return false;
  // Every process that analyses posts writes their pairs and saved rows'
  // users, both of which name users by their external ids.
  if (!run.settings.pairs_file.empty() || !run.settings.save_rows_dir.empty()) {
    prepare_external_ids(run);
  }
  return true;
}

bool Program::record(const RunContext& run, RecordState state, long posts, long skip,
                     const std::string& failure, std::string& error) const {
  // A run that analyses no post leaves no record, as it leaves no journal.
  return !team_.leader() || posts == skip ||
         record_.write(run.settings, state, posts, std::max<long>(skip, run.last_committed + 1),
                       skip, team_.ranks(), failure, error);
}

bool Program::run(RunContext& run, PostReader& log, long posts) {
  const Notes notes = [this](const std::string& message) { note(message); };
  long skip = 0;
  const int status = team_.settle(
      team_.leader() ? prepare_outputs(run, notes, posts, &skip, error_) : 0, error_);
  if (status != 0) return fail(error_, status);
  // The record of the run, rewritten with its end whichever way it ends.
  if (!step(record(run, RecordState::kRunning, posts, skip, "", error_), kExitBadOutput)) {
    return false;
  }
  const RunStatus run_status = team_.run(run, log, posts, skip, error_);
  // What follows on standard error starts on a line of its own.
  if (team_.leader()) run.progress.finish();
  std::string record_error;
  switch (run_status) {
    case RunStatus::kOk:
      // Only the leader writes it, but every process learns the outcome, so
      // that all of them end the same way.
      if (!step(record(run, RecordState::kDone, posts, skip, "", error_), kExitBadOutput)) {
        return false;
      }
      break;
    case RunStatus::kBadInput:
    case RunStatus::kBadOutput:
      // The run's own failure is the message; a record that cannot be
      // written then adds nothing to it.
      record(run, RecordState::kFailed, posts, skip, error_, record_error);
      return fail(error_, run_status == RunStatus::kBadInput ? kExitBadInput : kExitBadOutput);
    case RunStatus::kInterrupted: {
      record(run, RecordState::kInterrupted, posts, skip, "", record_error);
      const int post = run.last_committed;
      const std::string where = post >= 0 ? "after post " + std::to_string(post)
                                          : std::string("before the first post");
      return fail("interrupted " + where + "; rerun with --resume to continue",
                  128 + team_.stop_signal());
    }
  }
  return end();
}
