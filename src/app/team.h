#ifndef INFPSM_APP_TEAM_H
#define INFPSM_APP_TEAM_H

// The processes that make one run: the MPI job's ranks (Cluster), or this
// process alone. Every step of the program ends in settle(), so that a
// failure on any process stops all of them with one message.

#include <string>

#include "input/adoption.h"
#include "run/run.h"
#include "run/run_context.h"
#include "run/run_state.h"
#include "run/schedule.h"

#ifdef INFPSM_HAVE_MPI
#include "cluster/cluster.h"
using Team = Cluster;
#else
// Here every step's outcome is this process's own.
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

#endif
