#ifndef INFPSM_RUN_POST_LEDGER_H
#define INFPSM_RUN_POST_LEDGER_H

#include <deque>
#include <map>
#include <set>
#include <string>

#include "run/post_analysis.h"

// How a run ended: every post committed, or stopped at a post by bad input,
// an output that could not be written, or a stop signal.
enum class RunStatus { kOk, kBadInput, kBadOutput, kInterrupted };

// The account of a run's posts, whoever analyses them: which post goes out
// next and to whom (a worker of this process, or a rank of a cluster),
// which results wait for their turn to be committed, and where the run has
// to stop. It sends and commits nothing itself, so the rules can be checked
// on their own.
//
// Posts go out in log order, each to the one that asked first, so every
// reader of the log reads it forward only. At most `window` posts
// are out or waiting at once: a slow post at the head holds back the commits,
// never the memory. A failure stops the run at a post: the posts before it
// are still committed, as a single process would have committed them, and
// none from there on is; of two failures the earlier post wins.
class PostLedger {
 public:
  // Posts first .. posts - 1 are to be analysed (those before `first` were
  // committed by the run being resumed).
  PostLedger(long first, long posts, long window);

  // The rank is free for one more post. Asks are served first come, first
  // served; a retired rank's asks are dropped.
  void ask(int rank);
  // The rank takes no more posts (its log could not be read); it still
  // delivers the posts it holds.
  void retire(int rank);
  // The next post and the rank it goes to, when there is a post left before
  // the stop, room in the window and a rank that asked.
  bool hand_out(int* rank, long* post);

  // A post's result. Results at or after the stop are dropped.
  void deliver(long post, PostAnalysis analysis);
  // The result to commit next, once it has arrived; null otherwise. The
  // caller commits it and then calls pop().
  const PostAnalysis* ready() const;
  void pop();

  // Stops the run at `post` with the status and message, unless an earlier
  // post stopped it already.
  void stop_at(long post, RunStatus status, const std::string& message);

  // Every post before the stop (all of them when nothing failed) committed.
  bool finished() const { return committed_ == stop_; }
  long committed() const { return committed_; }
  long handed_out() const { return next_; }
  RunStatus status() const { return status_; }
  const std::string& message() const { return message_; }

 private:
  long window_;
  long next_;
  long committed_;
  long stop_;
  RunStatus status_ = RunStatus::kOk;
  std::string message_;
  std::deque<int> asks_;
  std::set<int> retired_;
  std::map<long, PostAnalysis> waiting_;
};

#endif
