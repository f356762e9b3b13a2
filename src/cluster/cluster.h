#ifndef INFPSM_CLUSTER_CLUSTER_H
#define INFPSM_CLUSTER_CLUSTER_H

#include <memory>
#include <string>

#include "input/adoption.h"
#include "run/schedule.h"

// The processes (ranks) of one MPI job that make one run together. Every
// rank loads all the input and checks it; rank 0 alone prints on standard
// output, reports errors and writes the result files, so the job's output is
// the output a single process gives. A job of one rank is the plain run.
//
// Every step the ranks take together ends in settle(): the job goes on only
// when every rank succeeded, and when one failed every rank stops with the
// same status while rank 0 prints the one message.
class Cluster {
 public:
  // Starts MPI. Ranks other than 0 send their standard output nowhere.
  Cluster(int* argc, char*** argv);
  ~Cluster();
  Cluster(const Cluster&) = delete;
  Cluster& operator=(const Cluster&) = delete;

  bool leader() const { return rank_ == 0; }
  int ranks() const { return size_; }

  // This rank's outcome of a step (0 or an exit status, with its message in
  // error). Returns 0 when every rank succeeded; otherwise the status of the
  // lowest rank that failed, whose message rank 0 then has in error.
  int settle(int status, std::string& error);

  // Analyses every post of the validated log after the first `skip` (as
  // rank 0 gives it), spread over the ranks and their threads, and commits
  // them on rank 0 in log order, as prob() does in one process. Every rank
  // returns the same status; rank 0 has the message in error. The ranks must
  // read the same files: inputs whose sizes or post counts differ between
  // ranks are bad input.
  RunStatus run(RunContext& run, PostReader& reader, long posts, long skip, std::string& error);

  // The signal that stopped the run on any rank (SIGINT, SIGTERM), or 0.
  int stop_signal() const { return stop_signal_; }

  // Ends MPI; returns the status for main() to return. After a failure
  // whose analyses are still running the process ends here instead.
  int finish(int status);

  // Ends MPI before a plain exit (the usage text).
  void leave();

 private:
  // Rank 0: hands the other ranks' asks, results, failures and signals to
  // the ordered commit, counting the ranks that said goodbye; true when a
  // message came.
  bool take_messages(OrderedCommit& order, int* byes);
  RunStatus coordinate(RunContext& run, PostReader& reader, long posts, long skip, long window,
                       std::string& error);
  void serve(const RunContext& run, PostReader& reader, long posts);
  // The ranks' inputs agree: their sizes, the posts the log holds, and the
  // checksums taken as they were read (the log's by its first pass).
  int same_inputs(const RunContext& run, const PostReader& reader, long posts,
                  std::string& error);

  int rank_ = 0;
  int size_ = 1;
  bool finalized_ = false;
  int stop_signal_ = 0;
  // Analyses still running when the run stopped early: they use the loaded
  // data to the last, so the process must not run its exit destructors.
  bool abandoned_ = false;
  std::unique_ptr<AnalysisWorkers> analyses_;
};

#endif
