#ifndef INFPSM_APP_STEPS_H
#define INFPSM_APP_STEPS_H

#include <string>

#include "input/adoption.h"
#include "input/inputs.h"
#include "run/guard.h"
#include "run/run.h"
#include "run/run_context.h"
#include "run/run_record.h"
#include "run/run_state.h"
#include "run/schedule.h"
#include "run/settings.h"

// The processes that make one run: the MPI job's ranks (Cluster), or this
// process alone. Every step of the program ends in settle(), so that a
// failure on any process stops all of them with one message.
#ifdef INFPSM_HAVE_MPI
#include "cluster/cluster.h"
using Team = Cluster;
#else
// Here every step's outcome is this process's own; run() is prob (in
// steps.cc, beside the step that calls it).
class Team {
 public:
  Team(int*, char***) {}
  bool leader() const { return true; }
  int ranks() const { return 1; }
  int settle(int status, std::string&) { return status; }
  RunStatus run(RunContext& run, PostReader& log, long posts, long skip, std::string& error);
  int stop_signal() const { return ::stop_signal(); }
  int finish(int status) { return status; }
  void leave() {}
};
#endif

// infpsm's main, step by step. Each step returns true to go on; false ends
// the program with exit_status(), its message (if any) printed by the
// leader as "infpsm: MESSAGE". It is the program's own code (src/app), so it
// prints; the libraries it calls put their messages into its error_.
class Program {
 public:
  // Notes the command line and the start for the run's record.
  Program(Team& team, int argc, char** argv);

  // The help, the version (both end the program), or the options into
  // settings; a command line that names no input prints the usage and
  // ends the process.
  bool parse(RunSettings& settings);
  // What can be refused before anything is loaded: outputs that name an
  // input or each other, a result folder that cannot take the results, a
  // folder in use, and its journal against this run (a finished run asked
  // to resume ends here with status 0).
  bool check(RunContext& run);
  // The network, the user map and the profiles (load_inputs).
  bool load(const RunSettings& settings, Inputs& inputs);
  // Reads the adoption log once (opened into log), so that every input error
  // is found before the first result file is touched; *posts receives the
  // number of posts the run analyses.
  bool validate(RunContext& run, PostReader& log, long* posts);
  // Starts the output files (or cuts a resumed run's back to its last whole
  // post), analyses and commits the posts, and records the run's end.
  bool run(RunContext& run, PostReader& log, long posts);

  int exit_status() const { return status_; }
  // The ranks of a job compare what they read (checksums), not only how
  // much of it.
  bool compares_inputs() const { return team_.ranks() > 1; }

 private:
  // Says a line on standard error (the leader only).
  void note(const std::string& message) const;
  // Ends the program with status, after saying the message.
  bool fail(const std::string& message, int status);
  // Ends the program: 0 once standard output is written, 4 otherwise.
  bool end();
  // This process's outcome of a step, settled with the others': true when
  // every process succeeded; otherwise the program ends with the message.
  bool step(bool ok, int failure);
  // Writes the run's record as the run stands (the leader, and only once
  // the run has posts to analyse).
  bool record(const RunContext& run, RecordState state, long posts, long skip,
              const std::string& failure, std::string& error) const;

  Team& team_;
  const int argc_;
  char** const argv_;
  const RunRecord record_;
  FolderLock lock_;  // the leader's, from the first look at the journal on
  int status_ = 0;
  std::string error_;
};

#endif
